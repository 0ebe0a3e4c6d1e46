// The network session around a job: MAC-to-IP mapping, selection by broadcast, the status
// query with its callback, login at the start and logout (or reboot) when the exchange closes.

#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_tuning.h"
#include "platform/win32/winsock.h"
#include "tests/exchange/exchange_fixture.h"

#include <gtest/gtest.h>

namespace exchange_test {
namespace {

// Builds an emulator configuration whose three numbered settings are shifted by offset, so two
// emulators running side by side answer with different values: offset 0 gives the 100, 101, 102
// the tests expect, and offset 500 gives 600, 601, 602.
dsemu::Config NumbersAt(const char* mac, int offset) {
    dsemu::Config config;
    config.mac = mac;
    config.settings = NumberSettings(3);
    // Each value is parsed as an integer, the offset is added and the sum is written back as text,
    // so every setting must hold a number or std::stoi throws.
    for (auto& [name, value] : config.settings)
        value = std::to_string(std::stoi(value) + offset);
    return config;
}

// Both emulators run at once and differ only in their MAC and their numbers, and the entry's IP is
// wrong. The exchange can reach the target only by mapping the MAC from the entry's status to the
// address that answers for it.
TEST_F(ExchangeTest, MacToIpMappingFindsTheTargetAndGoesOnAtItsIp) {
    auto other = StartEmulator(NumbersAt("0.1.2.3.4.9", 500));
    auto target = StartEmulator(NumbersAt("0.1.2.3.4.5", 0));
    DSListEntry entry = EntryFor(*target, kAccessUdp);
    entry.ip = HostOrder("127.255.255.1"); // stale: the mapping finds the real one
    entry.mapping = TRUE;
    ASSERT_TRUE(entry.status.Parse("0.1.2.3.4.5/1001"));
    CDSNetworkExchange exchange(FALSE, &entry, 0);
    CNumbersJob job(3);

    ASSERT_TRUE(exchange.Exchange(&job));

    // Values of 100 to 102 show the job read the target, because the other emulator would have
    // returned 600 to 602.
    EXPECT_EQ(job.Values(), (std::vector<int>{100, 101, 102}));
    // After the mapping, the exchange reports the target's real IP and its command port instead of
    // the stale address held in the entry.
    EXPECT_EQ(exchange.GetTargetIp(), HostOrder(target->Configuration().ip));
    EXPECT_EQ(exchange.GetTargetPort(), dsemu::kCommandPort);
    std::vector<std::string> requests = Requests(*target);
    ASSERT_FALSE(requests.empty());
    // The first request the target sees is the status query in its sequenced form, with "X"
    // followed by "|".
    EXPECT_EQ(requests[0].rfind("X|", 0), 0u) << requests[0];
    // The other emulator never receives a request starting with "G", so no job traffic strayed to
    // it.
    EXPECT_EQ(CountStartingWith(Requests(*other), "G"), 0);
}

// The entry claims only a broadcast answer, and its status carries flags and empty names. The
// exchange must therefore find the device server by broadcast and pick it out by MAC.
TEST_F(ExchangeTest, ADeviceServerFoundOnlyByBroadcastIsSelectedByItsMac) {
    auto other = StartEmulator(NumbersAt("0.1.2.3.4.9", 500));
    auto target = StartEmulator(NumbersAt("0.1.2.3.4.5", 0));
    DSListEntry entry = EntryFor(*target, kAccessUdp);
    entry.respstatus = kRespBroadcast;
    ASSERT_TRUE(entry.status.Parse("0.1.2.3.4.5/1001/N**M*/**//"));
    CDSNetworkExchange exchange(FALSE, &entry, 0);
    // The batch size and the broadcast flag are already set by the constructor, before any
    // exchange has run.
    EXPECT_EQ(exchange.GetBatchSize(), 4);
    EXPECT_NE(exchange.GetFlags() & kDSBroadcast, 0u);
    CNumbersJob job(3);

    ASSERT_TRUE(exchange.Exchange(&job));

    EXPECT_EQ(job.Values(), (std::vector<int>{100, 101, 102}));
    std::vector<std::string> requests = Requests(*target);
    ASSERT_FALSE(requests.empty());
    // Every request to the target must name its MAC, so the first one starts with "W", the MAC and
    // the separator.
    EXPECT_EQ(requests[0].rfind("W0.1.2.3.4.5|", 0), 0u) << requests[0];
}

// Collects what the status callback delivers: how many times it ran and the last status it was
// given.
struct StatusSeen {
    int calls = 0;
    DSStatus status;
};

// Matches the signature SetStatusCallback takes, and data comes back as the StatusSeen pointer
// registered with it.
void RecordStatus(CDSNetworkExchange* exchange, DSStatus* status, void* data) {
    auto* seen = static_cast<StatusSeen*>(data);
    seen->calls++;
    seen->status = *status;
}

// The emulator needs the password and the exchange is asked to log in. The inner block ends the
// exchange's lifetime, so its close (the logout) has run before the checks that follow it.
TEST_F(ExchangeTest, OpenQueriesTheStatusLogsInAndCloseLogsOut) {
    dsemu::Config config;
    config.password = "pw";
    config.settings = NumberSettings(1);
    auto emulator = StartEmulator(config);
    DSListEntry entry = EntryFor(*emulator, kAccessUdp);
    int notified = 0;
    StatusSeen seen;
    {
        CDSNetworkExchange exchange(FALSE, &entry, kDSLogin);
        exchange.SetPassword("pw");
        exchange.SetStatusCallback(RecordStatus, &seen);
        // The notify procedure only counts its calls through the int passed as data.
        exchange.SetNotifyProc([](void* data) { ++*static_cast<int*>(data); }, &notified);
        CNumbersJob job(1);
        ASSERT_TRUE(exchange.Exchange(&job));
        EXPECT_EQ(job.Values()[0], 100);
        EXPECT_TRUE(exchange.IsLoggedIn());
        // Against current firmware the open leaves the session asynchronous.
        EXPECT_NE(exchange.GetFlags() & kDSAsync, 0u);
    }
    // The status callback ran exactly once for the whole session, and its status had extstatus 1.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.status.extstatus, 1);
    // The open writes back into the caller's entry: the MAC taken from the status and the bit
    // saying the device server answered at its IP.
    EXPECT_STREQ(entry.GetMacText(), emulator->Configuration().mac.c_str());
    EXPECT_NE(entry.respstatus & kRespAnsweredAtIp, 0);
    EXPECT_EQ(entry.status.flags[kFlagSession], '*'); // logged out again
    EXPECT_GE(notified, 2);
    std::vector<std::string> requests = Requests(*emulator);
    ASSERT_GE(requests.size(), 4u);
    // The log shows the session's order: the bare status query "X", then a login "L" carrying the
    // password, the job's requests, and a final logout "O".
    EXPECT_EQ(requests[0], "X");
    EXPECT_EQ(requests[1].rfind("Lpw", 0), 0u);
    EXPECT_EQ(requests.back(), "O");
    EXPECT_FALSE(emulator->Snapshot().loggedIn);
}

// Firmware V2.21 triggers the synchronous fallback, and at close the session reboots the device
// server instead of logging out.
TEST_F(ExchangeTest, OldFirmwareTurnsTheSessionSynchronousAndRebootsAtClose) {
    dsemu::Config config;
    config.firmware = "V2.21";
    config.settings = NumberSettings(2);
    auto emulator = StartEmulator(config);
    DSListEntry entry = EntryFor(*emulator, kAccessUdp);
    StatusSeen seen;
    {
        CDSNetworkExchange exchange(FALSE, &entry, kDSLogin);
        exchange.SetStatusCallback(RecordStatus, &seen);
        CNumbersJob job(2);
        ASSERT_TRUE(exchange.Exchange(&job));
        EXPECT_EQ(job.Values(), (std::vector<int>{100, 101}));
        EXPECT_EQ(exchange.GetFlags() & kDSAsync, 0u);
        EXPECT_NE(exchange.GetFlags() & kDSSyncFallback, 0u);
    }
    // The old firmware's status has no extended part, so extstatus stays 0.
    EXPECT_EQ(seen.status.extstatus, 0);
    std::vector<std::string> requests = Requests(*emulator);
    // No sequences after the status query, and a reboot instead of a logout.
    for (std::size_t index = 1; index < requests.size(); ++index)
        EXPECT_EQ(requests[index].find('|'), std::string::npos) << requests[index];
    // The reboot request "E" replaces the logout "O" as the last request.
    EXPECT_EQ(requests.back(), "E");
}

// Binding to port 0 lets the system choose a free port, and getsockname reads back which one it
// chose. That port becomes the configured broadcast port while the socket still holds it.
TEST_F(ExchangeTest, ATakenBroadcastPortFallsBackToAnyPortAndSaysSo) {
    dsemu::Config config;
    config.settings = NumberSettings(1);
    auto emulator = StartEmulator(config);
    // Another program holds the broadcast port.
    SOCKET holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    int length = sizeof any;
    getsockname(holder, reinterpret_cast<sockaddr*>(&any), &length);
    ScoutelSettings().Values().broadcastPort = ntohs(any.sin_port);
    CDSNetworkExchange exchange(FALSE, HostOrder(emulator->Configuration().ip), 0,
                                dsemu::kCommandPort);
    // The constructor already notices that the port is taken.
    EXPECT_TRUE(exchange.IsBroadcastPortBusy());
    CNumbersJob job(1);

    // The exchange still succeeds, on another port, against a device server addressed directly by
    // IP.
    ASSERT_TRUE(exchange.Exchange(&job));

    EXPECT_EQ(job.Values()[0], 100);
    // The holder is closed only after the exchange, so the port stays busy for the whole session.
    closesocket(holder);
}

} // namespace
} // namespace exchange_test
