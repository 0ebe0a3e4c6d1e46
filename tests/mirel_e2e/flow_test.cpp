// Every byte arrives: a virtual port with the driver's own network transports against peers that
// send more than the port holds. Over TCP the peer is held back until the application reads,
// whatever the sizes and time-outs of its reads, and never dropped. Over UDP what the port has
// no room for is lost, a datagram's rest at a time and never glued to a later one, and reported
// as an overrun in the comm status, the statistics and the monitor.

#include "driver/core/monitor/monitor_record.h"
#include "platform/net/socket.h"
#include "tests/mirel/port_fixture.h"
#include "tests/mirel_e2e/monitor_reader.h"
#include "tests/mirel_e2e/monitored_port.h"
#include "tests/support/device_server.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
using mirel_test::Bytes;
using namespace std::chrono_literals;

constexpr ULONG kForever = 0xFFFFFFFF;
constexpr std::uint32_t kRing = 16384;

std::uint32_t ParseLoopback(const std::string& text) {
    std::uint32_t address = 0;
    vsp::net::ParseAddress(text, &address);
    return address;
}

// The byte a flooding peer sends at `position`: no short period, so a byte out of place shows.
std::uint8_t FloodByte(std::uint64_t position) {
    return static_cast<std::uint8_t>(position * 7 + position / 251 + position / 65521);
}

// A TCP peer of the test's own on a loopback address of its own. It accepts the port's
// connection and sends `total` pattern bytes, waiting whenever TCP holds it back; then it reads
// what the port sends it. Every wait is bounded.
class FloodingPeer {
public:
    explicit FloodingPeer(std::uint64_t total) : m_address(UniqueLoopback()), m_total(total) {
        m_listener = vsp::net::Socket::Open(vsp::net::Kind::Tcp, vsp::net::Blocking::No);
        vsp::net::Policy policy;
        if (m_listener.Bind(policy, {ParseLoopback(m_address), 0}) == 0 &&
            m_listener.Listen(1) == 0) {
            vsp::net::Endpoint local;
            m_listener.LocalEndpoint(&local);
            m_port = local.port;
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~FloodingPeer() {
        m_stop.store(true);
        m_thread.join();
    }

    const std::string& Address() const { return m_address; }
    std::uint16_t Port() const { return m_port; }
    // Waits until everything was sent (true) or the peer gave up.
    bool WaitSent(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_done; }) && m_sent == m_total;
    }
    // Waits until `text` came from the port on the same connection.
    bool WaitReceived(const std::string& text, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_received == text; });
    }
    std::string Failure() {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    // Waits for `events` on `socket` until the overall deadline; false when it passed or the
    // test stopped.
    bool Ready(const vsp::net::Socket& socket, short events) {
        while (!m_stop.load() && std::chrono::steady_clock::now() < m_deadline) {
            pollfd ready{socket.Fd(), events, 0};
            if (::poll(&ready, 1, 100) > 0)
                return true;
        }
        return false;
    }
    void Fail(const std::string& why) {
        std::lock_guard lock(m_mutex);
        m_failure = why;
        m_done = true;
        m_changed.notify_all();
    }
    void Run() {
        if (!Ready(m_listener, POLLIN))
            return Fail("the port did not connect");
        vsp::net::Endpoint peer;
        int error = 0;
        vsp::net::Socket connection = m_listener.Accept(vsp::net::Blocking::No, &peer, &error);
        if (!connection.IsOpen())
            return Fail("accept failed");
        std::vector<std::uint8_t> chunk(65536);
        std::uint64_t sent = 0;
        while (sent < m_total) {
            std::size_t length =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), m_total - sent));
            for (std::size_t i = 0; i < length; ++i)
                chunk[i] = FloodByte(sent + i);
            std::size_t done = 0;
            while (done < length) {
                if (!Ready(connection, POLLOUT))
                    return Fail("held back for too long after " + std::to_string(sent + done));
                long count = connection.Send(chunk.data() + done, length - done);
                if (count < 0 && count != -EAGAIN)
                    return Fail("the connection was dropped after " + std::to_string(sent + done));
                done += count > 0 ? static_cast<std::size_t>(count) : 0;
            }
            sent += length;
            std::lock_guard lock(m_mutex);
            m_sent = sent;
        }
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        char buffer[256];
        while (Ready(connection, POLLIN)) {
            long count = connection.Receive(buffer, sizeof(buffer));
            if (count <= 0)
                return Fail("the connection ended");
            std::lock_guard lock(m_mutex);
            m_received.append(buffer, static_cast<std::size_t>(count));
            m_changed.notify_all();
        }
    }

    std::string m_address;
    std::uint64_t m_total;
    vsp::net::Socket m_listener;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop = false;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::now() + 120s;
    std::mutex m_mutex; // guards the fields below
    std::condition_variable m_changed;
    std::uint64_t m_sent = 0;
    bool m_done = false;
    std::string m_received;
    std::string m_failure;
    std::thread m_thread; // last: it starts when everything else is there
};

class FlowTest : public MonitoredPortTest {
protected:
    // Starts the port with `values` (commands off) and opens it.
    void OpenPort(const std::map<std::string, mirel_test::KeyValue>& values) {
        SetValues({{"OnFly", 0u}, {"RoutingMode", 2u}, {"ConnectMode", 1u}});
        SetValues(values);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        m_port = Open("COM9");
        ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
    }
    void SetTimeouts(const COMMTIMEOUTS& timeouts) {
        ASSERT_TRUE(SetCommTimeouts(m_port, &timeouts));
    }
    Result Write(const std::string& text) {
        Pending write;
        write.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WriteFile(m_port, text.data(), static_cast<DWORD>(text.size()), nullptr, &write.overlapped);
        return Finish(m_port, write, 20000);
    }
    // One read under the port's current time-outs; the bytes it got.
    Bytes Read(DWORD length, NTSTATUS* status = nullptr) {
        Pending read;
        StartRead(m_port, read, length);
        Result result = Finish(m_port, read, 30000);
        if (status != nullptr)
            *status = result.status;
        return Bytes(read.buffer.begin(), read.buffer.begin() + result.information);
    }
    // The comm status errors (ClearCommError's) and bytes in the ring; reading clears them.
    std::pair<DWORD, DWORD> CommStatus() {
        DWORD errors = 0;
        COMSTAT stat{};
        EXPECT_TRUE(ClearCommError(m_port, &errors, &stat));
        return {errors, stat.cbInQue};
    }
    SERIALPERF_STATS Statistics() {
        SERIALPERF_STATS statistics{};
        Control(m_port, IOCTL_SERIAL_GET_STATS, nullptr, 0, &statistics, sizeof(statistics));
        return statistics;
    }
};

// A read of one size under one kind of time-out.
struct FloodRead {
    DWORD length;
    COMMTIMEOUTS timeouts;
};

constexpr COMMTIMEOUTS kUntilFull{0, 0, 0, 0, 0};
constexpr COMMTIMEOUTS kTotal{0, 0, 2000, 0, 0};
constexpr COMMTIMEOUTS kInterval{20, 0, 0, 0, 0};
constexpr COMMTIMEOUTS kAnyByte{kForever, kForever, 5000, 0, 0};
constexpr COMMTIMEOUTS kAtOnce{kForever, 0, 0, 0, 0};
// Waits until the read is full, for 20 s at most.
constexpr COMMTIMEOUTS kFullOrLate{0, 0, 20000, 0, 0};

// A device server floods the port over TCP with 4 MB while the application reads with reads of
// sizes from one byte to 2 MB, some waiting until they are full, some under total, interval or
// any-byte time-outs, some returning at once. Every byte arrives in order, no read stalls, and
// the peer's connection stays up: the application's answer reaches it on the same connection.
TEST_F(FlowTest, ATcpFloodReachesReadsOfEverySizeInOrder) {
    constexpr std::uint64_t kTotalBytes = 4u << 20;
    FloodingPeer peer(kTotalBytes);
    ASSERT_NE(peer.Port(), 0);
    OpenPort({{"TransportProtocol", 1u},
              {"DestinationIp", ParseLoopback(peer.Address())},
              {"RemoteDataPort", static_cast<std::uint32_t>(peer.Port())}});
    // The first write connects.
    ASSERT_EQ(Write("go").status, STATUS_SUCCESS);

    static const FloodRead kReads[] = {
        {1, kUntilFull},    {2 << 20, kUntilFull}, {7, kAtOnce},          {16384, kUntilFull},
        {100, kAnyByte},    {16385, kTotal},       {1 << 20, kInterval},  {4095, kUntilFull},
        {65536, kAnyByte},  {300000, kTotal},      {1, kAnyByte},         {2 << 20, kTotal},
        {65536, kInterval}, {16383, kAtOnce},      {1 << 20, kUntilFull},
    };
    std::uint64_t position = 0;
    std::size_t reads = 0;
    while (position < kTotalBytes && reads < 10000) {
        const FloodRead& next = kReads[reads++ % std::size(kReads)];
        DWORD length =
            static_cast<DWORD>(std::min<std::uint64_t>(next.length, kTotalBytes - position));
        SetTimeouts(next.timeouts);
        NTSTATUS status = STATUS_SUCCESS;
        Bytes got = Read(length, &status);
        ASSERT_TRUE(status == STATUS_SUCCESS || status == STATUS_TIMEOUT)
            << "read " << reads << " of " << length << ": 0x" << std::hex << status;
        if (next.timeouts.ReadIntervalTimeout == 0 && next.timeouts.ReadTotalTimeoutConstant == 0) {
            ASSERT_EQ(got.size(), length) << "a read without time-outs ends only when full";
        }
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], FloodByte(position + i)) << "byte " << position + i;
        position += got.size();
    }
    EXPECT_EQ(position, kTotalBytes);
    EXPECT_TRUE(peer.WaitSent(30s)) << peer.Failure();
    ASSERT_EQ(Write("done").status, STATUS_SUCCESS);
    EXPECT_TRUE(peer.WaitReceived("godone", 20s)) << peer.Failure();
    EXPECT_TRUE(m_monitor->Payloads(MON_DISCONNECTED).empty());
    EXPECT_EQ(CommStatus().first, 0u);
}

// A datagram of the sending device server: a 0 byte starts it, the datagram's number follows
// in two bytes that are never 0, then bytes 1 to 255 over and over. A read stream cut anywhere
// still shows where each datagram starts and which one it is.
Bytes Datagram(std::uint32_t number, std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (i == 0)
            bytes[i] = 0;
        else if (i == 1)
            bytes[i] = static_cast<std::uint8_t>(1 + number % 255);
        else if (i == 2)
            bytes[i] = static_cast<std::uint8_t>(1 + number / 255 % 255);
        else
            bytes[i] = static_cast<std::uint8_t>(1 + (i + number) % 255);
    }
    return bytes;
}

// Checks that `read` is, in order, a head of each sent datagram (possibly empty or whole):
// what was read was sent, in the order sent, and no datagram continues after another one
// began. Empty when it holds, else where it does not.
std::string CheckDatagramHeads(const Bytes& read, const std::vector<Bytes>& sent) {
    std::size_t next = 0; // the first datagram that may still appear
    std::size_t at = 0;
    while (at < read.size()) {
        if (read[at] != 0)
            return "byte " + std::to_string(at) + " does not start a datagram";
        std::size_t end = std::find(read.begin() + static_cast<std::ptrdiff_t>(at) + 1, read.end(),
                                    std::uint8_t{0}) -
                          read.begin();
        Bytes piece(read.begin() + static_cast<std::ptrdiff_t>(at),
                    read.begin() + static_cast<std::ptrdiff_t>(end));
        bool found = false;
        for (; next < sent.size() && !found; ++next)
            found = piece.size() <= sent[next].size() &&
                    std::equal(piece.begin(), piece.end(), sent[next].begin());
        if (!found)
            return "the piece at byte " + std::to_string(at) + " (" + std::to_string(piece.size()) +
                   " bytes) is no head of a later datagram";
        at = end;
    }
    return "";
}

class UdpFlowTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_server = StartDeviceServer({.echo = false});
        ASSERT_NE(m_server, nullptr);
        OpenPort({{"TransportProtocol", 0u},
                  {"RXTXLogging", 1u},
                  {"DestinationIp", ParseLoopback(m_server->Configuration().ip)},
                  {"RemoteDataPort", static_cast<std::uint32_t>(m_server->Snapshot().dataPort)}});
        // The device server learns the port's address from its first datagram.
        ASSERT_EQ(Write("hello").status, STATUS_SUCCESS);
        ASSERT_TRUE(
            m_server->WaitForFrames(dsemu::Channel::DataUdp, dsemu::Direction::Received, 1, 10s));
    }
    void TearDown() override {
        FlowTest::TearDown();
        m_server.reset();
    }
    // The device server sends the datagram; it is kept for the check.
    void Send(Bytes datagram) {
        m_sentBytes += datagram.size();
        ASSERT_TRUE(m_server->SendData(datagram));
        m_sent.push_back(std::move(datagram));
    }
    // Waits until the port has accounted for every byte sent: taken (the receive records) or
    // lost (the overrun records). A block's record comes just before its bytes enter the ring,
    // so a read after this waits for the bytes taken; it need not wait for the bytes lost.
    bool WaitAccounted() {
        return m_monitor->WaitUntil(
            [&] {
                return m_monitor->Sum(MON_DATA_RECEIVED, true) +
                           m_monitor->Sum(MON_RECEIVE_OVERRUN) ==
                       m_sentBytes;
            },
            20s);
    }

    std::unique_ptr<dsemu::Emulator> m_server;
    std::vector<Bytes> m_sent;
    std::uint64_t m_sentBytes = 0;
};

// Nobody reads while datagrams larger than the ring arrive: the ring keeps the first one's head,
// everything else is an overrun, reported once in the comm status, counted in the statistics
// and in the monitor.
TEST_F(UdpFlowTest, WhatDoesNotFitIsAnOverrunNeverGlued) {
    Send(Datagram(1, 20000));
    Send(Datagram(2, 20000));
    Send(Datagram(3, 65507));
    ASSERT_TRUE(WaitAccounted());
    std::uint64_t lost = (20000 - kRing) + 20000 + 65507;
    EXPECT_EQ(m_monitor->Sum(MON_RECEIVE_OVERRUN), lost);
    EXPECT_EQ(m_monitor->Payloads(MON_RECEIVE_OVERRUN).size(), 3u);
    auto [errors, inQueue] = CommStatus();
    EXPECT_EQ(errors, CE_RXOVER);
    EXPECT_EQ(inQueue, kRing);
    EXPECT_EQ(CommStatus().first, 0u) << "an overrun is reported once";
    EXPECT_EQ(Statistics().BufferOverrunErrorCount, lost);

    SetTimeouts(kAtOnce);
    Bytes read = Read(100000);
    EXPECT_EQ(read, Bytes(m_sent[0].begin(), m_sent[0].begin() + kRing));

    // With room again, the next datagram is kept whole, and nothing of the earlier ones
    // follows it.
    Send(Datagram(4, 3000));
    ASSERT_TRUE(WaitAccounted());
    SetTimeouts(kFullOrLate);
    EXPECT_EQ(Read(3000), m_sent[3]);
    SetTimeouts(kAtOnce);
    EXPECT_EQ(Read(100000), Bytes());
    EXPECT_EQ(CommStatus().first, 0u);
}

// A read that waits for more than the ring holds takes a datagram larger than the ring whole.
TEST_F(UdpFlowTest, AWaitingReadTakesADatagramLargerThanTheRing) {
    SetTimeouts({200, 0, 0, 0, 0});
    Pending read;
    StartRead(m_port, read, 3u << 20);
    EXPECT_FALSE(IsDone(read, 0));
    Send(Datagram(1, 65507));
    Result result = Finish(m_port, read, 20000);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(Bytes(read.buffer.begin(), read.buffer.begin() + result.information), m_sent[0]);
    EXPECT_EQ(m_monitor->Sum(MON_RECEIVE_OVERRUN), 0u);
    EXPECT_EQ(CommStatus().first, 0u);
}

// Bursts of datagrams of every size come faster than a small reader reads: every byte read was
// sent, in order, each datagram at most cut at its end; what was read and what the monitor
// reports lost add up to what was sent, and the statistics agree.
TEST_F(UdpFlowTest, BurstsFasterThanTheReaderLoseOnlyWhatIsReported) {
    SetTimeouts({kForever, kForever, 100, 0, 0});
    std::atomic<bool> stop = false;
    Bytes read;
    std::thread reader([&] {
        static const DWORD kSizes[] = {1, 1000, 5000, 30000};
        for (std::size_t i = 0; !stop.load(); ++i) {
            Bytes got = Read(kSizes[i % std::size(kSizes)]);
            read.insert(read.end(), got.begin(), got.end());
        }
    });
    static const std::size_t kLengths[] = {1, 700, 16384, 65507, 9000, 30000, 3, 40000};
    std::uint32_t number = 0;
    for (int burst = 0; burst < 12; ++burst) {
        for (int i = 0; i < 3; ++i, ++number)
            Send(Datagram(number, kLengths[number % std::size(kLengths)]));
        ASSERT_TRUE(WaitAccounted());
    }
    // The reader stops; what the port took and it did not read is read, then nothing follows.
    stop.store(true);
    reader.join();
    std::uint64_t lost = m_monitor->Sum(MON_RECEIVE_OVERRUN);
    ASSERT_LE(read.size() + lost, m_sentBytes);
    auto left = static_cast<DWORD>(m_sentBytes - lost - read.size());
    ASSERT_LE(left, kRing);
    SetTimeouts(kFullOrLate);
    Bytes rest = left == 0 ? Bytes() : Read(left);
    read.insert(read.end(), rest.begin(), rest.end());
    SetTimeouts(kAtOnce);
    EXPECT_EQ(Read(kRing), Bytes());

    EXPECT_EQ(CheckDatagramHeads(read, m_sent), "");
    EXPECT_EQ(read.size() + lost, m_sentBytes);
    EXPECT_EQ(Statistics().BufferOverrunErrorCount, lost);
    EXPECT_GT(lost, 0u) << "the bursts were meant to overrun the ring";
}

// Data arriving on a port that runs cost the machine's pool no block of their own: a datagram
// or a TCP segment goes from the transport into the ring, or into a read that waits, through
// buffers the socket and the port keep.
class ReceiveCostTest : public FlowTest {
protected:
    std::uint64_t Allocations() { return TheMachine().GetPool().AllocationCount(); }
    // Sends `count` datagrams of `length` bytes and reads them with one read that waits until
    // it is full, started before they are sent (`readFirst`) or after; true when every byte
    // arrived in order.
    bool ReceiveDatagrams(int count, std::size_t length, bool readFirst) {
        Bytes sent;
        Pending read;
        DWORD total = static_cast<DWORD>(count * length);
        if (readFirst)
            StartRead(m_port, read, total);
        for (int i = 0; i < count; ++i) {
            Bytes datagram(length);
            for (std::size_t j = 0; j < length; ++j)
                datagram[j] = FloodByte(sent.size() + j);
            sent.insert(sent.end(), datagram.begin(), datagram.end());
            if (!m_server->SendData(datagram))
                return false;
        }
        if (!readFirst)
            StartRead(m_port, read, total);
        Result result = Finish(m_port, read, 30000);
        return result.status == STATUS_SUCCESS && result.information == total &&
               Bytes(read.buffer.begin(), read.buffer.begin() + total) == sent;
    }

    std::unique_ptr<dsemu::Emulator> m_server;
};

TEST_F(ReceiveCostTest, DatagramsCostNoPoolBlockEach) {
    m_server = StartDeviceServer({.echo = false});
    ASSERT_NE(m_server, nullptr);
    OpenPort({{"TransportProtocol", 0u},
              {"DestinationIp", ParseLoopback(m_server->Configuration().ip)},
              {"RemoteDataPort", static_cast<std::uint32_t>(m_server->Snapshot().dataPort)}});
    ASSERT_EQ(Write("hello").status, STATUS_SUCCESS);
    ASSERT_TRUE(
        m_server->WaitForFrames(dsemu::Channel::DataUdp, dsemu::Direction::Received, 1, 10s));
    SetTimeouts(kUntilFull);
    ASSERT_TRUE(ReceiveDatagrams(8, 50, false));

    constexpr int kDatagrams = 200;
    for (bool readFirst : {false, true}) {
        std::uint64_t before = Allocations();
        ASSERT_TRUE(ReceiveDatagrams(kDatagrams, 50, readFirst)) << readFirst;
        std::uint64_t cost = Allocations() - before;
        EXPECT_LT(cost, std::uint64_t{kDatagrams / 4}) << "read first: " << readFirst;
    }
}

// A TCP flood larger than the ring goes through the port in 4096-byte receives whenever the
// ring has refused bytes; each receive reuses the socket's request.
TEST_F(ReceiveCostTest, ATcpFloodCostsNoPoolBlockPerReceive) {
    constexpr std::uint64_t kWarmUp = 64 << 10;
    constexpr std::uint64_t kTotalBytes = kWarmUp + (1 << 20);
    FloodingPeer peer(kTotalBytes);
    ASSERT_NE(peer.Port(), 0);
    OpenPort({{"TransportProtocol", 1u},
              {"DestinationIp", ParseLoopback(peer.Address())},
              {"RemoteDataPort", static_cast<std::uint32_t>(peer.Port())}});
    ASSERT_EQ(Write("go").status, STATUS_SUCCESS);
    SetTimeouts(kUntilFull);
    std::uint64_t position = 0;
    auto readAndCheck = [&](DWORD length) {
        Bytes got = Read(length);
        ASSERT_EQ(got.size(), length);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], FloodByte(position + i)) << "byte " << position + i;
        position += got.size();
    };
    readAndCheck(kWarmUp);

    std::uint64_t before = Allocations();
    constexpr DWORD kReadLength = 256 << 10;
    while (position < kTotalBytes && !HasFatalFailure())
        readAndCheck(kReadLength);
    std::uint64_t cost = Allocations() - before;
    EXPECT_TRUE(peer.WaitSent(30s)) << peer.Failure();
    // 1 MB is 256 receives of 4096 bytes; the reads themselves cost a few blocks each.
    EXPECT_LT(cost, std::uint64_t{64});
}

} // namespace
} // namespace mirel_e2e
