// A session's records stay in the session: the record of the bytes an application read is
// posted before the application can read them, so it comes before the port's close and never
// in the next session, however the threads are scheduled.

#include "driver/core/monitor/monitor_record.h"
#include "tests/mirel_e2e/monitored_port.h"
#include "tests/support/device_server.h"
#include "tests/support/serial_session.h"

#include <gtest/gtest.h>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
using namespace std::chrono_literals;

constexpr int kSessions = 20;

// What each session showed, one letter per record of it: O opened, R data received, C closed.
std::string SessionLetters(const std::vector<std::uint32_t>& kinds) {
    std::string letters;
    for (std::uint32_t kind : kinds) {
        if (kind == MON_PORT_OPENED)
            letters += 'O';
        else if (kind == MON_DATA_RECEIVED)
            letters += 'R';
        else if (kind == MON_PORT_CLOSED)
            letters += 'C';
    }
    return letters;
}

class SessionRecords : public MonitoredPortTest {};

TEST_F(SessionRecords, TheBytesReadInASessionAreRecordedInIt) {
    std::unique_ptr<dsemu::Emulator> server = StartDeviceServer();
    ASSERT_NE(server, nullptr);
    auto number = [](const std::string& text) {
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
    };
    SetValues({{"DestinationIp", number(DestinationIpValue(*server))},
               {"RemoteDataPort", number(DataPortValue(*server))},
               {"OnFly", 0u},
               {"RXTXLogging", 1u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    std::string expected;
    for (int session = 0; session < kSessions; ++session) {
        HANDLE port = Open("COM9", false);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetWordLength(port, 8));
        // Closed as soon as the bytes are read: nothing else orders the record.
        ASSERT_EQ(EchoThrough(port, "hello"), "hello");
        EXPECT_TRUE(CloseHandle(port));
        expected += "ORC";
    }
    m_monitor->WaitUntil(
        [&] { return SessionLetters(m_monitor->Kinds()).size() >= expected.size(); }, 20s);
    EXPECT_EQ(SessionLetters(m_monitor->Kinds()), expected);
}

} // namespace
} // namespace mirel_e2e
