#pragma once
// The bound on the bytes a TCP connection may carry that its peer has not acknowledged: about
// what the peer acknowledges in a second (kTcpAheadTime), at least kTcpInFlight, at most
// kTcpInFlightMost. The port runs no further ahead of a device server than that, so that what
// the application wrote waits in the port, where its write time-outs hold it, rather than in
// the network's buffers, where only the close's bound would, and a close has about a second's
// worth to deliver.
//
// One per connection the port sends on; the worker's alone.

#include <cstdint>

constexpr std::uint32_t kTcpInFlight = 32768;
constexpr std::uint32_t kTcpInFlightMost = 4 * 1024 * 1024;
constexpr std::uint32_t kTcpAheadTime = 1000;

class CTcpInFlightBound {
public:
    CTcpInFlightBound() = default;
    // The connection's pace is measured from `now` (a CoreTickCount).
    explicit CTcpInFlightBound(std::uint32_t now) : m_paceSince(now) {}

    std::uint32_t Bytes() const { return m_bound; }
    // The peer had acknowledged `acknowledged` bytes of the stream at `now`: the bound follows
    // its pace. A peer that acknowledged a whole bound within a second doubles it; over each
    // second, the bound becomes what it acknowledged (a second's buffers filling at the start
    // count for little).
    void Follow(std::uint64_t acknowledged, std::uint32_t now);

private:
    std::uint32_t m_bound = kTcpInFlight;
    // Where the peer's pace is measured from: what it had acknowledged, and when.
    std::uint64_t m_paceFrom = 0;
    std::uint32_t m_paceSince = 0;
};
