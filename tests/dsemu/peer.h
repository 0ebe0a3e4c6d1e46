#pragma once
// The system's side in the emulator's tests: small UDP and TCP peers on loopback with bounded
// waits, a per-process address for each emulator, and an emulator started for a test.

#include "tools/dsemu/dsemu.h"
#include "tools/dsemu/socket.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dsemu::test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kWait = 5s;

Bytes ToBytes(std::string_view text);
std::string ToText(const Bytes& bytes);
Bytes Join(std::initializer_list<Bytes> parts);
// A network firmware block request: "D", the index big-endian, 128 bytes of `fill`.
Bytes FirmwareBlockRequest(std::uint16_t index, std::uint8_t fill);
// An XMODEM frame of 128 bytes of `fill`; `damaged` spoils its checksum.
Bytes XmodemFrame(std::uint8_t block, std::uint8_t fill, bool damaged = false);

// A fresh 127.a.b.c for each emulator: a and b from the process id, c from a counter, so
// tests in parallel processes never share an address (and so never share UDP 65535).
std::string NextTestIp();

// An emulator on its own address (data port and Telnet port chosen by the system unless the
// test sets them), started, or the test fails.
std::unique_ptr<Emulator> StartEmulator(Config config = {});
// The same, echoing the data it receives.
std::unique_ptr<Emulator> StartEchoingEmulator(Config config);
Config TestConfig();

class UdpPeer {
public:
    explicit UdpPeer(const std::string& ip = "127.0.0.1", std::uint16_t port = 0);
    Endpoint Local() const { return m_socket.LocalEndpoint(); }
    void Send(const Endpoint& to, const Bytes& bytes);
    void Send(const Endpoint& to, std::string_view text) { Send(to, ToBytes(text)); }
    std::optional<Datagram> Receive(std::chrono::milliseconds timeout = kWait);
    // Sends a request and returns the text of the next datagram (none on time-out).
    std::optional<std::string> Ask(const Endpoint& to, std::string_view text,
                                   std::chrono::milliseconds timeout = kWait);
    // True when nothing arrives within `quiet` (used where silence is the answer).
    bool Silent(std::chrono::milliseconds quiet = 300ms);

private:
    Socket m_socket;
};

class TcpPeer {
public:
    // Connects to `to` (bounded) or fails the test.
    explicit TcpPeer(const Endpoint& to);
    explicit TcpPeer(Socket accepted) : m_socket(std::move(accepted)) {}
    bool Connected() const { return m_socket.Valid(); }
    void Send(const Bytes& bytes);
    // Reads until at least `count` bytes came in total (or the time ran out).
    Bytes ReceiveAtLeast(std::size_t count, std::chrono::milliseconds timeout = kWait);
    // Reads until the received bytes end with `suffix`.
    Bytes ReceiveUntilEnd(const Bytes& suffix, std::chrono::milliseconds timeout = kWait);
    // True once the peer closed (within the time).
    bool WaitClosed(std::chrono::milliseconds timeout = kWait);

private:
    // Reads while `wanting` holds (bounded); returns and forgets everything read.
    Bytes ReceiveWhile(const std::function<bool()>& wanting, std::chrono::milliseconds timeout);
    Socket m_socket;
    Bytes m_pending;
};

// A TCP listener for the emulator's client routing.
class TcpListenerPeer {
public:
    TcpListenerPeer();
    Endpoint Local() const { return m_socket.LocalEndpoint(); }
    std::optional<TcpPeer> Accept(std::chrono::milliseconds timeout = kWait);

private:
    Socket m_socket;
};

// The system's end of the serial cable: the emulator's pseudo-terminal, raw.
class SerialPeer {
public:
    explicit SerialPeer(const std::string& path);
    ~SerialPeer();
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;
    void Write(const Bytes& bytes);
    Bytes ReadAtLeast(std::size_t count, std::chrono::milliseconds timeout = kWait);
    // Reads up to and with a 0D.
    Bytes ReadFrame();

private:
    int m_fd = -1;
};

inline Endpoint CommandEndpoint(const Emulator& emulator) {
    return Endpoint{*ParseIpv4(emulator.Configuration().ip), kCommandPort};
}

inline Endpoint DataEndpoint(const Emulator& emulator) {
    return Endpoint{*ParseIpv4(emulator.Configuration().ip), emulator.Snapshot().dataPort};
}

} // namespace dsemu::test
