// The command channels end to end: the real port core against dsemu on loopback, out-of-band
// over UDP and in-band inside a TCP stream.

#include "driver/core/monitor/monitor_record.h"
#include "driver/core/onfly/onfly_control.h"
#include "driver/core/settings/devnode_port_config.h"
#include "tests/transport/transport_fixture.h"

#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace transport_test;
using Texts = std::vector<std::string>;

namespace {

constexpr auto kWait = 10s;

class OutOfBand : public TransportTest {
protected:
    // The device server answers every command. Its replies must come within the reply
    // time-out, so the machine keeps real time: a faster clock would count a reply that a busy
    // machine delays by a few milliseconds as lost, and send the command again.
    double ClockScale() const override { return 1.0; }

    void SetUp() override {
        TransportTest::SetUp();
        m_emulator = StartEmulator({});
        Port().PointAt(*m_emulator);
        Port().Key().SetDword("OnFly", 1);
    }
    void TearDown() override {
        TransportTest::TearDown();
        m_emulator.reset();
    }
    Texts Commands() const { return ReceivedTexts(*m_emulator, dsemu::Channel::Command); }
    bool WaitForCommands(std::uint64_t count) {
        return m_emulator->WaitForFrames(dsemu::Channel::Command, dsemu::Direction::Received, count,
                                         kWait);
    }

    std::unique_ptr<dsemu::Emulator> m_emulator;
};

TEST_F(OutOfBand, AFreshConnectionSynchronisesBeforeTheData) {
    Port().line = SerialLineState{9600, 0, 0, 8, 0, 0, true, true};
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Write({'h', 'e', 'l', 'l', 'o'}));
    ASSERT_TRUE(
        m_emulator->WaitForFrames(dsemu::Channel::DataUdp, dsemu::Direction::Received, 1, kWait));
    EXPECT_EQ(Commands(),
              (Texts{"PG20", "PG40", "PS30", "PS50", "PBR3", "PPR0", "PBB1", "PFC0", "PNB20"}));
    EXPECT_EQ(ReceivedTexts(*m_emulator, dsemu::Channel::DataUdp), Texts{"hello"});
    EXPECT_EQ(Monitor().Count(MON_CONNECTED), 1u);
    EXPECT_EQ(Monitor().Count(MON_COMMAND_DONE), 9u);
    EXPECT_EQ(Port().modemStatus.load(), kModemDcd | kModemDsr | kModemCts);
    // The synchronisation ran before the data left.
    auto frames = m_emulator->Frames();
    auto firstData = std::find_if(frames.begin(), frames.end(), [](const dsemu::Frame& frame) {
        return frame.channel == dsemu::Channel::DataUdp;
    });
    auto lastCommand = std::find_if(frames.rbegin(), frames.rend(), [](const dsemu::Frame& frame) {
        return frame.channel == dsemu::Channel::Command &&
               frame.direction == dsemu::Direction::Received;
    });
    ASSERT_NE(firstData, frames.end());
    EXPECT_LT(lastCommand->time, firstData->time);

    // A later change of the baud rate alone sends only PBR, with the rate's index.
    Port().line.baudRate = 0x20000; // SERIAL_BAUD_115200
    ASSERT_TRUE(Port().Run(
        [](CConnection& connection) { COnFlyControl::SyncAllItem(&connection, nullptr); }));
    ASSERT_TRUE(WaitForCommands(10));
    EXPECT_EQ(Commands().back(), "PBR7");
    EXPECT_EQ(Commands().size(), 10u);
    EXPECT_EQ(m_emulator->Snapshot().baudIndex, 7);
}

TEST_F(OutOfBand, ARateWithoutIndexSendsNothingForIt) {
    Port().line = SerialLineState{14400, 0, 0, 8, 0, 0, false, false};
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Write({'x'}));
    ASSERT_TRUE(WaitForCommands(8));
    EXPECT_EQ(Commands(), (Texts{"PG20", "PG40", "PS31", "PS51", "PPR0", "PBB1", "PFC0", "PNB20"}));
    PortStatus status = 0;
    ASSERT_TRUE(Port().Run([&status](CConnection& connection) {
        auto* control = dynamic_cast<COnFlyControl*>(connection.OnFlyControl());
        status = control->SendOnFlyCommand(*connection.Transport()->GetDestination(),
                                           kCommandBaudRate, BaudRateIndex(14400));
    }));
    EXPECT_EQ(status, static_cast<PortStatus>(0xC000000D));
    EXPECT_EQ(Commands().size(), 8u);
}

struct FailureCase {
    const char* what;
    bool silent; // the device server does not answer at all
    std::uint32_t autoDiscard;
    std::size_t timeouts;
    // The user answers the question with Abort at once; otherwise nobody answers it and it
    // times out, with the same outcome.
    bool userAborts;
};

class CommandFailure : public OutOfBand, public ::testing::WithParamInterface<FailureCase> {
protected:
    // Only the time-outs of a mute server and of an unanswered question are waited out on a
    // fast clock; a refusing server answers, and its reply must not count as a time-out however
    // long a busy machine delays it.
    double ClockScale() const override {
        return GetParam().silent || (GetParam().autoDiscard == 0 && !GetParam().userAborts)
                   ? 100.0
                   : 1.0;
    }
};

TEST_P(CommandFailure, LeadsToTheQuestionAndThenToCommandsOff) {
    const FailureCase& c = GetParam();
    dsemu::Knobs knobs;
    if (c.silent)
        knobs.mute = true;
    else
        knobs.replyLetter = 'C';
    m_emulator->SetKnobs(knobs);
    Port().Key().SetDword("AutoDiscard", c.autoDiscard);
    if (c.userAborts)
        Monitor().Answer({kAnswerAbort});
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Write({'x'}));
    ASSERT_TRUE(Monitor().WaitFor(MON_COMMANDS_OFF, 1, kWait));
    // The first command failed; commands are off, so the group stopped there.
    EXPECT_EQ(Commands(), Texts(c.timeouts == 0 ? 1 : 3, "PG20"));
    EXPECT_EQ(Monitor().Count(MON_COMMAND_TIMEOUT), c.timeouts);
    auto failed = Monitor().Payloads(MON_COMMAND_FAILED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(ReadLittleEndian32(failed[0], 8), c.silent ? 0x102u : 0xC000000Du);
    EXPECT_EQ(Monitor().Asked(), c.autoDiscard == 0 ? std::vector<std::uint32_t>{ASK_COMMAND_FAILED}
                                                    : std::vector<std::uint32_t>{});
    EXPECT_EQ(Port().Settings().EffectiveOnFly(), 0u);
    // The data still went out.
    EXPECT_TRUE(
        m_emulator->WaitForFrames(dsemu::Channel::DataUdp, dsemu::Direction::Received, 1, kWait));
}

INSTANTIATE_TEST_SUITE_P(OnFly, CommandFailure,
                         ::testing::Values(FailureCase{"refused", false, 1, 0, false},
                                           FailureCase{"refused_asked", false, 0, 0, true},
                                           FailureCase{"silent", true, 1, 3, false},
                                           FailureCase{"silent_asked", true, 0, 3, false}),
                         portcore_test::CaseName());

TEST_F(OutOfBand, APinReportSetsTheModemStatus) {
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Write({'x'}));
    ASSERT_TRUE(Monitor().WaitFor(MON_COMMAND_DONE, 9, kWait));
    m_emulator->SetPin(2, 1); // DSR inactive: "J4"
    ASSERT_TRUE(Monitor().WaitFor(MON_PIN_REPORT, 1, kWait));
    EXPECT_EQ(ReadLittleEndian32(Monitor().Payloads(MON_PIN_REPORT)[0], 0), 4u | (~20u << 16));
    EXPECT_EQ(Port().modemStatus.load(), kModemDcd | kModemCts);
}

// A device server that answers nothing: the commands end by their time-outs, which a fast
// clock shortens.
class MuteDeviceServer : public OutOfBand {
protected:
    double ClockScale() const override { return 100.0; }
};

TEST_F(MuteDeviceServer, RepliesFromAnyOtherAddressAreIgnored) {
    // A stranger answers every command at once from its own command port; the device server
    // is mute, so only the stranger's replies could complete the commands.
    dsemu::Knobs knobs;
    knobs.mute = true;
    m_emulator->SetKnobs(knobs);
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Write({'x'}));
    ASSERT_TRUE(WaitForCommands(1));
    // The stranger "answers": a datagram "A0" from its own port 65535 to the port's command
    // socket, whose address the device server saw.
    std::string peer =
        m_emulator->Frames(dsemu::Channel::Command, dsemu::Direction::Received).front().peer;
    std::uint16_t commandSocketPort =
        static_cast<std::uint16_t>(std::stoi(peer.substr(peer.find(':') + 1)));
    auto socket = vsp::net::Socket::Open(vsp::net::Kind::Udp, vsp::net::Blocking::Yes);
    vsp::net::Policy policy;
    ASSERT_EQ(socket.Bind(policy, {ParseIp(UniqueLoopback()), 65535}), 0);
    const char reply[] = "A0";
    socket.SendTo(policy, reply, 2, {vsp::net::kLoopbackAddress, commandSocketPort});
    ASSERT_TRUE(Monitor().WaitFor(MON_COMMAND_FAILED, 1, kWait));
    EXPECT_EQ(Monitor().Count(MON_COMMAND_DONE), 0u);
}

class Inband : public TransportTest {
protected:
    // As out of band: the replies must come within the reply time-out on the machine's clock.
    double ClockScale() const override { return 1.0; }

    void SetUp() override {
        TransportTest::SetUp();
        dsemu::Config config;
        config.transport = dsemu::Transport::Tcp;
        config.inband = true;
        m_emulator = StartEmulator(config);
        Port().PointAt(*m_emulator);
        Port().Key().SetDword("OnFly", 2);
        Port().Key().SetDword("TransportProtocol", 1);
    }
    void TearDown() override {
        TransportTest::TearDown();
        m_emulator.reset();
    }

    std::unique_ptr<dsemu::Emulator> m_emulator;
};

TEST_F(Inband, TheSynchronisationRunsInsideTheStreamAndDataAreEscaped) {
    Port().line = SerialLineState{9600, 0, 0, 8, 0, 0, true, true};
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Write({0x41, 0xFF, 0x42}));
    ASSERT_TRUE(m_emulator->WaitUntil(
        [&] {
            Bytes stream = ReceivedBytes(*m_emulator, dsemu::Channel::DataTcp);
            return stream.size() >= 4 &&
                   Bytes(stream.end() - 4, stream.end()) == Bytes{0x41, 0xFF, 0xFF, 0x42};
        },
        kWait));
    Bytes expected;
    for (const char* command :
         {"PG20", "PG40", "PS30", "PS50", "PBR3", "PPR0", "PBB1", "PFC0", "PNB20"}) {
        expected.insert(expected.end(), {0xFF, 0x02});
        expected.insert(expected.end(), command, command + std::strlen(command));
        expected.push_back(0x0D);
    }
    expected.insert(expected.end(), {0x41, 0xFF, 0xFF, 0x42});
    EXPECT_EQ(ReceivedBytes(*m_emulator, dsemu::Channel::DataTcp), expected);
    EXPECT_EQ(Monitor().Count(MON_COMMAND_DONE), 9u);

    // Data from the device server arrive unescaped, replies split off.
    ASSERT_TRUE(m_emulator->SendData({0x41, 0xFF, 0x42, 0x43}));
    ASSERT_TRUE(Port().WaitForReceived(4, kWait));
    EXPECT_EQ(Port().Received(), (Bytes{0x41, 0xFF, 0x42, 0x43}));

    // An in-band setting request waits for its reply.
    Port().line.baudRate = 0x4000; // SERIAL_BAUD_38400
    PortStatus status = -1;
    ASSERT_TRUE(Port().Run([&status](CConnection& connection) {
        status = connection.OnFlyControl()->SendInbandCommand(kIoctlSerialSetBaudRate);
    }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_emulator->Snapshot().baudIndex, 5);
    EXPECT_EQ(Monitor().Count(MON_COMMAND_DONE), 10u);
}

} // namespace
