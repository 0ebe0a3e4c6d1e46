#pragma once
// Transmit stage of multi-destination mode: finds the switch prefix in the sent data and the
// switch ID behind it, makes that destination current, and passes the prefix on followed by the
// destination's substitute ID. A prefix and an ID may be split across writes.
//
// When the bytes after a prefix name no destination (or the prefix breaks off), the held bytes
// are released as data and scanning resumes at the byte after the released prefix's first
// byte: a prefix that starts inside the released bytes is still found, and no byte is scanned
// twice as a prefix start, so scanning always ends.
//
// Before the transport is retargeted, the stages below are flushed, so bytes written before
// the switch leave for the old destination.
//
// Concurrency: runs only in the port's worker, so it takes no lock.

#include "driver/core/pipeline/filter_node.h"

#include <cstdint>

class CByteList;
struct CDestinationInfo;
class CDestinationList;
class CTransport;

class CSwitchFilter : public CFilterNode {
public:
    CSwitchFilter(const CByteList& prefix, CDestinationList& destinations, CTransport& transport);
    ~CSwitchFilter() override;

    // Allocates the identifier buffer (the longest `SwitchID`) and the rescan buffer; false
    // when they cannot be had.
    bool Initialize();

    std::uint32_t Write(std::span<const std::uint8_t> bytes) override;

private:
    struct PrefixMatch {
        std::size_t offset = 0;    // where the prefix starts
        std::uint32_t matched = 0; // 0: no prefix in the bytes
    };

    // The bytes one step of Write works on, the rescan buffer or the caller's, and the position
    // in them (the one that advances).
    struct Segment {
        std::span<const std::uint8_t> bytes;
        std::size_t& position;
        bool rescanning;

        bool AtEnd() const { return position >= bytes.size(); }
        std::span<const std::uint8_t> Remaining() const { return bytes.subspan(position); }
        // What is left of the rescan buffer; scanned again after bytes that are released.
        std::span<const std::uint8_t> RescanRest() const {
            return rescanning ? Remaining() : std::span<const std::uint8_t>();
        }
    };

    // The states of Write. No prefix held: pass the bytes on up to a prefix, hold its start.
    void ScanForPrefix(Segment& segment);
    // Part of the prefix held: match further bytes; true once the prefix is complete.
    bool ContinuePrefix(Segment& segment);
    // The prefix complete: collect identifier bytes and switch once an entry's is complete.
    void CollectIdentifier(Segment& segment);
    // The first entry whose `SwitchID` agrees with the identifier bytes collected so far.
    CDestinationInfo* FindDestination() const;
    // Makes `destination` current and passes the prefix and its `SubstID` on.
    void SwitchTo(CDestinationInfo& destination, std::span<const std::uint8_t> rest);
    // The first position at which the prefix matches completely, or matches up to the end.
    PrefixMatch FindPrefix(std::span<const std::uint8_t> bytes, std::size_t from) const;
    // Releases the held prefix and identifier bytes: they, followed by `rest`, are scanned
    // again, their first byte as plain data.
    void ReleaseHeld(std::span<const std::uint8_t> rest);
    // Makes `first` + `second` + `rest` the bytes to scan before the caller's remaining ones.
    void Rescan(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                std::span<const std::uint8_t> rest, bool firstByteIsData);

    const CByteList& m_prefix;
    CDestinationList& m_destinations;
    CTransport& m_transport;
    std::uint8_t* m_identifier = nullptr; // m_identifierSize bytes
    std::uint32_t m_identifierSize = 0;
    std::uint32_t m_collected = 0; // identifier bytes collected (k)
    std::uint32_t m_matched = 0;   // prefix bytes matched (m)
    // Bytes given back for scanning: at most the prefix plus the longest identifier.
    std::uint8_t* m_rescan = nullptr;
    std::size_t m_rescanCapacity = 0;
    std::size_t m_rescanLength = 0;
    std::size_t m_rescanPosition = 0;
    bool m_rescanFirstIsData = false;
};
