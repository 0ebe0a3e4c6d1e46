// Replies that come late, twice or out of order, from dsemu on loopback: a reply completes only
// the command it answers; the others are dropped and noted in the monitor.

#include "driver/core/monitor/monitor_record.h"
#include "driver/core/onfly/onfly_control.h"
#include "tests/transport/transport_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace transport_test;

namespace {

constexpr auto kWait = 20s;
constexpr PortStatus kInvalidParameter = static_cast<PortStatus>(0xC000000D);

// A dropped reply as its record tells it.
struct Dropped {
    std::uint32_t reason;
    std::uint32_t command;
    std::uint32_t value;
    std::string reply;
    bool operator==(const Dropped&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Dropped& d) {
        return out << "{" << d.reason << ", " << d.command << ", " << d.value << ", " << d.reply
                   << "}";
    }
};

class ReplyMatch : public TransportTest {
protected:
    // The reply time-out is 3000 ms of machine time; replies held back come as soon as the next
    // request arrives, well inside one time-out even on a busy machine.
    double ClockScale() const override { return 5.0; }

    void SetUp() override {
        TransportTest::SetUp();
        m_emulator = StartEmulator({});
        Port().PointAt(*m_emulator);
        Port().Key().SetDword("OnFly", 1);
        // Failures are asked about; the monitor ignores them, so commands stay on.
        Port().Key().SetDword("AutoDiscard", 0);
    }
    void TearDown() override {
        TransportTest::TearDown();
        m_emulator.reset();
    }
    void SetKnobs(const std::function<void(dsemu::Knobs&)>& change) {
        dsemu::Knobs knobs;
        change(knobs);
        m_emulator->SetKnobs(knobs);
    }
    // Sends the commands one after the other on the port's worker, as SyncAll does; their
    // results.
    std::vector<PortStatus>
    SendCommands(const std::vector<std::pair<std::uint32_t, std::int32_t>>& commands) {
        std::vector<PortStatus> results;
        EXPECT_TRUE(Port().Run([&](CConnection& connection) {
            auto* control = dynamic_cast<COnFlyControl*>(connection.OnFlyControl());
            CDestinationInfo* destination = connection.Transport()->GetDestination();
            for (auto [command, value] : commands)
                results.push_back(control->SendOnFlyCommand(*destination, command, value));
        }));
        return results;
    }
    // The command numbers of the records of `kind`, in order.
    std::vector<std::uint32_t> CommandsOf(std::uint32_t kind) {
        std::vector<std::uint32_t> commands;
        for (const Bytes& payload : Monitor().Payloads(kind))
            commands.push_back(ReadLittleEndian32(payload, 0));
        return commands;
    }
    std::vector<Dropped> DroppedReplies() {
        std::vector<Dropped> dropped;
        for (const Bytes& payload : Monitor().Payloads(MON_REPLY_DROPPED))
            dropped.push_back({ReadLittleEndian32(payload, 0), ReadLittleEndian32(payload, 4),
                               ReadLittleEndian32(payload, 8),
                               std::string(payload.begin() + 12, payload.end())});
        return dropped;
    }

    std::unique_ptr<dsemu::Emulator> m_emulator;
};

// Every reply comes one request late, and the device refuses the baud rate. The refusal of the
// first try reaches the baud-rate command (its second try waits); the refusal of the second try
// comes while the parity command waits, and is dropped: the parity command gets its own "A0".
TEST_F(ReplyMatch, ALateRefusalFailsOnlyItsOwnCommand) {
    SetKnobs([](dsemu::Knobs& knobs) {
        knobs.replyLag = 1;
        knobs.replyLetterFor["PBR"] = 'C';
    });
    Monitor().Answer({kAnswerIgnore});
    ASSERT_TRUE(Port().Start());
    std::vector<PortStatus> results = SendCommands({{kCommandBaudRate, 3}, {kCommandParity, 0}});
    EXPECT_EQ(results, (std::vector<PortStatus>{0, 0})); // the failure was ignored
    EXPECT_EQ(CommandsOf(MON_COMMAND_FAILED), std::vector<std::uint32_t>{kCommandBaudRate});
    auto failed = Monitor().Payloads(MON_COMMAND_FAILED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(static_cast<PortStatus>(ReadLittleEndian32(failed[0], 8)), kInvalidParameter);
    EXPECT_EQ(CommandsOf(MON_COMMAND_DONE), std::vector<std::uint32_t>{kCommandParity});
    EXPECT_EQ(Monitor().Asked(), std::vector<std::uint32_t>{ASK_COMMAND_FAILED});
    EXPECT_EQ(DroppedReplies(), (std::vector<Dropped>{{kReplyLate, kCommandBaudRate, 3, "C3"}}));
    EXPECT_EQ(Port().Settings().EffectiveOnFly(), 1u);
}

// Replies come in swapped pairs: each command's first try goes unanswered until its second
// try's reply has come. Each command completes with a reply of its own; the other is dropped as
// late, never taken by the command after it.
TEST_F(ReplyMatch, RepliesOutOfOrderCompleteTheirOwnCommands) {
    SetKnobs([](dsemu::Knobs& knobs) { knobs.swapReplies = true; });
    ASSERT_TRUE(Port().Start());
    std::vector<PortStatus> results =
        SendCommands({{kCommandBaudRate, 3}, {kCommandParity, 0}, {kCommandDataBits, 1}});
    EXPECT_EQ(results, (std::vector<PortStatus>{0, 0, 0}));
    EXPECT_EQ(CommandsOf(MON_COMMAND_DONE),
              (std::vector<std::uint32_t>{kCommandBaudRate, kCommandParity, kCommandDataBits}));
    EXPECT_TRUE(Monitor().Payloads(MON_COMMAND_FAILED).empty());
    ASSERT_TRUE(Monitor().WaitFor(MON_REPLY_DROPPED, 3, kWait));
    EXPECT_EQ(DroppedReplies(), (std::vector<Dropped>{{kReplyLate, kCommandBaudRate, 3, "A3"},
                                                      {kReplyLate, kCommandParity, 0, "A0"},
                                                      {kReplyLate, kCommandDataBits, 1, "A1"}}));
}

// Every reply comes twice during a full synchronisation. Each command completes once and no
// command fails; every second copy is dropped, so as many replies are dropped as commands
// completed.
TEST_F(ReplyMatch, RepliesThatComeTwiceCompleteOneCommandEach) {
    SetKnobs([](dsemu::Knobs& knobs) { knobs.duplicateReplies = 1; });
    Port().line = SerialLineState{9600, 0, 0, 8, 0, 0, true, true};
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Write({'x'}));
    ASSERT_TRUE(Monitor().WaitFor(MON_COMMAND_DONE, 9, kWait));
    ASSERT_TRUE(Monitor().WaitFor(MON_REPLY_DROPPED, 9, kWait));
    EXPECT_TRUE(Monitor().Payloads(MON_COMMAND_FAILED).empty());
    EXPECT_TRUE(Monitor().Payloads(MON_COMMAND_TIMEOUT).empty());
    EXPECT_EQ(Monitor().Count(MON_COMMAND_DONE), 9u);
    EXPECT_EQ(Port().modemStatus.load(), kModemDcd | kModemDsr | kModemCts);
    EXPECT_EQ(m_emulator->Snapshot().baudIndex, 3);
}

} // namespace

namespace {

// The device servers the protocol allows word their replies in one of three ways; each channel
// carries them.
struct FormCase {
    std::string name;
    dsemu::ReplyForm form;
    bool inband;
    friend void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }
};

// The command numbers of the records of `kind`, in order.
std::vector<std::uint32_t> CommandsOf(MonitorLog& monitor, std::uint32_t kind) {
    std::vector<std::uint32_t> commands;
    for (const Bytes& payload : monitor.Payloads(kind))
        commands.push_back(ReadLittleEndian32(payload, 0));
    return commands;
}

dsemu::Knobs FormKnobs(dsemu::ReplyForm form) {
    dsemu::Knobs knobs;
    knobs.replyForm = form;
    knobs.fixedReplyNumber = 0;
    return knobs;
}

// The reply a form gives for a letter and a value.
std::string Worded(dsemu::ReplyForm form, char letter, int value) {
    switch (form) {
    case dsemu::ReplyForm::Echo:
        return letter + std::to_string(value);
    case dsemu::ReplyForm::FixedNumber:
        return std::string(1, letter) + "0";
    default:
        return std::string(1, letter);
    }
}

class ReplyForms : public TransportTest, public ::testing::WithParamInterface<FormCase> {
protected:
    // Every reply must come within the reply time-out: the machine keeps real time, so a busy
    // machine's few milliseconds never count as a lost reply.
    double ClockScale() const override { return 1.0; }

    void SetUp() override {
        TransportTest::SetUp();
        dsemu::Config config;
        config.knobs = FormKnobs(GetParam().form);
        if (GetParam().inband) {
            config.transport = dsemu::Transport::Tcp;
            config.inband = true;
        }
        m_emulator = StartEmulator(config);
        Port().PointAt(*m_emulator);
        Port().Key().SetDword("OnFly", GetParam().inband ? 2 : 1);
        Port().Key().SetDword("TransportProtocol", GetParam().inband ? 1 : 0);
        // DTR off: PS3 carries 1, a value the fixed number does not carry.
        Port().line = SerialLineState{9600, 0, 0, 8, 0, 0, false, true};
    }
    void TearDown() override {
        TransportTest::TearDown();
        m_emulator.reset();
    }
    dsemu::Channel DataChannel() const {
        return GetParam().inband ? dsemu::Channel::DataTcp : dsemu::Channel::DataUdp;
    }
    // Opens the port and writes "data": the connection, the whole synchronisation, the data.
    void RunSession() {
        ASSERT_TRUE(Port().Start());
        ASSERT_TRUE(Port().Open());
        ASSERT_TRUE(Port().Write({'d', 'a', 't', 'a'}));
        ASSERT_TRUE(m_emulator->WaitUntil(
            [&] {
                Bytes stream = ReceivedBytes(*m_emulator, DataChannel());
                return stream.size() >= 4 &&
                       Bytes(stream.end() - 4, stream.end()) == Bytes{'d', 'a', 't', 'a'};
            },
            kWait));
    }

    // A session against this form's device server with `change` made to its behaviour: every
    // command still ends done.
    void RunSessionWith(const std::function<void(dsemu::Knobs&)>& change) {
        dsemu::Knobs knobs = FormKnobs(GetParam().form);
        change(knobs);
        m_emulator->SetKnobs(knobs);
        RunSession();
        EXPECT_EQ(Monitor().Count(MON_COMMAND_DONE), 9u);
    }

    std::unique_ptr<dsemu::Emulator> m_emulator;
};

TEST_P(ReplyForms, TheSynchronisationCompletesWithoutATimeOutAndDataFlow) {
    RunSession();
    EXPECT_EQ(Monitor().Count(MON_COMMAND_DONE), 9u);
    EXPECT_EQ(Monitor().Count(MON_COMMAND_TIMEOUT), 0u);
    EXPECT_EQ(Monitor().Count(MON_COMMAND_FAILED), 0u);
    EXPECT_EQ(Monitor().Count(MON_COMMANDS_OFF), 0u);
    EXPECT_EQ(Port().Settings().EffectiveOnFly(), GetParam().inband ? 2u : 1u);
    // The device server has the port's settings.
    dsemu::State state = m_emulator->Snapshot();
    EXPECT_EQ(state.baudIndex, 3);
    EXPECT_EQ(state.notifyMask, 20);
}

// The device server never sees the first command (its datagram was lost): that command is sent
// again once, and every later one is answered at its first try.
TEST_P(ReplyForms, OneLostCommandCostsOneRetry) {
    RunSessionWith([](dsemu::Knobs& knobs) { knobs.ignoreFirstCommands = 1; });
    EXPECT_EQ(CommandsOf(Monitor(), MON_COMMAND_TIMEOUT),
              std::vector<std::uint32_t>{kCommandReadDsr});
    EXPECT_EQ(Monitor().Count(MON_COMMAND_FAILED), 0u);
    EXPECT_EQ(Monitor().Count(MON_COMMANDS_OFF), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceServers, ReplyForms,
    ::testing::Values(FormCase{"EchoOutOfBand", dsemu::ReplyForm::Echo, false},
                      FormCase{"FixedNumberOutOfBand", dsemu::ReplyForm::FixedNumber, false},
                      FormCase{"BareLetterOutOfBand", dsemu::ReplyForm::BareLetter, false},
                      FormCase{"EchoInBand", dsemu::ReplyForm::Echo, true},
                      FormCase{"FixedNumberInBand", dsemu::ReplyForm::FixedNumber, true},
                      FormCase{"BareLetterInBand", dsemu::ReplyForm::BareLetter, true}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

class LostDatagrams : public ReplyForms {};

// A device server that loses every fifth datagram reaching its command port: each loss costs
// its command one retry, nothing more (the fifth and the tenth of eleven requests).
TEST_P(LostDatagrams, EachCostsOneRetry) {
    RunSessionWith([](dsemu::Knobs& knobs) { knobs.loseEveryNthDatagram = 5; });
    EXPECT_EQ(Monitor().Count(MON_COMMAND_TIMEOUT), 2u);
    EXPECT_EQ(m_emulator->FrameCount(dsemu::Channel::Command, dsemu::Direction::Received), 9u);
    EXPECT_EQ(Monitor().Count(MON_COMMAND_FAILED), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceServers, LostDatagrams,
    ::testing::Values(FormCase{"FixedNumberOutOfBand", dsemu::ReplyForm::FixedNumber, false}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

class LateReplies : public ReplyMatch, public ::testing::WithParamInterface<FormCase> {};

// The baud-rate command gets no reply in time: its three replies are held back until the next
// command goes out, and they are refusals. They come before the parity command's own reply and
// are dropped as late, each for a try of the baud-rate command; the parity command completes
// with its own answer. Whatever the wording, no late reply completes the next command.
TEST_P(LateReplies, NeverCompleteTheNextCommand) {
    dsemu::ReplyForm form = GetParam().form;
    SetKnobs([form](dsemu::Knobs& knobs) {
        knobs = FormKnobs(form);
        knobs.replyLag = 3;
        knobs.replyLetterFor["PBR"] = 'C';
    });
    Monitor().Answer({kAnswerIgnore});
    ASSERT_TRUE(Port().Start());
    EXPECT_EQ(SendCommands({{kCommandBaudRate, 3}}), std::vector<PortStatus>{0}); // ignored
    EXPECT_EQ(Monitor().Count(MON_COMMAND_TIMEOUT), 3u);
    EXPECT_EQ(CommandsOf(MON_COMMAND_FAILED), std::vector<std::uint32_t>{kCommandBaudRate});

    SetKnobs([form](dsemu::Knobs& knobs) {
        knobs = FormKnobs(form);
        knobs.replyLetterFor["PBR"] = 'C';
    });
    EXPECT_EQ(SendCommands({{kCommandParity, 0}}), std::vector<PortStatus>{0});
    EXPECT_EQ(CommandsOf(MON_COMMAND_DONE), std::vector<std::uint32_t>{kCommandParity});
    EXPECT_EQ(CommandsOf(MON_COMMAND_FAILED), std::vector<std::uint32_t>{kCommandBaudRate});
    ASSERT_TRUE(Monitor().WaitFor(MON_REPLY_DROPPED, 3, kWait));
    std::vector<Dropped> dropped = DroppedReplies();
    Dropped late{kReplyLate, kCommandBaudRate, 3, Worded(form, 'C', 3)};
    EXPECT_EQ(std::count(dropped.begin(), dropped.end(), late), 3)
        << ::testing::PrintToString(dropped);
    EXPECT_EQ(Port().Settings().EffectiveOnFly(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceServers, LateReplies,
    ::testing::Values(FormCase{"Echo", dsemu::ReplyForm::Echo, false},
                      FormCase{"FixedNumber", dsemu::ReplyForm::FixedNumber, false},
                      FormCase{"BareLetter", dsemu::ReplyForm::BareLetter, false}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

} // namespace
