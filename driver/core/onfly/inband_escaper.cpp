/*
 * Doubles each 0xFF byte of a write before passing it on, using a buffer owned by the stage that
 * is reused across writes and freed only in the destructor. Write counts the escapes first to size
 * that buffer, and falls back to WriteInRuns when the buffer cannot be grown.
 */
#include "driver/core/onfly/inband_escaper.h"

#include "driver/core/core_memory.h"
#include "driver/core/onfly/inband_escape.h"

#include <algorithm>
#include <cstring>

CInbandEscaper::~CInbandEscaper() {
    CoreFree(m_buffer);
}

std::uint32_t CInbandEscaper::Write(std::span<const std::uint8_t> bytes) {
    // Writes that hold no escape byte pass on unchanged, with no copy.
    const std::uint8_t* first = FindEscape(bytes);
    if (first == nullptr) {
        PassOn(bytes);
        return static_cast<std::uint32_t>(bytes.size());
    }
    // Counting starts at the first escape and steps one past each escape found, so 41 FF 42 FF
    // gives 2 escapes and needs 6 bytes.
    std::size_t escapes = 0;
    for (auto rest = bytes.subspan(static_cast<std::size_t>(first - bytes.data()));
         const std::uint8_t* found = FindEscape(rest);
         rest = rest.subspan(static_cast<std::size_t>(found - rest.data()) + 1))
        ++escapes;
    std::size_t needed = bytes.size() + escapes;
    // The buffer only grows. When the allocation fails, the old buffer stays in place for later
    // writes.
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
    // Each run up to and with an escape character is copied whole, and the character again.
    std::size_t fill = 0;
    for (auto rest = bytes; !rest.empty();) {
        const std::uint8_t* found = FindEscape(rest);
        std::size_t run = found == nullptr ? rest.size()
                                           : static_cast<std::size_t>(found - rest.data()) + 1;
        std::memcpy(m_buffer + fill, rest.data(), run);
        fill += run;
        if (found != nullptr)
            m_buffer[fill++] = kEscape;
        rest = rest.subspan(run);
    }
    PassOn(std::span<const std::uint8_t>(m_buffer, fill));
    // The whole write is reported as taken, whatever the stage below returned.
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
        // Each run goes on up to and including its escape, then the second escape goes alone, so
        // the stage below sees several writes instead of one block.
        PassOn(bytes.first(run + 1));
        PassOn(kSecondEscape);
        bytes = bytes.subspan(run + 1);
    }
}
