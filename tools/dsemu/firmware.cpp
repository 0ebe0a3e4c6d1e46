// Firmware upload: the block store and the loader commands of the device.
//
// Images in the firmware format (firmware_image.h) are checked when they are taken: a damaged
// one, or one of the other kind, is refused ("F", or the loader stays after a reboot), and a
// good firmware image brings its version, with the settings that version offers.
//
// The loader model: "N" switches to the loader (an upload made before it is taken as the
// loader's own image); in the loader "Q" empties the upload, "D" blocks fill it and "T" or a
// reboot takes it as the new firmware and leaves the loader. A reboot in the loader with
// nothing uploaded comes back in the loader. The loader answers "N" as the firmware does, so
// that an upload that ended half-way (refused, cancelled) starts again from the loader: the
// two-step upload always begins with the loader image and "N".

#include "tools/dsemu/device.h"
#include "tools/dsemu/firmware_image.h"

namespace dsemu {

namespace {

// Images kept for inspection; older ones are forgotten.
constexpr std::size_t kImagesKept = 4;

// A version text a reply can carry: printable, short, without field or sequence separators.
bool IsVersionText(const std::string& text) {
    if (text.empty() || text.size() > 16)
        return false;
    for (char c : text)
        if (c < 0x21 || c > 0x7E || c == '/' || c == '|')
            return false;
    return true;
}

} // namespace

bool FirmwareUpload::Store(std::uint16_t index, std::span<const std::uint8_t> data) {
    if (index >= kMaxFirmwareBlocks)
        return false;
    m_blocks[index].assign(data.begin(), data.end());
    return true;
}

std::vector<std::uint8_t> FirmwareUpload::Take() {
    std::vector<std::uint8_t> image;
    if (m_blocks.empty())
        return image;
    std::size_t blockSize = m_blocks.begin()->second.size();
    image.resize((static_cast<std::size_t>(m_blocks.rbegin()->first) + 1) * blockSize);
    for (const auto& [index, block] : m_blocks)
        std::copy(block.begin(), block.end(), image.begin() + index * blockSize);
    m_blocks.clear();
    return image;
}

bool Device::CommitUpload(std::vector<std::uint8_t> image, bool isFirmware) {
    if (image.empty())
        return true;
    ImageHeader header;
    ImageCheck check = CheckFirmwareImage(image, &header);
    // An image in the firmware format must be whole and of its kind; bytes in no known format
    // are taken as they are.
    if (check == ImageCheck::Damaged ||
        (check == ImageCheck::Valid && header.kind != (isFirmware ? kFirmwareKind : kLoaderKind)))
        return false;
    m_images.push_back(std::move(image));
    while (m_images.size() > kImagesKept)
        m_images.pop_front();
    if (!isFirmware)
        return true;
    if (!m_upgradeFirmware.empty())
        m_firmware = m_upgradeFirmware;
    else if (check == ImageCheck::Valid && IsVersionText(header.version))
        m_firmware = header.version;
    m_settings.AdoptGeneration(GenerationOf(m_firmware));
    if (m_upgradeSetsErrorMode)
        m_errorMode = true;
    return true;
}

bool Device::CommitSerialImage(std::vector<std::uint8_t> image) {
    // The serial loader takes the file the network upload takes: for firmware that uploads in
    // two steps, the loader image and then the firmware image, both written.
    FirmwareFileParts parts = SplitFirmwareFile(image);
    if (!parts.loader.empty() && !CommitUpload(std::move(parts.loader), false))
        return false;
    return CommitUpload(std::move(parts.firmware), true);
}

void Device::SetUpgradeOutcome(bool setsErrorMode, std::string firmware) {
    m_upgradeSetsErrorMode = setsErrorMode;
    m_upgradeFirmware = std::move(firmware);
}

Response Device::HandleFirmware(const Request& request) {
    switch (request.kind) {
    case RequestKind::FirmwareBlock:
        if (!request.wellFormed)
            return Response{"C"};
        return Response{m_upload.Store(request.blockIndex, request.data) ? "A" : "F"};
    case RequestKind::LoaderReset:
        if (!InLoader())
            return Response{"F"};
        m_upload.Clear();
        return Response{"A"};
    case RequestKind::Commit:
        if (m_upload.Empty() || !CommitUpload(m_upload.Take(), true))
            return Response{"F"};
        m_networkLoader = false;
        return Response{"A"};
    case RequestKind::SwitchToLoader:
        if (!CommitUpload(m_upload.Take(), false))
            return Response{"F"};
        m_networkLoader = true;
        return Response{"A"};
    default:
        return Response{"F"};
    }
}

} // namespace dsemu
