/*
 * Implements the switch filter as a state machine driven by Write. With no prefix held it scans
 * for one; with part of one held it extends the match. With the whole prefix held it collects
 * identifier bytes until an entry's SwitchID is complete or no entry can match. Bytes that turn
 * out not to be a switch go into the rescan buffer and are scanned before the caller's remaining
 * bytes. m_matched and m_collected carry a partial prefix or identifier from one Write to the
 * next.
 */
#include "driver/core/pipeline/switch_filter.h"

#include "driver/core/core_memory.h"
#include "driver/core/settings/destination_info.h"
#include "driver/core/transport/transport.h"

#include <algorithm>
#include <cstring>

CSwitchFilter::CSwitchFilter(const CByteList& prefix, CDestinationList& destinations,
                             CTransport& transport)
    : m_prefix(prefix), m_destinations(destinations), m_transport(transport) {}

CSwitchFilter::~CSwitchFilter() {
    CoreFree(m_identifier);
    CoreFree(m_rescan);
}

bool CSwitchFilter::Initialize() {
    m_identifierSize = m_destinations.LongestSwitchId();
    // Sized for a full prefix plus the longest identifier, the most that can be held back at once.
    m_rescanCapacity = static_cast<std::size_t>(m_prefix.Length()) + m_identifierSize;
    // One byte at least, so that an allocation of nothing is never mistaken for a failure.
    m_identifier =
        static_cast<std::uint8_t*>(CoreAllocate(std::max<std::uint32_t>(m_identifierSize, 1)));
    m_rescan = static_cast<std::uint8_t*>(CoreAllocate(std::max<std::size_t>(m_rescanCapacity, 1)));
    return m_identifier != nullptr && m_rescan != nullptr;
}

CSwitchFilter::PrefixMatch CSwitchFilter::FindPrefix(std::span<const std::uint8_t> bytes,
                                                     std::size_t from) const {
    std::uint32_t prefixLength = m_prefix.Length();
    // A match that runs off the end of `bytes` counts as a partial one. With a 3-byte prefix whose
    // first 2 bytes end the span, the result is that offset with matched 2, and ContinuePrefix
    // completes it from the next segment.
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

void CSwitchFilter::ReleaseHeld(std::span<const std::uint8_t> rest) {
    // The held prefix bytes equal the prefix's own first m_matched bytes, so they are taken from
    // m_prefix rather than stored.
    std::span<const std::uint8_t> prefix(m_prefix.Data(), m_matched);
    std::span<const std::uint8_t> identifier(m_identifier, m_collected);
    m_matched = 0;
    m_collected = 0;
    Rescan(prefix, identifier, rest, true);
}

std::uint32_t CSwitchFilter::Write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return 0;
    std::size_t callerPosition = 0;
    // The rescan buffer is emptied on each call. The loop below ends only after consuming it, so
    // state held over from the last Write lives only in m_matched and m_collected.
    m_rescanLength = 0;
    m_rescanPosition = 0;
    for (;;) {
        // Bytes given back for scanning come before the caller's remaining bytes.
        bool rescanning = m_rescanPosition < m_rescanLength;
        Segment segment = rescanning
                              ? Segment{std::span<const std::uint8_t>(m_rescan, m_rescanLength),
                                        m_rescanPosition, true}
                              : Segment{bytes, callerPosition, false};
        // The loop ends once the rescan buffer is consumed and every caller byte is taken. The
        // whole write is reported as accepted, held bytes included.
        if (!rescanning && segment.AtEnd())
            break;
        if (m_matched == 0) {
            ScanForPrefix(segment);
            continue;
        }
        // False means either the segment ran out with the prefix still partial or the held bytes
        // were released for rescanning; either way the loop picks its next segment.
        if (m_matched < m_prefix.Length() && !ContinuePrefix(segment))
            continue;
        CollectIdentifier(segment);
    }
    return static_cast<std::uint32_t>(bytes.size());
}

void CSwitchFilter::ScanForPrefix(Segment& segment) {
    std::size_t from = segment.position;
    // Skipping the first rescanned byte when it started a released prefix keeps that position from
    // matching again, which is what makes scanning end.
    if (segment.rescanning && segment.position == 0 && m_rescanFirstIsData)
        from = 1;
    PrefixMatch match = FindPrefix(segment.bytes, from);
    if (match.matched == 0) {
        PassOn(segment.Remaining());
        segment.position = segment.bytes.size();
        return;
    }
    // The bytes before the prefix leave; the prefix itself is held back.
    PassOn(segment.bytes.subspan(segment.position, match.offset - segment.position));
    m_matched = match.matched;
    segment.position = match.offset + match.matched;
}

bool CSwitchFilter::ContinuePrefix(Segment& segment) {
    const std::uint32_t prefixLength = m_prefix.Length();
    while (!segment.AtEnd() && m_matched < prefixLength &&
           segment.bytes[segment.position] == m_prefix[m_matched]) {
        ++m_matched;
        ++segment.position;
    }
    if (m_matched == prefixLength)
        return true;
    if (!segment.AtEnd())
        ReleaseHeld(segment.RescanRest()); // a mismatch breaks the prefix off
    return false;
}

void CSwitchFilter::CollectIdentifier(Segment& segment) {
    // Only as many bytes as the identifier buffer still has room for are taken.
    std::size_t copy = std::min<std::size_t>(segment.bytes.size() - segment.position,
                                             m_identifierSize - m_collected);
    if (copy != 0)
        std::memcpy(m_identifier + m_collected, segment.bytes.data() + segment.position, copy);
    segment.position += copy;
    m_collected += static_cast<std::uint32_t>(copy);
    CDestinationInfo* taken = FindDestination();
    if (taken == nullptr) {
        ReleaseHeld(segment.RescanRest());
        return;
    }
    // An entry that matched only on the start of its SwitchID waits for more bytes. A 3-byte
    // SwitchID with 2 bytes collected returns here with the state held.
    if (taken->SwitchID.Length() > m_collected)
        return; // the identifier goes on in bytes still to come
    SwitchTo(*taken, segment.RescanRest());
}

CDestinationInfo* CSwitchFilter::FindDestination() const {
    for (std::size_t i = 0; i < m_destinations.Count(); ++i) {
        CDestinationInfo& entry = m_destinations[i];
        // Comparing only the shorter length lets an entry match while the identifier is still
        // incomplete. An empty SwitchID matches at once, and the first matching entry wins.
        std::uint32_t compared = std::min(m_collected, entry.SwitchID.Length());
        if (compared == 0 || std::memcmp(m_identifier, entry.SwitchID.Data(), compared) == 0)
            return &entry;
    }
    return nullptr;
}

void CSwitchFilter::SwitchTo(CDestinationInfo& destination, std::span<const std::uint8_t> rest) {
    std::uint32_t identifierLength = destination.SwitchID.Length();
    // m_collected is saved because it is reset below, before the bytes beyond this entry's
    // identifier are handed to Rescan.
    std::uint32_t collected = m_collected;
    // Bytes written so far leave for the old destination, then the switch.
    CFilterNode::Flush();
    m_transport.SetDestination(&destination);
    PassOn(m_prefix.Bytes());
    PassOn(destination.SubstID.Bytes());
    // The state is reset before Rescan, so the leftover identifier bytes and the rest are scanned
    // from the no-prefix state. They go in with firstByteIsData false because none of them started
    // a prefix. For example, 5 bytes collected against a 3-byte SwitchID give 2 back.
    m_matched = 0;
    m_collected = 0;
    // Identifier bytes collected beyond this entry's are scanned again.
    Rescan(std::span<const std::uint8_t>(m_identifier + identifierLength,
                                         collected - identifierLength),
           {}, rest, false);
}
