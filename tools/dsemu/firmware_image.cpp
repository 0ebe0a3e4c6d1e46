/*
 * Builds, checks and splits firmware images. The first block holds the magic, kind byte, version
 * text, payload length and payload CRC. The payload follows, zero-padded to whole blocks, and an
 * optional 8-byte trailer in the last bytes gives the image's total length. MakeFirmwareFile joins
 * a loader image and a trailered firmware image. SplitFirmwareFile uses that trailer to cut such a
 * file apart again, so CheckFirmwareImage can test each part.
 */
#include "tools/dsemu/firmware_image.h"

#include "tools/dsemu/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dsemu {

namespace {

constexpr char kMagic[4] = {'D', 'S', 'F', 'W'};
constexpr char kTrailerMagic[4] = {'O', 'B', 'I', 'N'};
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kVersionLength = 16;
constexpr std::size_t kLengthOffset = 24;
constexpr std::size_t kCrcOffset = 28;
constexpr std::size_t kTrailerSize = 8;

// Little-endian, matching Get32.
void Put32(std::uint8_t* at, std::uint32_t value) {
    for (int index = 0; index < 4; ++index)
        at[index] = static_cast<std::uint8_t>(value >> (8 * index));
}

std::uint32_t Get32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::size_t WholeBlocks(std::size_t length) {
    // Rounds up to a whole block: with block size B, a length of B + 1 becomes 2B and a length of
    // exactly 2B stays.
    return (length + kImageBlockSize - 1) / kImageBlockSize * kImageBlockSize;
}

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

std::vector<std::uint8_t> MakeFirmwareImage(char kind, const std::string& version,
                                            std::size_t payloadSize, bool trailer) {
    // The trailer room is added before rounding, so the trailer always lands after the payload, in
    // the padded tail.
    std::size_t length = WholeBlocks(kImageBlockSize + payloadSize + (trailer ? kTrailerSize : 0));
    std::vector<std::uint8_t> image(length, 0);
    std::memcpy(image.data(), kMagic, sizeof kMagic);
    image[4] = static_cast<std::uint8_t>(kind);
    // A version longer than 16 bytes is cut; a shorter one stays zero-terminated by the zeroed
    // buffer.
    std::memcpy(image.data() + kVersionOffset, version.data(),
                std::min(version.size(), kVersionLength));
    for (std::size_t index = 0; index < payloadSize; ++index)
        image[kImageBlockSize + index] = static_cast<std::uint8_t>(index * 7 + 13 + kind);
    Put32(image.data() + kLengthOffset, static_cast<std::uint32_t>(payloadSize));
    // The CRC covers only the payload, not the padding or the trailer written after it.
    Put32(image.data() + kCrcOffset, Crc32(std::span(image).subspan(kImageBlockSize, payloadSize)));
    if (trailer) {
        Put32(image.data() + length - kTrailerSize, static_cast<std::uint32_t>(length));
        std::memcpy(image.data() + length - 4, kTrailerMagic, sizeof kTrailerMagic);
    }
    return image;
}

std::vector<std::uint8_t> MakeFirmwareFile(const std::string& version, std::size_t payloadSize,
                                           FirmwareFileForm form) {
    if (form == FirmwareFileForm::Single)
        return MakeFirmwareImage(kFirmwareKind, version, payloadSize, false);
    std::vector<std::uint8_t> file =
        MakeFirmwareImage(kLoaderKind, version, payloadSize / 2, false);
    std::vector<std::uint8_t> firmware =
        MakeFirmwareImage(kFirmwareKind, version, payloadSize, true);
    file.insert(file.end(), firmware.begin(), firmware.end());
    return file;
}

bool WriteFirmwareFile(const std::string& path, const std::string& version) {
    constexpr std::size_t kPayload = 4000;
    // Versions packing at or above this threshold get the loader-plus-firmware form.
    FirmwareFileForm form = PackedVersion(version) >= (3 << 8 | 50) ? FirmwareFileForm::WithLoader
                                                                    : FirmwareFileForm::Single;
    std::vector<std::uint8_t> file = MakeFirmwareFile(version, kPayload, form);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool written = out != nullptr && std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // A failed close counts as a failed write, since buffered bytes may be written only then.
    if (out != nullptr && std::fclose(out) != 0)
        written = false;
    if (!written)
        std::fprintf(stderr, "dsemu: cannot write %s\n", path.c_str());
    return written;
}

FirmwareFileParts SplitFirmwareFile(std::span<const std::uint8_t> file) {
    FirmwareFileParts parts;
    std::size_t secondSize = 0;
    // Example: a 2-block loader followed by a 3-block firmware ends with the firmware's length of
    // 3 blocks, so the first 2 blocks become the loader. Without the trailer, or with a length of
    // 0 or of the whole file, everything is firmware.
    if (file.size() >= kTrailerSize && file.size() % kImageBlockSize == 0 &&
        std::memcmp(file.data() + file.size() - 4, kTrailerMagic, sizeof kTrailerMagic) == 0)
        secondSize = Get32(file.data() + file.size() - kTrailerSize);
    if (secondSize == 0 || secondSize >= file.size()) {
        parts.firmware.assign(file.begin(), file.end());
        return parts;
    }
    std::size_t firstSize = file.size() - secondSize;
    parts.loader.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(firstSize));
    parts.firmware.assign(file.begin() + static_cast<std::ptrdiff_t>(firstSize), file.end());
    return parts;
}

ImageCheck CheckFirmwareImage(std::span<const std::uint8_t> image, ImageHeader* header) {
    if (image.size() < kImageBlockSize || std::memcmp(image.data(), kMagic, sizeof kMagic) != 0)
        return ImageCheck::NotAnImage;
    ImageHeader read;
    read.kind = static_cast<char>(image[4]);
    const char* version = reinterpret_cast<const char*>(image.data() + kVersionOffset);
    read.version.assign(version, strnlen(version, kVersionLength));
    read.payloadLength = Get32(image.data() + kLengthOffset);
    // Filled before the damage checks, so a caller learns the kind and version even of a Damaged
    // image.
    if (header != nullptr)
        *header = read;
    if (image.size() % kImageBlockSize != 0 ||
        read.payloadLength > image.size() - kImageBlockSize ||
        (read.kind != kFirmwareKind && read.kind != kLoaderKind))
        return ImageCheck::Damaged;
    std::uint32_t crc = Crc32(image.subspan(kImageBlockSize, read.payloadLength));
    return crc == Get32(image.data() + kCrcOffset) ? ImageCheck::Valid : ImageCheck::Damaged;
}

} // namespace dsemu
