/*
 * Scans bytes written to a port for the switch prefix followed by a table entry's SwitchID. When
 * one is complete, it points the transport at that entry and passes on the prefix with the entry's
 * SubstID. A partial prefix or identifier stays held in members between Write calls. Bytes that
 * prove not to be a switch are copied to the rescan buffer and scanned again before the caller's
 * remaining bytes. Initialize must succeed before any Write.
 */
#include "driver/core/switch_filter.h"

#include "driver/core/core_memory.h"
#include "driver/core/destination_info.h"
#include "driver/core/transport.h"

#include <algorithm>
#include <cstring>

CSwitchFilter::CSwitchFilter(const CByteList& prefix, CDestinationList& destinations,
                             CTransport& transport)
    : m_prefix(prefix), m_destinations(destinations), m_transport(transport) {}

CSwitchFilter::~CSwitchFilter() {
    CoreFree(m_identifier);
    CoreFree(m_rescan);
}

// Example: a 2-byte prefix with a longest SwitchID of 3 gives a 3-byte identifier buffer and a
// 5-byte rescan buffer.
bool CSwitchFilter::Initialize() {
    m_identifierSize = m_destinations.LongestSwitchId();
    m_rescanCapacity = static_cast<std::size_t>(m_prefix.Length()) + m_identifierSize;
    // One byte at least, so that an allocation of nothing is never mistaken for a failure.
    m_identifier =
        static_cast<std::uint8_t*>(CoreAllocate(std::max<std::uint32_t>(m_identifierSize, 1)));
    m_rescan = static_cast<std::uint8_t*>(CoreAllocate(std::max<std::size_t>(m_rescanCapacity, 1)));
    return m_identifier != nullptr && m_rescan != nullptr;
}

// A partial match that runs to the end of `bytes` counts, since the prefix may continue in later
// bytes. Example: prefix AB in xxA gives offset 2, matched 1; no match gives matched 0.
CSwitchFilter::PrefixMatch CSwitchFilter::FindPrefix(std::span<const std::uint8_t> bytes,
                                                     std::size_t from) const {
    std::uint32_t prefixLength = m_prefix.Length();
    for (std::size_t offset = from; offset < bytes.size(); ++offset) {
        std::uint32_t matched = 0;
        while (matched < prefixLength && offset + matched < bytes.size() &&
               bytes[offset + matched] == m_prefix[matched])
            ++matched;
        if (matched == prefixLength || (matched > 0 && offset + matched == bytes.size()))
            return {offset, matched};
    }
    return {};
}

// With `firstByteIsData`, the next search starts at index 1, so a broken prefix is not matched
// again at the same byte and the scan always advances.
void CSwitchFilter::Rescan(std::span<const std::uint8_t> first,
                           std::span<const std::uint8_t> second, std::span<const std::uint8_t> rest,
                           bool firstByteIsData) {
    // `rest` may lie inside the rescan buffer behind the held bytes; it moves first, then the
    // held bytes are written in front of it.
    std::size_t front = first.size() + second.size();
    if (!rest.empty())
        std::memmove(m_rescan + front, rest.data(), rest.size());
    if (!first.empty())
        std::memcpy(m_rescan, first.data(), first.size());
    if (!second.empty())
        std::memcpy(m_rescan + first.size(), second.data(), second.size());
    m_rescanLength = front + rest.size();
    m_rescanPosition = 0;
    m_rescanFirstIsData = firstByteIsData;
}

// Example: with prefix AAB and a write of AAAB, AA is held and the third A breaks it. The first A
// passes on as data, and the second A, the third and the B then complete the prefix.
void CSwitchFilter::ReleaseHeld(std::span<const std::uint8_t> rest) {
    std::span<const std::uint8_t> prefix(m_prefix.Data(), m_matched);
    std::span<const std::uint8_t> identifier(m_identifier, m_collected);
    m_matched = 0;
    m_collected = 0;
    Rescan(prefix, identifier, rest, true);
}

// Rescan state is reset per call, but m_matched and m_collected persist, so a switch split across
// writes completes in a later call.
std::uint32_t CSwitchFilter::Write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return 0;
    const std::uint32_t prefixLength = m_prefix.Length();
    std::size_t callerPosition = 0;
    m_rescanLength = 0;
    m_rescanPosition = 0;
    for (;;) {
        // Bytes given back for scanning come before the caller's remaining bytes.
        bool rescanning = m_rescanPosition < m_rescanLength;
        std::span<const std::uint8_t> segment =
            rescanning ? std::span<const std::uint8_t>(m_rescan, m_rescanLength) : bytes;
        std::size_t& position = rescanning ? m_rescanPosition : callerPosition;
        if (!rescanning && position >= segment.size())
            break;
        auto restOfRescan = [&] {
            return rescanning ? segment.subspan(position) : std::span<const std::uint8_t>();
        };

        if (m_matched == 0) {
            std::size_t from = position;
            if (rescanning && position == 0 && m_rescanFirstIsData)
                from = 1;
            PrefixMatch match = FindPrefix(segment, from);
            if (match.matched == 0) {
                PassOn(segment.subspan(position));
                position = segment.size();
                continue;
            }
            // The matched prefix bytes are held rather than passed on.
            PassOn(segment.subspan(position, match.offset - position));
            m_matched = match.matched;
            position = match.offset + match.matched;
            continue;
        }

        if (m_matched < prefixLength) {
            while (position < segment.size() && m_matched < prefixLength &&
                   segment[position] == m_prefix[m_matched]) {
                ++m_matched;
                ++position;
            }
            // A partial prefix that reaches the segment's end stays held for the next segment or
            // Write.
            if (m_matched < prefixLength) {
                if (position < segment.size())
                    ReleaseHeld(restOfRescan()); // a mismatch breaks the prefix off
                continue;
            }
        }

        // The prefix is complete: collect identifier bytes and look the destination up.
        std::size_t copy =
            std::min<std::size_t>(segment.size() - position, m_identifierSize - m_collected);
        // `copy` never exceeds the room left in the identifier buffer; any bytes beyond it stay in
        // the segment.
        if (copy != 0)
            std::memcpy(m_identifier + m_collected, segment.data() + position, copy);
        position += copy;
        std::uint32_t collected = m_collected + static_cast<std::uint32_t>(copy);
        CDestinationInfo* taken = nullptr;
        // The first entry whose SwitchID agrees with the collected bytes over their common length
        // wins, and an empty SwitchID, or nothing collected yet, agrees with anything. Example:
        // with IDs 1 then 12 and 12 collected, entry 1 is taken and byte 2 is scanned again.
        for (std::size_t i = 0; i < m_destinations.Count() && taken == nullptr; ++i) {
            CDestinationInfo& entry = m_destinations[i];
            std::uint32_t compared = std::min(collected, entry.SwitchID.Length());
            if (compared == 0 || std::memcmp(m_identifier, entry.SwitchID.Data(), compared) == 0)
                taken = &entry;
        }
        m_collected = collected;
        if (taken == nullptr) {
            ReleaseHeld(restOfRescan());
            continue;
        }
        std::uint32_t identifierLength = taken->SwitchID.Length();
        if (identifierLength > collected)
            continue; // the identifier goes on in bytes still to come
        // Complete: bytes written so far leave for the old destination, then the switch.
        CFilterNode::Flush();
        m_transport.SetDestination(taken);
        PassOn(m_prefix.Bytes());
        PassOn(taken->SubstID.Bytes());
        // Leftover identifier bytes are rescanned with firstIsData false, since they may begin a
        // new prefix.
        m_matched = 0;
        m_collected = 0;
        // Identifier bytes collected beyond this entry's are scanned again.
        Rescan(std::span<const std::uint8_t>(m_identifier + identifierLength,
                                             collected - identifierLength),
               {}, restOfRescan(), false);
    }
    return static_cast<std::uint32_t>(bytes.size());
}
