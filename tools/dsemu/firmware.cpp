// Firmware upload: the block store and the loader commands of the device.
//
// The loader model: "N" switches to the loader (an upload made before it is taken as the
// loader's own image); in the loader "Q" empties the upload, "D" blocks fill it and "T" or a
// reboot takes it as the new firmware and leaves the loader. A reboot in the loader with
// nothing uploaded comes back in the loader.

#include "tools/dsemu/device.h"

namespace dsemu {

namespace {

// Images kept for inspection; older ones are forgotten.
constexpr std::size_t kImagesKept = 4;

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

void Device::CommitUpload(std::vector<std::uint8_t> image, bool isFirmware) {
    if (image.empty())
        return;
    m_images.push_back(std::move(image));
    while (m_images.size() > kImagesKept)
        m_images.pop_front();
    if (!isFirmware)
        return;
    if (!m_upgradeFirmware.empty())
        m_firmware = m_upgradeFirmware;
    if (m_upgradeSetsErrorMode)
        m_errorMode = true;
}

void Device::CommitSerialImage(std::vector<std::uint8_t> image) {
    CommitUpload(std::move(image), true);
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
        if (m_upload.Empty())
            return Response{"F"};
        CommitUpload(m_upload.Take(), true);
        m_networkLoader = false;
        return Response{"A"};
    case RequestKind::SwitchToLoader:
        CommitUpload(m_upload.Take(), false);
        m_networkLoader = true;
        return Response{"A"};
    default:
        return Response{"F"};
    }
}

} // namespace dsemu
