// The main road on Windows 98: an application opens COM9, sets 9600 8N1 and sends bytes that
// the device server echoes, over UDP and TCP with out-of-band commands and over TCP in-band.
// The device server sees the same session the Windows 2000/XP driver gives it.

#include "platform/vmm/vmm.h"
#include "tests/mirel9x/port9x_fixture.h"
#include "tests/support/device_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace mirel9x_test {
namespace {

using vsp::test::CheckSession;
using vsp::test::ReceivedData;
using vsp::test::ReceivedEvents;
using vsp::test::StartDeviceServer;

using namespace std::chrono_literals;

// Twelve transmit rings and more.
constexpr std::size_t kVxdLongWrite = 12 * 4096 + 1000;

struct RoadCase {
    std::string name;
    dsemu::Transport transport;
    bool inband;
    friend void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.name; }
};

class MainRoad : public Port9xTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(MainRoad, TheApplicationsBytesAndSettingsReachTheDeviceServerAndComeBack) {
    const RoadCase& c = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = c.transport, .inband = c.inband});
    ASSERT_NE(server, nullptr);
    std::string instance = MakePort("COM9", ServerSettings(*server));

    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(LastError(instance), 0u);
    ASSERT_TRUE(ApplyLine(port));
    EXPECT_EQ(Echo(port, "hello"), "hello");
    EXPECT_TRUE(CloseHandle(port));
    EXPECT_EQ(CheckSession(ReceivedEvents(*server), "hello", {"PBR3", "PPR0", "PBB1"}), "");
}

// What the application writes in one long write reaches the device server whole and in order:
// many times the transmit ring, through the send gate, with every byte value (the in-band form
// escapes some of them).
TEST_P(MainRoad, EveryByteOfALongWriteReachesTheDeviceServerInOrder) {
    const RoadCase& c = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = c.transport, .inband = c.inband, .echo = false});
    ASSERT_NE(server, nullptr);
    MakePort("COM9", ServerSettings(*server));
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(ApplyLine(port));

    std::string text(kVxdLongWrite, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    EXPECT_EQ(written, text.size());
    EXPECT_TRUE(
        server->WaitUntil([&] { return ReceivedData(*server).size() >= text.size(); }, 20s));
    std::string received = ReceivedData(*server);
    EXPECT_TRUE(received == text) << received.size() << " bytes arrived";
    EXPECT_TRUE(CloseHandle(port));
}

// A busy system may let the application open, write and close before application time comes
// to start the port's worker: the close waits for the start, and the worker sends the bytes.
TEST_P(MainRoad, BytesWrittenBeforeTheWorkerStartsLeaveAtTheClose) {
    const RoadCase& c = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = c.transport, .inband = c.inband, .echo = false});
    ASSERT_NE(server, nullptr);
    MakePort("COM9", ServerSettings(*server));
    vsp::vmm::Vmm::Get().HoldAppyTime(true);
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    const std::string text = "0123456789";
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    EXPECT_EQ(written, text.size());
    std::future<BOOL> closed = std::async(std::launch::async, [port] { return CloseHandle(port); });
    // The close waits for the worker rather than cancelling its start.
    EXPECT_EQ(closed.wait_for(300ms), std::future_status::timeout);
    vsp::vmm::Vmm::Get().HoldAppyTime(false);
    ASSERT_EQ(closed.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(closed.get());
    EXPECT_TRUE(
        server->WaitUntil([&] { return ReceivedData(*server).size() >= text.size(); }, 10s));
    EXPECT_EQ(ReceivedData(*server), text);
}

INSTANTIATE_TEST_SUITE_P(Transports, MainRoad,
                         ::testing::Values(RoadCase{"UdpOutOfBand", dsemu::Transport::Udp, false},
                                           RoadCase{"TcpOutOfBand", dsemu::Transport::Tcp, false},
                                           RoadCase{"TcpInBand", dsemu::Transport::Tcp, true}),
                         [](const ::testing::TestParamInfo<RoadCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace mirel9x_test
