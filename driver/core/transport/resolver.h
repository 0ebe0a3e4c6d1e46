#pragma once
// The MAC-to-IP lookup socket: asks every device server for its status with the one-byte "X"
// sent to 255.255.255.255:65535 and takes the source address of the reply whose MAC address is
// the wanted one.
//
// Safe form: only a reply that starts with the success letter ('A' or 'a') and comes from a
// command port (65535) is read; the MAC is read from the reply's text after the letter (up to
// six dot-separated decimal numbers, confined to the datagram).
//
// Concurrency: Query runs in the port's worker, one at a time. Replies arrive in network
// indications; m_lock guards the query's state, wanted MAC and found address, and a matching
// reply wakes the querier while holding it, so once the querier has ended its query no reply
// can touch it.

#include "driver/core/core_socket.h"
#include "driver/core/core_sync.h"
#include "driver/core/worker/timed_wait.h"

#include <array>
#include <cstdint>
#include <memory>

using MacAddress = std::array<std::uint8_t, 6>;

// How long one query waits for the device server's reply.
constexpr std::uint32_t kResolveReplyTimeout = 3000;

class CResolverSocket : private ICoreUdpSocketClient {
public:
    explicit CResolverSocket(ICoreSocketFactory& sockets);
    ~CResolverSocket();
    CResolverSocket(const CResolverSocket&) = delete;
    CResolverSocket& operator=(const CResolverSocket&) = delete;

    // Opens the socket on any local port; false with the reason in Status().
    bool Open();
    void Close();
    PortStatus Status() const { return m_status; }

    // One query: true with the device server's address when it answered within 3000 ms.
    // Worker only.
    bool Query(const MacAddress& mac, IpEndpoint& found);

private:
    enum class QueryState { Idle, Waiting, Found };

    bool OnReceiveDatagram(const IpEndpoint& source, std::span<const std::uint8_t> bytes) override;
    void DrainWakeups();

    ICoreSocketFactory& m_sockets;
    PortStatus m_status = 0;
    std::unique_ptr<ICoreLock> m_lock;
    QueryState m_state = QueryState::Idle; // guarded by m_lock
    MacAddress m_wanted{};                 // guarded by m_lock
    IpEndpoint m_found;                    // guarded by m_lock
    std::unique_ptr<ICoreSemaphore> m_wakeup;
    CTimedWait m_wait;
    PortStatus m_timeoutWord = 0;             // written by m_wait's expiry; never read
    std::unique_ptr<ICoreUdpSocket> m_socket; // last: closed (and drained) first
};
