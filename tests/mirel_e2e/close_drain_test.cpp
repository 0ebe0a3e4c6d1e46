// What the application wrote goes out before its close returns, as on a serial port, and a
// request's serial time-outs hold whatever the port's worker is busy with: the port driver with
// its own network transports in this test's machine, against device servers (dsemu) that take
// their time, that take nothing, or that are gone. Times are read on the machine's clock, which
// keeps real time here.

#include "driver/core/monitor/monitor_record.h"
#include "driver/core/worker/close_deadline.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/io_manager.h"
#include "tests/mirel/port_fixture.h"
#include "tests/mirel_e2e/monitor_reader.h"
#include "tests/mirel_e2e/monitored_port.h"
#include "tests/support/device_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
using namespace std::chrono_literals;

std::uint32_t Number(const std::string& text) {
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
}

class CloseDrainTest : public MonitoredPortTest {
protected:
    // Starts the port pointed at `server` with `values` over the defaults and opens it.
    void OpenPort(const dsemu::Emulator& server,
                  const std::map<std::string, mirel_test::KeyValue>& values) {
        SetValues({{"DestinationIp", Number(DestinationIpValue(server))},
                   {"RemoteDataPort", Number(DataPortValue(server))},
                   {"TransportProtocol",
                    server.Configuration().transport == dsemu::Transport::Tcp ? 1u : 0u}});
        SetValues(values);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        m_port = Open("COM9");
        ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
    }
    // Starts a write and leaves it under way.
    void StartWrite(Pending& write, const std::string& text) {
        write.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WriteFile(m_port, text.data(), static_cast<DWORD>(text.size()), nullptr, &write.overlapped);
    }
    // Closes the port; how long the close took on the machine's clock, in milliseconds.
    std::int64_t CloseTimed() {
        std::int64_t start = NowMilliseconds();
        CloseHandle(m_port);
        m_port = INVALID_HANDLE_VALUE;
        return NowMilliseconds() - start;
    }
    std::int64_t NowMilliseconds() { return TheMachine().GetClock().Now() / 10000; }
    // The close's report: {bytes not sent, bytes on a connection reset unconfirmed}, summed.
    std::pair<std::uint64_t, std::uint64_t> Undelivered() {
        std::pair<std::uint64_t, std::uint64_t> sum;
        for (const auto& payload : m_monitor->Payloads(MON_DATA_NOT_DELIVERED)) {
            sum.first += ReadLittleEndian32(payload, 0);
            sum.second += ReadLittleEndian32(payload, 4);
        }
        return sum;
    }
};

struct WriteCloseCase {
    std::string name;
    dsemu::Transport transport;
    bool immediate; // SendImmediatly; else the bytes wait in a packet of 255 without a delay
    friend void PrintTo(const WriteCloseCase& c, std::ostream* out) { *out << c.name; }
};

class DriverWriteThenClose : public CloseDrainTest,
                             public ::testing::WithParamInterface<WriteCloseCase> {};

// The application writes and closes at once. A packet waiting to be filled, and a TCP
// connection the device server still reads from, all go out before the close returns.
TEST_P(DriverWriteThenClose, EveryByteReachesTheDeviceServer) {
    const WriteCloseCase& c = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = c.transport, .echo = false});
    ASSERT_NE(server, nullptr);
    OpenPort(*server, {{"SendImmediatly", c.immediate ? 1u : 0u}, {"UseMaxDelay", 0u}});
    const std::string text = "written just before the close";
    Pending write;
    StartWrite(write, text);
    EXPECT_EQ(Finish(m_port, write).status, STATUS_SUCCESS);
    CloseTimed();
    dsemu::Channel channel =
        c.transport == dsemu::Transport::Tcp ? dsemu::Channel::DataTcp : dsemu::Channel::DataUdp;
    EXPECT_TRUE(server->WaitForBytes(channel, dsemu::Direction::Received, text.size(), 10s));
    EXPECT_EQ(ReceivedData(*server), text);
    EXPECT_TRUE(m_monitor->Payloads(MON_DATA_NOT_DELIVERED).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Transports, DriverWriteThenClose,
    ::testing::Values(WriteCloseCase{"UdpImmediate", dsemu::Transport::Udp, true},
                      WriteCloseCase{"UdpPacketised", dsemu::Transport::Udp, false},
                      WriteCloseCase{"TcpImmediate", dsemu::Transport::Tcp, true},
                      WriteCloseCase{"TcpPacketised", dsemu::Transport::Tcp, false}),
    [](const ::testing::TestParamInfo<WriteCloseCase>& info) { return info.param.name; });

// The device server is gone: the connection is refused, the written bytes cannot leave, and the
// close says how many.
TEST_F(CloseDrainTest, BytesForADeviceServerThatIsGoneAreReportedAtTheClose) {
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = dsemu::Transport::Tcp, .echo = false});
    ASSERT_NE(server, nullptr);
    OpenPort(*server, {{"OnFly", 0u}, {"ConnectMode", 1u}});
    server->Stop();
    Pending write;
    StartWrite(write, "hello");
    EXPECT_EQ(Finish(m_port, write).status, STATUS_SUCCESS);
    EXPECT_LE(CloseTimed(), static_cast<std::int64_t>(kCloseDrainTime) + 1000);
    ASSERT_TRUE(m_monitor->WaitUntil(
        [&] { return !m_monitor->Payloads(MON_DATA_NOT_DELIVERED).empty(); }, 10s));
    EXPECT_EQ(Undelivered(), std::make_pair(std::uint64_t{5}, std::uint64_t{0}));
    // The system's log has it too, the counts in the entry's dump data.
    bool logged = false;
    for (const vsp::EventLogEntry& entry : TheMachine().Io().EventLog())
        logged =
            logged ||
            (entry.strings == std::vector<std::u16string>{u"COM9: data not delivered at close"} &&
             entry.dumpData ==
                 std::vector<UCHAR>{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(logged);
}

class WriteTimeOut : public CloseDrainTest, public ::testing::WithParamInterface<bool> {};

// The device server answers every command two seconds late, within the reply time: the
// synchronisation that the first write sets off takes eighteen seconds. The write's total
// time-out still ends it when its time is up, on an overlapped handle and on a synchronous one,
// and the close that follows waits for the command in flight no longer than its bound.
TEST_P(WriteTimeOut, HoldsWhileCommandsWaitForLateReplies) {
    bool overlapped = GetParam();
    std::unique_ptr<dsemu::Emulator> server = StartDeviceServer({.echo = false});
    ASSERT_NE(server, nullptr);
    dsemu::Knobs knobs = server->GetKnobs();
    knobs.replyDelay = 2000ms;
    server->SetKnobs(knobs);
    SetValues({{"DestinationIp", Number(DestinationIpValue(*server))},
               {"RemoteDataPort", Number(DataPortValue(*server))},
               {"OnFly", 1u},
               {"ConnectMode", 1u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    m_port = Open("COM9", overlapped);
    ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
    constexpr DWORD kTotal = 2000;
    COMMTIMEOUTS timeouts{0, 0, 0, 0, kTotal};
    ASSERT_TRUE(SetCommTimeouts(m_port, &timeouts));

    std::int64_t start = NowMilliseconds();
    DWORD written = 99;
    if (overlapped) {
        Pending write;
        StartWrite(write, "late");
        Result result = Finish(m_port, write, 20000);
        EXPECT_EQ(result.status, STATUS_TIMEOUT);
        written = static_cast<DWORD>(result.information);
    } else {
        EXPECT_TRUE(WriteFile(m_port, "late", 4, &written, nullptr));
    }
    std::int64_t took = NowMilliseconds() - start;
    EXPECT_EQ(written, 0u);
    EXPECT_GE(took, kTotal);
    EXPECT_LE(took, kTotal + kTotal / 10);

    EXPECT_LE(CloseTimed(), static_cast<std::int64_t>(kCloseDrainTime) + 1000);
    EXPECT_EQ(ReceivedData(*server), "");
}

INSTANTIATE_TEST_SUITE_P(Handles, WriteTimeOut, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Overlapped" : "Synchronous";
                         });

} // namespace
} // namespace mirel_e2e
