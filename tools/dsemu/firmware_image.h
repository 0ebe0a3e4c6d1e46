#pragma once
// The emulated device server's firmware image files.
//
// An image is whole 128-byte blocks. Its first block is the header:
//   offset 0  4 bytes  "DSFW"
//          4  1        kind: "F" firmware, "Q" the firmware loader (Quillent)
//          5  3        zero
//          8  16       version text ("V3.52"), NUL-padded
//          24 4        payload length in bytes, little-endian
//          28 4        CRC-32 (IEEE 802.3) of the payload, little-endian
//          32 96       zero
// The payload follows from the second block on, padded with zeros to the end of its block.
//
// A file for firmware that uploads in two steps (V3.50 and later) holds two images: the loader
// image, then the firmware image, whose last eight bytes are the trailer the tools look for:
// the firmware image's size in bytes (trailer included, little-endian) and "OBIN". A file for
// older firmware holds the firmware image alone.
//
// The device checks an image when it takes it: one that carries the header must be whole and
// match its CRC, else it is refused; bytes without the header are taken as they are (a
// device knows nothing better of a file it cannot read).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dsemu {

constexpr std::size_t kImageBlockSize = 128;
constexpr char kFirmwareKind = 'F';
constexpr char kLoaderKind = 'Q';

enum class ImageCheck { NotAnImage, Valid, Damaged };

struct ImageHeader {
    char kind = kFirmwareKind;
    std::string version;
    std::uint32_t payloadLength = 0;
};

// An image of the kind with `payloadSize` bytes of payload (a fixed pattern); with `trailer`
// its last eight bytes are the trailer (room is made for it).
std::vector<std::uint8_t> MakeFirmwareImage(char kind, const std::string& version,
                                            std::size_t payloadSize, bool trailer);

enum class FirmwareFileForm {
    Single,     // the firmware image alone, without a trailer
    WithLoader, // loader image, then the firmware image with the trailer
};
std::vector<std::uint8_t> MakeFirmwareFile(const std::string& version, std::size_t payloadSize,
                                           FirmwareFileForm form);

// Writes the file a device server of that firmware version takes (two images from V3.50 on,
// with a payload of a few kilobytes); false (with the reason on standard error) when it cannot.
bool WriteFirmwareFile(const std::string& path, const std::string& version);

// A firmware file as its trailer divides it: the loader image (empty for a file of one
// image) and the firmware image.
struct FirmwareFileParts {
    std::vector<std::uint8_t> loader;
    std::vector<std::uint8_t> firmware;
};
FirmwareFileParts SplitFirmwareFile(std::span<const std::uint8_t> file);

// Reads an image's header and checks it (ImageCheck::NotAnImage without the magic).
ImageCheck CheckFirmwareImage(std::span<const std::uint8_t> image, ImageHeader* header);

std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

} // namespace dsemu
