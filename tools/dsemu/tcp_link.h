#pragma once
// One TCP connection of the emulator, accepted or connecting out, on the loop thread: reads
// blocks as they come (pausing while much of what it wrote waits for the peer), writes through
// a bounded queue, and shapes what it writes under the split and join knobs (a block cut into
// pieces sent a little apart, or several blocks held back and written as one).

#include "tools/dsemu/event_loop.h"
#include "tools/dsemu/socket.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dsemu {

// The most bytes one read of a connection hands to its owner.
constexpr std::size_t kTcpReadChunk = 4096;

struct TcpShape {
    std::size_t splitSize = 0;
    std::chrono::milliseconds splitGap{0};
    unsigned joinCount = 0;
    std::chrono::milliseconds joinWindow{0};
};

class TcpLink {
public:
    struct Callbacks {
        std::function<void(std::span<const std::uint8_t>)> received;
        // A piece as it is handed to the socket (for the frame log).
        std::function<void(const std::vector<std::uint8_t>&)> transmitted;
        std::function<void()> connected;
        // The connection ended; called later from the loop, never from inside a member
        // function, so the owner may destroy the link in it.
        std::function<void(const std::string& reason)> closed;
        // Bytes per second the link reads at most, asked before each read (0 or none: no
        // limit), as a serial line drains at its baud rate.
        std::function<std::size_t()> readRate;
        // False while whoever takes the received bytes has no room for them: reading pauses,
        // and the bytes wait in the peer's TCP (which stops sending once its window is full)
        // until ResumeReading. None: always room.
        std::function<bool()> hasRoom;
    };

    // `connecting`: the socket is an outgoing connection still under way.
    TcpLink(EventLoop& loop, Socket socket, Endpoint peer, bool connecting, Callbacks callbacks);
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    void Send(std::vector<std::uint8_t> block, const TcpShape& shape);
    const Endpoint& Peer() const { return m_peer; }
    bool Connected() const { return m_state == State::Connected; }
    // The taker of received bytes has room again: reading goes on.
    void ResumeReading();

private:
    enum class State { Connecting, Connected, Closed };
    void OnReady(short events);
    void ReadAvailable();
    void Emit(std::vector<std::uint8_t> bytes, const TcpShape& shape);
    void FlushJoined(const TcpShape& shape);
    void PumpPieces();
    void Write(const std::vector<std::uint8_t>& piece);
    void FlushOutput();
    void Fail(const std::string& reason);
    void UpdateEvents();
    // False while so much written data waits for the peer that reading pauses, while the
    // read rate holds reading back, or while the taker has no room.
    bool Reading() const;
    // How many bytes the read rate lets through now (SIZE_MAX without a rate); when none, reading
    // pauses until they may come.
    std::size_t ReadAllowance();
    // Runs `task` later on the loop unless this link is gone by then.
    EventLoop::TimerId Later(std::chrono::milliseconds delay, std::function<void()> task);

    EventLoop& m_loop;
    Socket m_socket;
    Endpoint m_peer;
    Callbacks m_callbacks;
    State m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    std::vector<std::uint8_t> m_output; // accepted by Write, not yet taken by the kernel
    std::deque<std::vector<std::uint8_t>> m_pieces; // split pieces waiting for their turn
    std::chrono::milliseconds m_pieceGap{0};
    bool m_piecePumpArmed = false;
    std::vector<std::uint8_t> m_joined; // blocks held back for one joined write
    unsigned m_joinedBlocks = 0;
    std::optional<EventLoop::TimerId> m_joinTimer; // flushes a join left incomplete
    // The read rate's account: bytes read since m_rateStart; reading held back until a timer.
    std::chrono::steady_clock::time_point m_rateStart{};
    std::uint64_t m_rateRead = 0;
    bool m_rateHeld = false;
};

} // namespace dsemu
