#include "driver/core/onfly/inband_escaper.h"

#include "driver/core/core_memory.h"
#include "driver/core/onfly/inband_escape.h"

#include <algorithm>

CInbandEscaper::~CInbandEscaper() {
    CoreFree(m_buffer);
}

std::uint32_t CInbandEscaper::Write(std::span<const std::uint8_t> bytes) {
    auto escapes = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), kEscape));
    if (escapes == 0) {
        PassOn(bytes);
        return static_cast<std::uint32_t>(bytes.size());
    }
    std::size_t needed = bytes.size() + escapes;
    if (needed > m_capacity) {
        auto* larger = static_cast<std::uint8_t*>(CoreAllocate(needed));
        if (larger == nullptr) {
            WriteInRuns(bytes);
            return static_cast<std::uint32_t>(bytes.size());
        }
        CoreFree(m_buffer);
        m_buffer = larger;
        m_capacity = needed;
    }
    std::size_t fill = 0;
    for (std::uint8_t byte : bytes) {
        m_buffer[fill++] = byte;
        if (byte == kEscape)
            m_buffer[fill++] = kEscape;
    }
    PassOn(std::span<const std::uint8_t>(m_buffer, fill));
    return static_cast<std::uint32_t>(bytes.size());
}

void CInbandEscaper::WriteInRuns(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSecondEscape[] = {kEscape};
    while (!bytes.empty()) {
        auto escape = std::find(bytes.begin(), bytes.end(), kEscape);
        std::size_t run = static_cast<std::size_t>(escape - bytes.begin());
        if (escape == bytes.end()) {
            PassOn(bytes);
            return;
        }
        PassOn(bytes.first(run + 1));
        PassOn(kSecondEscape);
        bytes = bytes.subspan(run + 1);
    }
}
