/*
 * Implements the test-side helpers: byte and frame builders, per-process loopback addresses,
 * started emulators, and UDP, TCP and serial peers. Waits are bounded by a deadline: WaitReady
 * polls one descriptor with the time left, and the receive loops try again until data arrives or
 * that deadline passes. TcpPeer collects bytes in m_pending through ReceiveWhile. The public
 * receive calls drive ReceiveWhile with their own stop condition, and it hands the whole buffer
 * back. Failures are recorded as gtest failures rather than thrown, so a peer whose socket could
 * not open keeps its default socket and the test carries on.
 */
#include "tests/dsemu/peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace dsemu::test {

namespace {

// Waits until the descriptor is ready for `events` or the deadline passes.
bool WaitReady(int descriptor, short events, std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // poll takes a negative timeout as "wait forever". A passed deadline is therefore clamped to 0
    // ms, which makes poll check readiness once and return.
    if (left.count() < 0)
        left = 0ms;
    pollfd entry{descriptor, events, 0};
    // Only a positive count means ready. A return of 0 is a time-out and -1 is an error, and both
    // read as not ready.
    return ::poll(&entry, 1, static_cast<int>(left.count())) > 0;
}

} // namespace

Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string ToText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

Bytes FirmwareBlockRequest(std::uint16_t index, std::uint8_t fill) {
    // The index is split high byte first: index 0x0102 gives 'D', 0x01, 0x02, then 128 fill bytes,
    // 131 bytes in all.
    Bytes block{'D', static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    block.insert(block.end(), 128, fill);
    return block;
}

Bytes XmodemFrame(std::uint8_t block, std::uint8_t fill, bool damaged) {
    // Start of header 0x01, then the block number and its complement to 255. For example, block 1
    // gives 0x01, 0x01, 0xFE.
    Bytes frame{0x01, block, static_cast<std::uint8_t>(255 - block)};
    frame.insert(frame.end(), 128, fill);
    // The checksum is the sum of the 128 data bytes modulo 256, which for one repeated byte is
    // fill * 128 truncated. Fill 3 gives 384, kept as 0x80. With damaged set, every bit is
    // flipped, giving 0x7F.
    std::uint8_t sum = static_cast<std::uint8_t>(fill * 128);
    frame.push_back(damaged ? static_cast<std::uint8_t>(sum ^ 0xFF) : sum);
    return frame;
}

std::string NextTestIp() {
    static std::atomic<unsigned> counter{2};
    unsigned pid = static_cast<unsigned>(::getpid());
    unsigned host = counter++ % 253 + 2;
    return "127." + std::to_string(1 + pid % 254) + "." + std::to_string(pid / 254 % 256) + "." +
           std::to_string(host);
}

Config TestConfig() {
    Config config;
    config.ip = NextTestIp();
    // Data port 0 lets the system pick a free port. Snapshot().dataPort reports the port it took,
    // which is what DataEndpoint uses.
    config.dataPort = 0;
    return config;
}

std::unique_ptr<Emulator> StartEmulator(Config config) {
    auto emulator = std::make_unique<Emulator>(std::move(config));
    std::string error;
    // A failed start is recorded as a test failure, but the emulator is still returned.
    EXPECT_TRUE(emulator->Start(&error)) << error;
    return emulator;
}

std::unique_ptr<Emulator> StartEchoingEmulator(Config config) {
    auto emulator = StartEmulator(std::move(config));
    Knobs knobs;
    knobs.echoData = true;
    emulator->SetKnobs(knobs);
    return emulator;
}

UdpPeer::UdpPeer(const std::string& ip, std::uint16_t port) {
    std::string error;
    std::optional<Socket> socket =
        Socket::OpenUdp(NetworkScope::Loopback, Endpoint{*ParseIpv4(ip), port}, error);
    EXPECT_TRUE(socket.has_value()) << error;
    if (socket)
        m_socket = std::move(*socket);
}

void UdpPeer::Send(const Endpoint& to, const Bytes& bytes) {
    EXPECT_EQ(m_socket.SendTo(NetworkScope::Loopback, to, bytes), IoStatus::Done);
}

std::optional<Datagram> UdpPeer::Receive(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // A readable socket may still yield no datagram from ReceiveFrom, so the loop polls again
    // against the same deadline. The 65536-byte limit covers any UDP payload.
    while (WaitReady(m_socket.Descriptor(), POLLIN, deadline)) {
        if (std::optional<Datagram> datagram = m_socket.ReceiveFrom(65536))
            return datagram;
    }
    return std::nullopt;
}

std::optional<std::string> UdpPeer::Ask(const Endpoint& to, std::string_view text,
                                        std::chrono::milliseconds timeout) {
    // The answer is the next datagram from any sender, so a late reply to an earlier request is
    // taken as this one's answer.
    Send(to, text);
    std::optional<Datagram> reply = Receive(timeout);
    if (!reply)
        return std::nullopt;
    return ToText(reply->bytes);
}

bool UdpPeer::Silent(std::chrono::milliseconds quiet) {
    // Silence costs the full `quiet` wait. A datagram that does arrive is consumed and is not seen
    // by later Receive calls.
    return !Receive(quiet).has_value();
}

TcpPeer::TcpPeer(const Endpoint& to) {
    std::string error;
    std::optional<Socket> socket =
        Socket::StartTcpConnect(NetworkScope::Loopback, *ParseIpv4("127.0.0.1"), to, error);
    EXPECT_TRUE(socket.has_value()) << error;
    if (!socket)
        return;
    auto deadline = std::chrono::steady_clock::now() + kWait;
    // The socket becomes writable once the connect attempt has ended, whether it succeeded or not.
    // FinishConnect then tells success from refusal.
    bool ready = WaitReady(socket->Descriptor(), POLLOUT, deadline);
    EXPECT_TRUE(ready && socket->FinishConnect(error)) << error;
    // Without readiness m_socket stays invalid, so Connected() reports false.
    if (ready)
        m_socket = std::move(*socket);
}

void TcpPeer::Send(const Bytes& bytes) {
    std::size_t offset = 0;
    // One deadline covers the whole buffer, not each partial send.
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (offset < bytes.size()) {
        std::size_t count = 0;
        IoStatus status = m_socket.Send(
            std::span<const std::uint8_t>(bytes.data() + offset, bytes.size() - offset), count);
        if (status == IoStatus::Done) {
            // Done may report fewer bytes than were offered. offset moves by count, and the rest
            // goes in the next round.
            offset += count;
        } else if (status != IoStatus::WouldBlock ||
                   !WaitReady(m_socket.Descriptor(), POLLOUT, deadline)) {
            // Any status other than WouldBlock, or no writability before the deadline, stops here
            // with the tail unsent.
            ADD_FAILURE() << "TCP send failed";
            return;
        }
    }
}

Bytes TcpPeer::ReceiveWhile(const std::function<bool()>& wanting,
                            std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // `wanting` is checked before each poll, so a condition that is already met returns at once
    // without reading.
    while (wanting() && WaitReady(m_socket.Descriptor(), POLLIN, deadline)) {
        std::uint8_t buffer[4096];
        std::size_t received = 0;
        // Closed, Failed or WouldBlock end the reading, and what came before is still returned.
        if (m_socket.Receive(buffer, received) != IoStatus::Done)
            break;
        m_pending.insert(m_pending.end(), buffer, buffer + received);
    }
    Bytes taken;
    // Swapping empties m_pending. Bytes read beyond what was wanted are returned now and are not
    // kept for the next call.
    taken.swap(m_pending);
    return taken;
}

Bytes TcpPeer::ReceiveAtLeast(std::size_t count, std::chrono::milliseconds timeout) {
    // A read can overshoot: with count 10, reads of 4 and 8 bytes return all 12.
    return ReceiveWhile([&] { return m_pending.size() < count; }, timeout);
}

Bytes TcpPeer::ReceiveUntilEnd(const Bytes& suffix, std::chrono::milliseconds timeout) {
    return ReceiveWhile(
        [&] {
            // The size test runs first so the reverse comparison never passes the start of
            // m_pending. Suffix "\r\n" against pending "ok\r\n" matches and stops the reading. An
            // empty suffix matches at once.
            return m_pending.size() < suffix.size() ||
                   !std::equal(suffix.rbegin(), suffix.rend(), m_pending.rbegin());
        },
        timeout);
}

bool TcpPeer::WaitClosed(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Data that still arrives is read and dropped. Only Closed or Failed from Receive count as the
    // peer having closed.
    while (WaitReady(m_socket.Descriptor(), POLLIN, deadline)) {
        std::uint8_t buffer[4096];
        std::size_t received = 0;
        IoStatus status = m_socket.Receive(buffer, received);
        if (status == IoStatus::Closed || status == IoStatus::Failed)
            return true;
    }
    return false;
}

TcpListenerPeer::TcpListenerPeer() {
    std::string error;
    std::optional<Socket> socket = Socket::OpenTcpListener(
        NetworkScope::Loopback, Endpoint{*ParseIpv4("127.0.0.1"), 0}, error);
    EXPECT_TRUE(socket.has_value()) << error;
    if (socket)
        m_socket = std::move(*socket);
}

std::optional<TcpPeer> TcpListenerPeer::Accept(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (WaitReady(m_socket.Descriptor(), POLLIN, deadline)) {
        Endpoint peer;
        // Accept can come back empty after a readable poll, and the loop then waits again until
        // the deadline.
        if (std::optional<Socket> accepted = m_socket.Accept(peer))
            return TcpPeer(std::move(*accepted));
    }
    return std::nullopt;
}

SerialPeer::SerialPeer(const std::string& path) {
    // O_NONBLOCK keeps read from blocking after poll's answer. O_NOCTTY keeps the pseudo-terminal
    // from becoming this process's controlling terminal.
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(m_fd, 0) << path;
    termios line{};
    // cfmakeraw turns off echo, line editing and newline translation, so bytes such as 0x0D pass
    // through unchanged.
    if (m_fd >= 0 && ::tcgetattr(m_fd, &line) == 0) {
        ::cfmakeraw(&line);
        ::tcsetattr(m_fd, TCSANOW, &line);
    }
}

SerialPeer::~SerialPeer() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void SerialPeer::Write(const Bytes& bytes) {
    // An ASSERT in a void method returns only from this method on a short or failed write, while
    // the test is marked failed.
    ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

Bytes SerialPeer::ReadAtLeast(std::size_t count, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes bytes;
    // Reads come in chunks of up to 512 bytes, so more than `count` can be returned. Fewer bytes
    // mean the deadline passed.
    while (bytes.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            break;
        std::uint8_t buffer[512];
        ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        // A read of -1 after a ready poll is ignored, and the loop polls again.
        if (got > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

Bytes SerialPeer::ReadFrame() {
    Bytes bytes;
    // Each step reads with the full kWait. The frame ends at a trailing 0x0D, or when a read times
    // out with nothing new, in which case what arrived is returned, possibly nothing.
    while (bytes.empty() || bytes.back() != 0x0D) {
        Bytes more = ReadAtLeast(1);
        if (more.empty())
            break;
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

} // namespace dsemu::test
