// `vspbox term` over TCP against device servers written here rather than dsemu, on Windows
// 2000 and Windows 98 machines: one that takes everything and keeps its side of the connection
// open, one that resets the connection in the middle of a write. The port's close tells the
// truth about what arrived, and nothing is sent after a hole.

#include "tests/support/device_server.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr auto kPeerLife = 120s; // the peer gives up after this, whatever happens

// How a peer treats its first connection.
struct PeerBehaviour {
    std::size_t resetAfter = 0; // reset after this many bytes (never, when 0)
    bool reads = true;          // false: never read at all
    // Nothing is read for this long first; then the connection is read, or reset.
    std::chrono::milliseconds pause{0};
    bool resetAfterPause = false;
    std::size_t bytesPerSecond = 0; // read no faster than this (0: as fast as they come)
    // Reset once nothing came for this long (an idle time-out of the device server's own).
    std::chrono::milliseconds idleReset{0};
    bool echo = false;            // every byte read is sent back
    bool everyConnection = false; // every connection, not the first alone, is treated so
};

// A device server's data port on a loopback address of its own. Each connection it accepts is
// read to its end; the first one as `PeerBehaviour` says. What every connection brought, and
// how each ended, is kept. A peer that holds back keeps little room, as a device server's
// small buffers do: its TCP cannot take much before its program reads.
class TcpPeer {
public:
    explicit TcpPeer(std::size_t resetAfter, bool reads = true)
        : TcpPeer(PeerBehaviour{.resetAfter = resetAfter, .reads = reads}) {}
    explicit TcpPeer(PeerBehaviour behaviour) : m_behaviour(behaviour) {
        m_ip = UniqueLoopback();
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_ip.c_str(), &address.sin_addr);
        socklen_t length = sizeof address;
        int small = 4096;
        bool holdsBack = behaviour.resetAfter != 0 || !behaviour.reads ||
                         behaviour.pause.count() != 0 || behaviour.bytesPerSecond != 0;
        if (holdsBack && m_listener >= 0)
            ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (m_listener < 0 || m_stop < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TcpPeer() {
        std::uint64_t one = 1;
        if (m_stop >= 0 && ::write(m_stop, &one, sizeof one) < 0)
            ADD_FAILURE() << "cannot stop the peer";
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_listener, m_stop})
            if (fd >= 0)
                ::close(fd);
    }

    bool Started() const { return m_port != 0; }
    const std::string& Ip() const { return m_ip; }
    std::uint16_t Port() const { return m_port; }

    struct Connection {
        std::string bytes;
        std::string end; // "open", "closed" (the port's release), "reset" (the port's reset)
    };
    std::vector<Connection> Connections() {
        std::lock_guard guard(m_lock);
        return m_connections;
    }
    // Waits (bounded) until the connection `index` has ended one way or the other.
    bool WaitForEnd(std::size_t index, std::chrono::milliseconds limit) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, limit, [&] {
            return m_connections.size() > index && m_connections[index].end != "open";
        });
    }

private:
    // Waits for `fd` to be readable, or the stop; false on the stop or the peer's end of life.
    bool Readable(int fd, std::chrono::steady_clock::time_point until) {
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            pollfd entries[] = {{fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
            int ready = ::poll(entries, 2, static_cast<int>(left.count()));
            if (ready > 0)
                return entries[1].revents == 0;
        }
    }

    // Sends all of `bytes` back, waiting for room (bounded); false when it cannot.
    bool SendAll(int connection, const char* bytes, std::size_t length,
                 std::chrono::steady_clock::time_point until) {
        while (length != 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd entries[] = {{connection, POLLOUT, 0}, {m_stop, POLLIN, 0}};
            if (left <= 0ms || ::poll(entries, 2, static_cast<int>(left.count())) <= 0 ||
                entries[1].revents != 0)
                return false;
            ssize_t sent = ::send(connection, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (sent > 0) {
                bytes += sent;
                length -= static_cast<std::size_t>(sent);
            }
        }
        return true;
    }

    // Waits until `until`; false when the peer was stopped meanwhile.
    bool Pause(std::chrono::steady_clock::time_point until) {
        Readable(m_stop, until);
        pollfd stop{m_stop, POLLIN, 0};
        return ::poll(&stop, 1, 0) == 0;
    }

    void Serve() {
        auto until = std::chrono::steady_clock::now() + kPeerLife;
        while (Readable(m_listener, until)) {
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::size_t index = 0;
            {
                std::lock_guard guard(m_lock);
                index = m_connections.size();
                m_connections.push_back({"", "open"});
            }
            std::string end = Read(connection, index, index == 0, until);
            if (end == "reset-by-us") {
                linger reset{1, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            ::close(connection);
            std::lock_guard guard(m_lock);
            m_connections[index].end = end;
            m_changed.notify_all();
        }
    }

    // Reads the connection until it ends, or as the behaviour says for the first one
    // ("reset-by-us" when it resets it).
    std::string Read(int connection, std::size_t index, bool first,
                     std::chrono::steady_clock::time_point until) {
        PeerBehaviour behaviour =
            first || m_behaviour.everyConnection ? m_behaviour : PeerBehaviour{};
        if (!behaviour.reads) {
            Readable(m_stop, until);
            return "open";
        }
        if (behaviour.pause.count() != 0) {
            // The pause: only the stop ends it early.
            if (!Pause(std::min(until, std::chrono::steady_clock::now() + behaviour.pause)))
                return "open";
            if (behaviour.resetAfterPause)
                return "reset-by-us";
        }
        std::size_t limit = behaviour.resetAfter != 0 ? behaviour.resetAfter : SIZE_MAX;
        std::size_t taken = 0;
        auto started = std::chrono::steady_clock::now();
        char buffer[4096];
        while (taken < limit) {
            std::size_t want = std::min(sizeof buffer, limit - taken);
            if (behaviour.bytesPerSecond != 0) {
                // At line speed: a read waits until its bytes are due.
                want = std::min<std::size_t>(want, behaviour.bytesPerSecond / 20 + 1);
                auto due =
                    started + std::chrono::milliseconds(taken * 1000 / behaviour.bytesPerSecond);
                if (due > std::chrono::steady_clock::now() && !Pause(std::min(until, due)))
                    return "open";
            }
            if (behaviour.idleReset.count() != 0) {
                auto idle = std::chrono::steady_clock::now() + behaviour.idleReset;
                if (!Readable(connection, std::min(until, idle)))
                    return Pause(std::chrono::steady_clock::now()) ? "reset-by-us" : "open";
            } else if (!Readable(connection, until)) {
                return "open";
            }
            ssize_t got = ::recv(connection, buffer, want, 0);
            if (got == 0)
                return "closed";
            if (got < 0)
                return "reset";
            taken += static_cast<std::size_t>(got);
            if (behaviour.echo &&
                !SendAll(connection, buffer, static_cast<std::size_t>(got), until))
                return "reset-by-us";
            std::lock_guard guard(m_lock);
            m_connections[index].bytes.append(buffer, static_cast<std::size_t>(got));
            m_changed.notify_all();
        }
        return "reset-by-us";
    }

    PeerBehaviour m_behaviour;
    std::string m_ip;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    int m_stop = -1;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Connection> m_connections; // guarded by m_lock
    std::thread m_thread;
};

class TermTcpPeer : public ::testing::TestWithParam<std::string> {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) {
        return RunVspbox(m_state.Path(), arguments);
    }
    // `name` (COM9) on the machine of the test's kind, with TCP to `peer` and no commands
    // (`onFly` 3: none either, but 0xFF escaped).
    void AddPort(const TcpPeer& peer, const std::string& name = "COM9", int onFly = 0) {
        ProgramResult added = Run({"--os", GetParam(), "port", "add", name, "Address=" + peer.Ip(),
                                   "Port=" + std::to_string(peer.Port()), "TransportProtocol=1",
                                   "OnTheFlyCommands=" + std::to_string(onFly)});
        ASSERT_EQ(added.exitCode, 0) << added.output << added.errors;
    }

    // A file of `size` bytes in the state folder, each byte told apart by its place; its path.
    std::string MakeFile(std::size_t size, std::string* content) {
        content->clear();
        for (std::size_t i = 0; i < size; ++i)
            content->push_back(static_cast<char>(i * 7 + i / 251));
        std::string file = (m_state.Path() / "out.bin").string();
        std::ofstream(file, std::ios::binary) << *content;
        return file;
    }

    vsp::test::TempFolder m_state;
};

// The device server took and acknowledged everything but keeps its side open (it is busy, or
// waits for its serial line): the close releases the connection at once and reports no loss.
TEST_P(TermTcpPeer, ADeviceServerThatKeepsItsSideOpenHasEverything) {
    TcpPeer peer(0);
    ASSERT_TRUE(peer.Started());
    AddPort(peer);
    ProgramResult result = Run({"term", "COM9", "--send", "hello", "--monitor"});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_THAT(result.output, HasSubstr("sent 5 bytes\n"));
    EXPECT_THAT(result.errors, Not(HasSubstr("had not confirmed")));
    EXPECT_THAT(result.output, Not(HasSubstr("at the close")));
    // The port's release reached the device server, not a reset.
    ASSERT_TRUE(peer.WaitForEnd(0, 30s));
    std::vector<TcpPeer::Connection> connections = peer.Connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].bytes, "hello");
    EXPECT_EQ(connections[0].end, "closed");
}

// The device server resets the connection after 20,000 bytes of a 65,536-byte write: the
// session fails and says the device server reset the connection, with a count that can be
// true, and the rest of the write never reaches a new connection after the hole.
TEST_P(TermTcpPeer, ADeviceServerThatResetsMidStreamIsALossNotAHole) {
    constexpr std::size_t kRead = 20000;
    constexpr std::size_t kSize = 65536;
    TcpPeer peer(kRead);
    ASSERT_TRUE(peer.Started());
    AddPort(peer);
    std::string content;
    for (std::size_t i = 0; i < kSize; ++i)
        content.push_back(static_cast<char>(i % 251));
    std::string file = (m_state.Path() / "out.bin").string();
    std::ofstream(file, std::ios::binary) << content;

    ProgramResult result = Run({"term", "COM9", "--send-file", file, "--monitor"});
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    EXPECT_THAT(result.output, HasSubstr("the device server reset connections, and up to "));
    std::smatch count;
    std::regex said("COM9: the device server reset connections; up to ([0-9]+) bytes sent on "
                    "them may not have reached it");
    ASSERT_TRUE(std::regex_search(result.errors, count, said)) << result.errors;
    std::size_t upTo = std::stoul(count[1].str());
    EXPECT_GE(upTo, kRead);
    EXPECT_LE(upTo, kSize);
    // Every byte is counted once: what never left and what the reset may have taken add up to
    // no more than was written, and the close, which did not run out of time, does not say so.
    std::smatch notSent;
    std::regex left("at the close, ([0-9]+) bytes written to the port were not sent");
    if (std::regex_search(result.output, notSent, left)) {
        EXPECT_LE(std::stoul(notSent[1].str()) + upTo, kSize) << result.output;
    }
    EXPECT_THAT(result.errors, Not(HasSubstr("ran out of time")));

    std::vector<TcpPeer::Connection> connections = peer.Connections();
    ASSERT_GE(connections.size(), 1u);
    EXPECT_TRUE(connections[0].bytes == content.substr(0, kRead))
        << connections[0].bytes.size() << " bytes, not the write's first " << kRead;
    // A later connection would carry bytes from the middle of the write: none may come.
    for (std::size_t i = 1; i < connections.size(); ++i)
        EXPECT_EQ(connections[i].bytes.size(), 0u) << "connection " << i;
}

// The device server takes nothing: at the close's deadline the connection is reset, and the
// session says how many bytes the device server had not acknowledged, which is no more than
// were written (its TCP took some into its buffer).
TEST_P(TermTcpPeer, WhatADeviceServerDidNotAcknowledgeByTheDeadlineIsSaid) {
    constexpr std::size_t kSize = 65536;
    TcpPeer peer(0, false);
    ASSERT_TRUE(peer.Started());
    AddPort(peer);
    std::string file = (m_state.Path() / "out.bin").string();
    std::ofstream(file, std::ios::binary) << std::string(kSize, 'x');
    ProgramResult result = Run({"term", "COM9", "--send-file", file, "--timeout", "2000"});
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    std::smatch count;
    std::regex said("COM9: the device server had not confirmed the ([0-9]+) bytes it was sent "
                    "when the port's close ran out of time");
    ASSERT_TRUE(std::regex_search(result.errors, count, said)) << result.errors;
    std::size_t unconfirmed = std::stoul(count[1].str());
    EXPECT_GT(unconfirmed, 0u);
    EXPECT_LE(unconfirmed, kSize);
}

// The device server's serial side is held back (its flow control, a busy printer): it reads
// nothing for six seconds, longer than a send was once allowed to wait, and then everything; the
// file is larger than the network's buffers can hold meanwhile.
// The port waits as a serial line held by its flow control does: the file arrives whole, on
// one connection, and the session succeeds.
TEST_P(TermTcpPeer, ADeviceServerThatPausesGetsTheWholeFileOnOneConnection) {
    TcpPeer peer(PeerBehaviour{.pause = 6s});
    ASSERT_TRUE(peer.Started());
    AddPort(peer);
    std::string content;
    std::string file = MakeFile(6 * 1024 * 1024, &content);
    ProgramResult result = Run({"term", "COM9", "--send-file", file, "--timeout", "20000"});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    ASSERT_TRUE(peer.WaitForEnd(0, 30s));
    std::vector<TcpPeer::Connection> connections = peer.Connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0].bytes == content)
        << connections[0].bytes.size() << " bytes, not the file's " << content.size();
    EXPECT_EQ(connections[0].end, "closed");
}

// The device server passes the data on at 115200 baud, about 11 KB/s: the port keeps pace with
// it and the file arrives whole.
TEST_P(TermTcpPeer, ADeviceServerAtLineSpeedGetsTheWholeFile) {
    TcpPeer peer(PeerBehaviour{.bytesPerSecond = 11000});
    ASSERT_TRUE(peer.Started());
    AddPort(peer);
    std::string content;
    std::string file = MakeFile(64 * 1024, &content);
    ProgramResult result = Run({"term", "COM9", "--send-file", file, "--timeout", "20000"});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    ASSERT_TRUE(peer.WaitForEnd(0, 30s));
    std::vector<TcpPeer::Connection> connections = peer.Connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0].bytes == content)
        << connections[0].bytes.size() << " bytes, not the file's " << content.size();
}

// The device server holds back and then resets the connection: only then are bytes lost, and
// the session says it as what it is; nothing of the file goes on a later connection.
TEST_P(TermTcpPeer, ADeviceServerThatResetsAfterAPauseIsALossNamedAsAReset) {
    TcpPeer peer(PeerBehaviour{.pause = 6s, .resetAfterPause = true});
    ASSERT_TRUE(peer.Started());
    AddPort(peer);
    std::string content;
    std::string file = MakeFile(512 * 1024, &content);
    ProgramResult result = Run({"term", "COM9", "--send-file", file, "--timeout", "20000"});
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    EXPECT_THAT(result.errors, HasSubstr("COM9: the device server reset connections; up to "));
    EXPECT_THAT(result.errors, Not(HasSubstr("ran out of time")));
    std::vector<TcpPeer::Connection> connections = peer.Connections();
    ASSERT_GE(connections.size(), 1u);
    for (std::size_t i = 0; i < connections.size(); ++i)
        EXPECT_EQ(connections[i].bytes.size(), 0u) << "connection " << i;
}

// A port whose name leaves less room in an event-log entry than COM9: its loss at the close is
// in the system's event log all the same.
TEST_P(TermTcpPeer, ALossAtTheCloseOfAPortWithALongNameIsInTheEventLog) {
    if (GetParam() == "98")
        GTEST_SKIP() << "Windows 98 keeps no event log";
    TcpPeer peer(0, false);
    ASSERT_TRUE(peer.Started());
    AddPort(peer, "SensorLine1");
    std::string content;
    std::string file = MakeFile(65536, &content);
    ProgramResult result = Run({"term", "SensorLine1", "--send-file", file, "--timeout", "1000"});
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    EXPECT_THAT(result.errors, HasSubstr("SensorLine1: the device server had not confirmed"));
    ProgramResult log = Run({"eventlog"});
    EXPECT_EQ(log.exitCode, 0) << log.output << log.errors;
    EXPECT_THAT(log.output, HasSubstr("SensorLine1: data not delivered at close"));
}

// The device server took "hello" and resets the connection after a second of idleness (its own
// idle time-out, a restart); the application writes "world" later. Nothing was lost, so nothing
// is said to be, and the next write goes on a new connection.
TEST_P(TermTcpPeer, ADeviceServerThatResetsAnIdleConnectionLostNothing) {
    TcpPeer peer(PeerBehaviour{.idleReset = 1s});
    ASSERT_TRUE(peer.Started());
    AddPort(peer);
    std::string fifo = (m_state.Path() / "in.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread application([&] {
        int input = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (input < 0)
            return;
        bool written = ::write(input, "hello", 5) == 5;
        // The application's own pace: it writes again a while after the device server left.
        if (written && peer.WaitForEnd(0, 30s))
            std::this_thread::sleep_for(1s);
        if (written && ::write(input, "world", 5) != 5)
            ADD_FAILURE() << "cannot feed the terminal";
        ::close(input);
    });
    ProgramResult result = Run({"term", "COM9", "--send-file", fifo, "--timeout", "5000"});
    application.join();
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_THAT(result.output, HasSubstr("sent 10 bytes\n"));
    EXPECT_THAT(result.errors, Not(HasSubstr("reset")));
    ASSERT_TRUE(peer.WaitForEnd(1, 30s));
    std::vector<TcpPeer::Connection> connections = peer.Connections();
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].bytes, "hello");
    EXPECT_EQ(connections[0].end, "reset-by-us");
    EXPECT_EQ(connections[1].bytes, "world");
}

// With 0xFF escaped on the wire, what is lost is counted in the application's bytes: 65,536
// bytes of 0xFF leave as 131,072, the device server resets after 20,000 of them (10,000 of the
// application's), and the counts of the close add up to no more than was written.
TEST_P(TermTcpPeer, ALossIsCountedInTheApplicationsBytesWhenTheyAreEscaped) {
    constexpr std::size_t kRead = 20000;
    constexpr std::size_t kSize = 65536;
    TcpPeer peer(kRead);
    ASSERT_TRUE(peer.Started());
    AddPort(peer, "COM9", 3);
    std::string file = (m_state.Path() / "out.bin").string();
    std::ofstream(file, std::ios::binary) << std::string(kSize, '\xFF');
    ProgramResult result = Run({"term", "COM9", "--send-file", file});
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    std::smatch count;
    ASSERT_TRUE(std::regex_search(
        result.errors, count,
        std::regex("the device server reset connections; up to ([0-9]+) bytes")))
        << result.errors;
    std::size_t upTo = std::stoul(count[1].str());
    EXPECT_GE(upTo, kRead / 2);
    std::size_t notSent = 0;
    if (std::regex_search(result.errors, count,
                          std::regex("([0-9]+) bytes written to the port did not leave it")))
        notSent = std::stoul(count[1].str());
    EXPECT_LE(notSent + upTo, kSize) << result.errors;
    std::vector<TcpPeer::Connection> connections = peer.Connections();
    ASSERT_GE(connections.size(), 1u);
    EXPECT_EQ(connections[0].bytes, std::string(kRead, '\xFF'));
    for (std::size_t i = 1; i < connections.size(); ++i)
        EXPECT_EQ(connections[i].bytes.size(), 0u) << "connection " << i;
}

// A device server that takes 4,000 bytes a second: the write's time-out ends the write with the
// count the port took, and the close, which runs out of time, says only what the device server
// lacked: the counts and what it read add up to no more than the port took.
TEST_P(TermTcpPeer, AWriteOutOfTimeAndACloseOutOfTimeCountTrue) {
    TcpPeer peer(PeerBehaviour{.bytesPerSecond = 4000});
    ASSERT_TRUE(peer.Started());
    AddPort(peer);
    std::string content;
    std::string file = MakeFile(256 * 1024, &content);
    ProgramResult result = Run({"term", "COM9", "--send-file", file, "--timeout", "2000"});
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    std::smatch count;
    ASSERT_TRUE(std::regex_search(result.output, count, std::regex("sent ([0-9]+) bytes")))
        << result.output;
    std::size_t taken = std::stoul(count[1].str());
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, content.size());
    ASSERT_TRUE(peer.WaitForEnd(0, 30s));
    std::vector<TcpPeer::Connection> connections = peer.Connections();
    ASSERT_EQ(connections.size(), 1u);
    const std::string& read = connections[0].bytes;
    ASSERT_LE(read.size(), taken);
    EXPECT_TRUE(read == content.substr(0, read.size()));
    std::size_t lost = 0;
    if (std::regex_search(result.errors, count, std::regex("confirmed the ([0-9]+) bytes")))
        lost += std::stoul(count[1].str());
    if (std::regex_search(result.errors, count,
                          std::regex("([0-9]+) bytes written to the port did not leave it")))
        lost += std::stoul(count[1].str());
    EXPECT_GT(lost, 0u) << result.errors;
    EXPECT_LE(lost, taken - read.size()) << result.errors;
}

// A device server that echoes and resets every connection after 100,000 bytes, over and over:
// every session ends by itself, however the resets fall, and never leaves the port's worker
// waiting on a connection that is gone.
TEST_P(TermTcpPeer, SessionsWithADeviceServerThatKeepsResettingAllEnd) {
    TcpPeer peer(PeerBehaviour{.resetAfter = 100000, .echo = true, .everyConnection = true});
    ASSERT_TRUE(peer.Started());
    AddPort(peer);
    std::string content;
    std::string file = MakeFile(256 * 1024, &content);
    std::string back = (m_state.Path() / "back.bin").string();
    for (int session = 0; session < 4; ++session) {
        ProgramResult result = RunVspbox(
            m_state.Path(),
            {"term", "COM9", "--send-file", file, "--out", back, "--timeout", "3000"}, 60s);
        ASSERT_NE(result.exitCode, -1) << "session " << session << " did not end\n"
                                       << result.output << result.errors;
        EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
        EXPECT_THAT(result.errors, HasSubstr("the device server reset connections"));
    }
}

// A port with two destinations switches from A, which takes 10,000 bytes a second, to B in the
// middle of the file: the switch waits, as flow control would, until A has everything, and
// nothing is lost or said to be.
TEST_P(TermTcpPeer, ASwitchOfDestinationWaitsUntilTheFirstHasEverything) {
    TcpPeer first(PeerBehaviour{.bytesPerSecond = 10000});
    TcpPeer second(0);
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(second.Started());
    ProgramResult added =
        Run({"--os", GetParam(), "port", "add", "COM9", "TransportProtocol=1", "OnTheFlyCommands=0",
             "RoutingMode=2", "ConnectionMode=1", "DestinationMode=1", "SwitchPrefix=hex:1B",
             "Destinations=41@" + first.Ip() + ":" + std::to_string(first.Port()) + ";42@" +
                 second.Ip() + ":" + std::to_string(second.Port())});
    ASSERT_EQ(added.exitCode, 0) << added.output << added.errors;
    std::string toFirst(60000, 'a');
    std::string toSecond(20000, 'b');
    for (std::size_t i = 0; i < toFirst.size(); ++i)
        toFirst[i] = static_cast<char>('a' + i % 23);
    std::string file = (m_state.Path() / "out.bin").string();
    std::ofstream(file, std::ios::binary) << "\x1B"
                                             "A"
                                          << toFirst
                                          << "\x1B"
                                             "B"
                                          << toSecond;
    ProgramResult result = Run({"term", "COM9", "--send-file", file, "--timeout", "20000"});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    ASSERT_TRUE(first.WaitForEnd(0, 30s));
    ASSERT_TRUE(second.WaitForEnd(0, 30s));
    std::vector<TcpPeer::Connection> atFirst = first.Connections();
    std::vector<TcpPeer::Connection> atSecond = second.Connections();
    ASSERT_EQ(atFirst.size(), 1u);
    ASSERT_EQ(atSecond.size(), 1u);
    // Each destination gets the switch that chose it, then its data.
    EXPECT_TRUE(atFirst[0].bytes == "\x1B"
                                    "A" +
                                        toFirst)
        << atFirst[0].bytes.size() << " bytes at the first";
    EXPECT_TRUE(atSecond[0].bytes == "\x1B"
                                     "B" +
                                         toSecond)
        << atSecond[0].bytes.size() << " at the second";
}

INSTANTIATE_TEST_SUITE_P(Kinds, TermTcpPeer, ::testing::Values("2000", "98"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return "On" + info.param;
                         });

} // namespace
} // namespace mirel_e2e
