/*
 * Drives one non-blocking TCP connection on the event loop. While it connects the socket is
 * watched for writability; after that it is watched for reading, and also for writing while output
 * waits. Outgoing blocks may be joined into one write, by count or after a time window, and split
 * into pieces sent a gap apart, then queued and flushed as the socket takes them. Reading pauses
 * while much output waits, while the owner has no room, or while a read rate is used up. Callbacks
 * may destroy the link, so the shared m_alive flag, held weakly by code and timers, tells them to
 * stop. Failure closes the socket at once and reports the reason later.
 */
#include "tools/dsemu/tcp_link.h"

#include <algorithm>
#include <cstdint>
#include <poll.h>

namespace dsemu {

namespace {

// A peer that leaves this much unread loses its connection rather than the emulator's memory.
constexpr std::size_t kMaxQueuedOutput = 1 << 20;
// Bytes read per readiness, so one busy peer cannot hold the loop.
constexpr std::size_t kReadBudget = 1 << 16;
// While this much written data waits for the peer, the link reads nothing more: a peer that
// sends faster than it reads what comes back (an echo's) is held back by TCP, as a device with
// a full buffer holds back its line, instead of filling the queue until the link fails.
constexpr std::size_t kReadPauseOutput = 1 << 18;

// True once the link that handed out `alive` has been destroyed.
bool Gone(const std::weak_ptr<bool>& alive) {
    std::shared_ptr<bool> flag = alive.lock();
    // The flag is gone when the link released it, and false when the destructor cleared it while a
    // locked copy still existed.
    return !flag || !*flag;
}

} // namespace

TcpLink::TcpLink(EventLoop& loop, Socket socket, Endpoint peer, bool connecting,
                 Callbacks callbacks)
    : m_loop(loop), m_socket(std::move(socket)), m_peer(peer), m_callbacks(std::move(callbacks)),
      m_state(connecting ? State::Connecting : State::Connected) {
    m_loop.Watch(m_socket.Descriptor(), connecting ? POLLOUT : POLLIN,
                 [this](short events) { OnReady(events); });
}

TcpLink::~TcpLink() {
    *m_alive = false;
    if (m_socket.Valid())
        m_loop.Unwatch(m_socket.Descriptor());
}

// The destructor cancels no timer, so this guard is what keeps a late task from using a destroyed
// `this`.
EventLoop::TimerId TcpLink::Later(std::chrono::milliseconds delay, std::function<void()> task) {
    std::weak_ptr<bool> alive = m_alive;
    return m_loop.After(delay, [alive, task = std::move(task)] {
        if (!Gone(alive))
            task();
    });
}

void TcpLink::OnReady(short events) {
    if (m_state == State::Closed)
        return;
    // Writability while connecting means the connect has ended, and FinishConnect tells whether it
    // succeeded.
    if (m_state == State::Connecting) {
        std::string reason;
        if (!m_socket.FinishConnect(reason)) {
            Fail("connection to " + FormatEndpoint(m_peer) + " failed: " + reason);
            return;
        }
        m_state = State::Connected;
        // This switches the watch from POLLOUT to reading, plus writing if Write queued bytes
        // during the connect.
        UpdateEvents();
        std::weak_ptr<bool> alive = m_alive;
        if (m_callbacks.connected)
            m_callbacks.connected();
        // The connected callback may have destroyed the link.
        if (!Gone(alive))
            FlushOutput();
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    // Hang-up and error also go to the read path, where Receive reports them as Closed or Failed.
    if (events & (POLLIN | POLLHUP | POLLERR))
        ReadAvailable();
    if (!Gone(alive) && m_state == State::Connected && (events & POLLOUT))
        FlushOutput();
}

void TcpLink::ReadAvailable() {
    std::uint8_t buffer[kTcpReadChunk];
    std::size_t total = 0;
    // The owner may end this link from inside its receive callback.
    std::weak_ptr<bool> alive = m_alive;
    // At most kReadBudget (65536) bytes are read per wake. The loop also stops once a callback
    // makes Reading false.
    while (m_state == State::Connected && total < kReadBudget && Reading()) {
        std::size_t allowed = std::min(ReadAllowance(), sizeof(buffer));
        // Zero means the rate is used up; ReadAllowance has already held reading and armed the
        // timer that releases it.
        if (allowed == 0)
            return;
        std::size_t count = 0;
        switch (m_socket.Receive(std::span<std::uint8_t>(buffer, allowed), count)) {
        case IoStatus::Done:
            total += count;
            m_rateRead += count;
            m_callbacks.received(std::span<const std::uint8_t>(buffer, count));
            if (Gone(alive))
                return;
            break;
        case IoStatus::WouldBlock:
            return;
        case IoStatus::Closed:
            Fail("closed by the peer");
            return;
        case IoStatus::Failed:
            Fail("connection lost");
            return;
        }
    }
}

void TcpLink::Send(std::vector<std::uint8_t> block, const TcpShape& shape) {
    if (m_state == State::Closed || block.empty())
        return;
    if (shape.joinCount <= 1) {
        Emit(std::move(block), shape);
        return;
    }
    m_joined.insert(m_joined.end(), block.begin(), block.end());
    // With joinCount 3, the third block flushes all three at once. Fewer blocks wait for the timer
    // that the first of them started.
    if (++m_joinedBlocks >= shape.joinCount) {
        FlushJoined(shape);
        return;
    }
    if (!m_joinTimer)
        m_joinTimer = Later(shape.joinWindow, [this, shape] {
            m_joinTimer.reset();
            FlushJoined(shape);
        });
}

void TcpLink::FlushJoined(const TcpShape& shape) {
    // Cancelling here stops a pending timer from flushing the next batch early; the timer's own
    // task resets m_joinTimer before it calls this.
    if (m_joinTimer)
        m_loop.Cancel(*m_joinTimer);
    m_joinTimer.reset();
    std::vector<std::uint8_t> joined;
    joined.swap(m_joined);
    m_joinedBlocks = 0;
    if (!joined.empty())
        Emit(std::move(joined), shape);
}

void TcpLink::Emit(std::vector<std::uint8_t> bytes, const TcpShape& shape) {
    // Unsplit bytes still queue behind pending pieces so that the output keeps its order.
    if (shape.splitSize == 0 && m_pieces.empty()) {
        Write(bytes);
        return;
    }
    // For example, 10 bytes with splitSize 4 become pieces of 4, 4 and 2 bytes.
    std::size_t pieceSize = shape.splitSize == 0 ? bytes.size() : shape.splitSize;
    for (std::size_t offset = 0; offset < bytes.size(); offset += pieceSize) {
        std::size_t length = std::min(pieceSize, bytes.size() - offset);
        m_pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                              bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
    // The gap applies to every queued piece, and the latest shape wins.
    m_pieceGap = shape.splitGap;
    // When the pump is armed, its timer carries on; otherwise the first piece goes out now.
    if (!m_piecePumpArmed)
        PumpPieces();
}

void TcpLink::PumpPieces() {
    m_piecePumpArmed = false;
    if (m_pieces.empty() || m_state == State::Closed)
        return;
    Write(m_pieces.front());
    m_pieces.pop_front();
    if (!m_pieces.empty()) {
        m_piecePumpArmed = true;
        Later(m_pieceGap, [this] { PumpPieces(); });
    }
}

void TcpLink::Write(const std::vector<std::uint8_t>& piece) {
    // Output is capped at 1 MiB in all, counting the new piece.
    if (m_output.size() + piece.size() > kMaxQueuedOutput) {
        Fail("peer does not read");
        return;
    }
    // The callback sees each piece as it enters the queue, before any of it is sent.
    if (m_callbacks.transmitted)
        m_callbacks.transmitted(piece);
    m_output.insert(m_output.end(), piece.begin(), piece.end());
    // While connecting, the bytes wait until the connect completes and OnReady flushes them.
    if (m_state == State::Connected)
        FlushOutput();
}

void TcpLink::FlushOutput() {
    while (!m_output.empty() && m_state == State::Connected) {
        std::size_t count = 0;
        IoStatus status = m_socket.Send(m_output, count);
        if (status == IoStatus::WouldBlock)
            break;
        if (status != IoStatus::Done) {
            Fail("send failed");
            return;
        }
        // A partial send removes only the bytes taken; the rest waits for POLLOUT.
        m_output.erase(m_output.begin(), m_output.begin() + static_cast<std::ptrdiff_t>(count));
    }
    // Reading resumes here once output drops below 256 KiB.
    UpdateEvents();
}

void TcpLink::UpdateEvents() {
    if (m_state != State::Connected)
        return;
    m_loop.SetEvents(m_socket.Descriptor(), static_cast<short>((Reading() ? POLLIN : 0) |
                                                               (m_output.empty() ? 0 : POLLOUT)));
}

bool TcpLink::Reading() const {
    return m_output.size() < kReadPauseOutput && !m_rateHeld &&
           (!m_callbacks.hasRoom || m_callbacks.hasRoom());
}

// Besides updating the events, this reads what is already waiting at once instead of waiting for
// the loop.
void TcpLink::ResumeReading() {
    if (m_state != State::Connected)
        return;
    UpdateEvents();
    if (Reading())
        ReadAvailable();
}

std::size_t TcpLink::ReadAllowance() {
    std::size_t rate = m_callbacks.readRate ? m_callbacks.readRate() : 0;
    // The rate is in bytes per second, and 0 means unlimited.
    if (rate == 0)
        return SIZE_MAX;
    auto now = std::chrono::steady_clock::now();
    // A link that was idle starts a new account, so a pause does not save up a burst.
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - m_rateStart);
    std::uint64_t due = static_cast<std::uint64_t>(elapsed.count()) * rate / 1000000;
    // The account restarts when reading is more than a second's worth ahead of schedule or more
    // than a tenth behind. At 10000 B/s after 2 s idle, due is 20000 and read is 0, so it
    // restarts.
    if (m_rateRead > due + rate || due > m_rateRead + rate / 10) {
        m_rateStart = now;
        m_rateRead = 0;
        due = 0;
    }
    // A tenth of a second's worth at a time.
    std::uint64_t slice = std::max<std::uint64_t>(rate / 10, 1);
    // Reading may run one slice ahead: at rate 10000 with due 5000 and 5500 read, 500 more bytes
    // are allowed.
    if (m_rateRead < due + slice)
        return static_cast<std::size_t>(due + slice - m_rateRead);
    m_rateHeld = true;
    UpdateEvents();
    // With 6000 read and due 5000 at rate 10000, the wait is 1000*1000/10000+1 = 101 ms.
    auto wait = std::chrono::milliseconds((m_rateRead - due) * 1000 / rate + 1);
    Later(wait, [this] {
        m_rateHeld = false;
        UpdateEvents();
    });
    return 0;
}

// The closed callback comes through a zero-delay timer, so the code that called Fail never has the
// link destroyed under it. If the link is destroyed before that timer runs, closed is never
// called.
void TcpLink::Fail(const std::string& reason) {
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_loop.Unwatch(m_socket.Descriptor());
    m_socket.Close();
    m_pieces.clear();
    m_joined.clear();
    Later(std::chrono::milliseconds(0), [this, reason] {
        // A copy: the owner usually destroys this link, and the callback with it, right here.
        auto closed = m_callbacks.closed;
        closed(reason);
    });
}

} // namespace dsemu
