// The command logic of the on-the-fly channels against fakes: the synchronisation's order and
// what a change sends, the value tables, replies and pin reports, failures with the question
// and the switch to "commands off", and the in-band request path.

#include "driver/core/monitor/monitor_link.h"
#include "driver/core/monitor/monitor_record.h"
#include "driver/core/settings/destination_info.h"
#include "driver/core/settings/devnode_port_config.h"
#include "platform/kernel/ntddser.h"
#include "tests/onfly/onfly_fakes.h"
#include "tests/portcore/fake_binding.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace onfly_test;
using portcore_test::Bytes;
using Requests = std::vector<std::string>;

namespace {

// Every out-of-band request is expected at this address with port 65535 (see the first test), and
// a failed-command record ends with its four bytes, high byte first.
constexpr std::uint32_t kDestinationIp = 0x7F000005;

// Wires a loaded port, a monitor that can answer questions and the scripted channel together.
// SetUp writes the key values before Load, links the monitor before the port uses the link, and
// turns on-the-fly commands on (effective value 1) before any test sends. Members are built in
// declaration order, so m_link exists before m_monitor takes it, and the port and transport exist
// before m_control is built on them.
class OnFlyControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_port.Key().SetString("PortName", u"COM5");
        m_port.Key().SetDword("DestinationIp", kDestinationIp);
        m_port.Key().SetDword("AutoDiscard", 1);
        ASSERT_TRUE(m_port.Load());
        ASSERT_TRUE(m_link.Link(m_monitor.records.Entry()));
        m_port.UseMonitorLink(&m_link);
        m_port.Settings().SetEffectiveOnFly(1);
        m_transport.SetDestination(&m_port.Settings().Destination());
    }
    // Rewrites AutoDiscard and loads the key again. With 0, a failure asks the monitor instead of
    // turning commands off at once.
    void SetAutoDiscard(std::uint32_t value) {
        m_port.Key().SetDword("AutoDiscard", value);
        ASSERT_TRUE(m_port.Load());
    }
    CDestinationInfo& Destination() { return m_port.Settings().Destination(); }
    // Payloads of the monitor records whose first four bytes equal kind, in arrival order; the
    // byte offsets checked in the tests below are offsets into these payloads.
    std::vector<Bytes> RecordsOf(std::uint32_t kind) const {
        std::vector<Bytes> payloads;
        for (const Bytes& record : m_monitor.records.Records())
            if (ReadLittleEndian32(record, 0) == kind)
                payloads.push_back(Payload(record));
        return payloads;
    }

    LinePort m_port;
    CMonitorLink m_link;
    AnsweringMonitor m_monitor{m_link};
    LoggingTransport m_transport;
    ScriptedControl m_control{m_port, m_transport};
};

TEST_F(OnFlyControlTest, AFreshConnectionSendsTheWholeGroupInOrder) {
    // DTR on and RTS off show up as PS30 and PS51, the same requests as the in-band set-DTR and
    // clear-RTS cases below.
    m_port.line.dtr = true;
    m_port.line.rts = false;
    m_control.OnConnected();
    // Nine requests in a fixed order: 9600 gives PBR3 (index 3 in the rate table), parity 0 gives
    // PPR0, 8 data bits give PBB1 and no flow replacement gives PFC0. Each request leaves one done
    // record.
    EXPECT_EQ(m_control.requests,
              (Requests{"PG20", "PG40", "PS30", "PS51", "PBR3", "PPR0", "PBB1", "PFC0", "PNB20"}));
    for (const IpEndpoint& target : m_control.targets)
        EXPECT_EQ(target, (IpEndpoint{kDestinationIp, 65535}));
    // Connecting also sets the port's modem status, before any pin report has arrived.
    EXPECT_EQ(m_port.modemStatus.load(), kModemDcd | kModemDsr | kModemCts);
    EXPECT_EQ(RecordsOf(MON_COMMAND_DONE).size(), 9u);
}

TEST_F(OnFlyControlTest, ALaterChangeSendsOnlyWhatChanged) {
    m_control.OnConnected();
    m_control.requests.clear();
    m_port.line.baudRate = 0x2000; // SERIAL_BAUD_19200
    // Only the changed rate goes out, and a second SyncAll with nothing changed sends nothing, so
    // SyncAll sends only what differs from the state it already synchronised.
    m_control.SyncAll();
    EXPECT_EQ(m_control.requests, (Requests{"PBR4"}));
    m_control.requests.clear();
    m_control.SyncAll();
    EXPECT_TRUE(m_control.requests.empty());
    // RTS handshaking changes two requests: flow control goes to 1 and the pin-report value drops
    // from 20 to 4.
    m_port.line.flowReplace = kSerialRtsHandshake;
    m_control.SyncAll();
    EXPECT_EQ(m_control.requests, (Requests{"PFC1", "PNB4"}));
}

TEST_F(OnFlyControlTest, ARateWithoutIndexSendsNothingForTheRate) {
    // BaudRateIndex(14400) is -1, so the group leaves out PBR entirely. RTS keeps its default
    // here, which gives PS50 rather than PS51.
    m_port.line.baudRate = 14400;
    m_control.OnConnected();
    EXPECT_EQ(m_control.requests,
              (Requests{"PG20", "PG40", "PS30", "PS50", "PPR0", "PBB1", "PFC0", "PNB20"}));
    // Sending a missing index directly fails at once with invalidParameter and leaves no failed
    // record behind.
    EXPECT_EQ(m_control.SendOnFlyCommand(Destination(), kCommandBaudRate, BaudRateIndex(14400)),
              CoreStatusCodes().invalidParameter);
    EXPECT_TRUE(RecordsOf(MON_COMMAND_FAILED).empty());
}

TEST_F(OnFlyControlTest, ARefusedCommandWithAutoDiscardTurnsCommandsOff) {
    // Refuses only the baud-rate request, with a bare C, and echoes every other request.
    m_control.script = [](const std::string& request) -> std::optional<std::string> {
        return request.starts_with("PBR") ? "C" : EchoValue(request);
    };
    m_control.OnConnected();
    // The sequence stops at the refused command.
    EXPECT_EQ(m_control.requests.back(), "PBR3");
    // The failed payload holds a leading 1, the refused value 3, then at bytes 8 to 11 the same
    // status the invalid-reply case expects, then the destination address.
    auto failed = RecordsOf(MON_COMMAND_FAILED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], (Bytes{1, 0, 0, 0, 3, 0, 0, 0, 0x0D, 0x00, 0x00, 0xC0, 127, 0, 0, 5}));
    EXPECT_EQ(RecordsOf(MON_COMMANDS_OFF).size(), 1u);
    EXPECT_TRUE(m_monitor.asked.empty()); // AutoDiscard: nobody is asked
    // Commands off is kept in the port settings, and that is what makes the later SyncAll send
    // nothing.
    EXPECT_EQ(m_port.Settings().EffectiveOnFly(), 0u);
    // Off: nothing more is sent and replies are ignored.
    m_control.requests.clear();
    m_port.line.baudRate = 1200;
    m_control.SyncAll();
    EXPECT_TRUE(m_control.requests.empty());
}

// A close with nothing written to deliver waits for no reply: the command in flight ends at
// once, given up rather than failed (no time-out, no failure, no question, commands stay on),
// and a command after it goes out once without waiting. Told apart from a wait that ran out by
// the status alone: a device server that never answers would end the wait as a time-out.
TEST_F(OnFlyControlTest, AClosingPortWithNothingToDeliverWaitsForNoReply) {
    using namespace std::chrono_literals;
    // With AutoDiscard 0 a real failure would ask the monitor, so the empty asked list at the end
    // shows that the close gave the command up rather than failing it.
    SetAutoDiscard(0);
    // Set from inside the script, so it fires only once the request has gone out. The close
    // deadline below therefore starts while the command is waiting for its reply.
    std::promise<void> sent;
    m_control.script = [&sent](const std::string&) -> std::optional<std::string> {
        sent.set_value();
        return std::nullopt; // a device server that does not answer
    };
    // Runs on its own thread, because SendOnFlyCommand blocks waiting for a reply that never
    // comes.
    std::future<PortStatus> inFlight = std::async(std::launch::async, [this] {
        return m_control.SendOnFlyCommand(Destination(), kCommandParity, 1);
    });
    sent.get_future().wait();
    // Starting the close deadline is what releases the waiting command. The 60 s bound only turns
    // a hang into a failure.
    m_port.CloseDeadline().Start(kCloseDrainTime, CloseWaits::End);
    ASSERT_EQ(inFlight.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(inFlight.get(), CoreStatusCodes().cancelled);

    m_control.script = [](const std::string&) -> std::optional<std::string> {
        return std::nullopt;
    };
    // Sent after the close has begun, this command returns cancelled straight away instead of
    // waiting, which is why the request count is two.
    EXPECT_EQ(m_control.SendOnFlyCommand(Destination(), kCommandDataBits, 8),
              CoreStatusCodes().cancelled);
    EXPECT_EQ(m_control.requests.size(), 2u) << "each went out once";
    EXPECT_TRUE(RecordsOf(MON_COMMAND_TIMEOUT).empty());
    EXPECT_TRUE(RecordsOf(MON_COMMAND_FAILED).empty());
    EXPECT_TRUE(m_monitor.asked.empty());
    EXPECT_EQ(m_port.Settings().EffectiveOnFly(), 1u);
}

// Each case is one refusal followed by the monitor's answer. tries is how many requests went out,
// result is what SendOnFlyCommand returns, and effectiveOnFly says whether commands stay on.
// 0xC0000120 is the status the in-band test calls cancelled.
struct AnswerCase {
    const char* what;
    std::deque<std::uint32_t> answers; // none: the monitor takes no question
    PortStatus result;
    std::size_t tries;
    std::uint32_t effectiveOnFly;
};

class FailedCommandQuestion : public OnFlyControlTest,
                              public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(FailedCommandQuestion, FollowsTheAnswer) {
    const AnswerCase& c = GetParam();
    // With AutoDiscard 0 the refusal leads to the question rather than straight to commands off.
    SetAutoDiscard(0);
    m_monitor.answers = c.answers;
    // With no answers queued, the mask keeps only error and warning records, so the question never
    // reaches the monitor. That case ends as abort does: cancelled, with commands off.
    if (c.answers.empty())
        m_monitor.records.SetMask(MON_CLASS_ERROR | MON_CLASS_WARNING);
    int refusals = 1;
    // The first call returns F and brings refusals down to 0. Every later call returns A1, which
    // echoes parity value 1, so a retry succeeds on its second request.
    m_control.script = [&refusals](const std::string&) -> std::optional<std::string> {
        return refusals-- > 0 ? "F" : "A1"; // the value of the parity command
    };
    EXPECT_EQ(m_control.SendOnFlyCommand(Destination(), kCommandParity, 1), c.result);
    EXPECT_EQ(m_control.requests.size(), c.tries);
    EXPECT_EQ(m_port.Settings().EffectiveOnFly(), c.effectiveOnFly);
    if (!c.answers.empty()) {
        EXPECT_EQ(m_monitor.asked, std::vector<std::uint32_t>{ASK_COMMAND_FAILED});
    }
}

INSTANTIATE_TEST_SUITE_P(
    OnFly, FailedCommandQuestion,
    ::testing::Values(AnswerCase{"retry", {kAnswerRetry}, 0, 2, 1},
                      AnswerCase{"ignore", {kAnswerIgnore}, 0, 1, 1},
                      AnswerCase{
                          "abort", {kAnswerAbort}, static_cast<PortStatus>(0xC0000120), 1, 0},
                      AnswerCase{"no_answer", {}, static_cast<PortStatus>(0xC0000120), 1, 0}),
    portcore_test::CaseName());

// status is the status in the command's done or failed record, and value is what the read returned
// through its out parameter.
struct ReplyCase {
    const char* what;
    std::string reply;
    PortStatus status;
    std::uint32_t value;
};

class ReplyLetters : public OnFlyControlTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyLetters, GiveTheirStatusAndNumber) {
    const ReplyCase& c = GetParam();
    SetAutoDiscard(0);
    // One ignore answer, so that a failing letter gets an answer and the call can return.
    m_monitor.answers = {kAnswerIgnore};
    m_control.script = [&c](const std::string&) { return std::optional<std::string>(c.reply); };
    // Starts at 99 so that every case shows the call wrote value, even when the result is 0.
    std::uint32_t value = 99;
    m_control.SendOnFlyCommand(Destination(), kCommandReadDsr, 0, &value);
    auto done = RecordsOf(MON_COMMAND_DONE);
    auto failed = RecordsOf(MON_COMMAND_FAILED);
    // Success leaves a done record and failure a failed one; whichever exists holds the status at
    // byte 8.
    const Bytes& record = done.empty() ? failed.at(0) : done.at(0);
    EXPECT_EQ(static_cast<PortStatus>(ReadLittleEndian32(record, 8)), c.status);
    EXPECT_EQ(value, c.value);
}

// Letter case does not matter and a blank may come before the number. A-1 wraps to 0xFFFFFFFF. The
// long case keeps 16 bytes, A and 15 digits, so 123456789012345 wraps modulo 2 to the 32 to
// 2249056121.
INSTANTIATE_TEST_SUITE_P(
    OnFly, ReplyLetters,
    ::testing::Values(ReplyCase{"upper_A", "A3", 0, 3}, ReplyCase{"lower_a", "a 12", 0, 12},
                      ReplyCase{"signed", "A-1", 0, 0xFFFFFFFF},
                      ReplyCase{"no_number", "Axyz", 0, 0},
                      ReplyCase{"only_16_bytes_read", "A12345678901234567", 0, 2249056121u},
                      ReplyCase{"invalid", "c7", static_cast<PortStatus>(0xC000000D), 7},
                      ReplyCase{"denied", "D", static_cast<PortStatus>(0xC0000022), 0},
                      ReplyCase{"other", "F1", static_cast<PortStatus>(0xC0000001), 1}),
    portcore_test::CaseName());

struct PinCase {
    const char* what;
    std::uint32_t value;
    std::uint32_t modem;
};

class PinReports : public OnFlyControlTest, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PinReports, SetTheModemStatusAndAreRecorded) {
    const PinCase& c = GetParam();
    m_control.OnConnected(); // PNB20: the pin mask is ~20 << 16
    std::string report = "J" + std::to_string(c.value);
    m_control.ParseOnFlyReply(
        std::span(reinterpret_cast<const std::uint8_t*>(report.data()), report.size()));
    // Report 4 gives 0x90, which is 0xB0 without 0x20. Report 16 gives 0xA0, without 0x10, and 20
    // clears both. The recorded value ORs the report with the mask in the top half, so 4 is
    // recorded as 0xFFEB0004.
    EXPECT_EQ(m_port.modemStatus.load(), c.modem);
    auto pins = RecordsOf(MON_PIN_REPORT);
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(ReadLittleEndian32(pins[0], 0), c.value | (~20u << 16));
}

INSTANTIATE_TEST_SUITE_P(OnFly, PinReports,
                         ::testing::Values(PinCase{"both_active", 0, 0xB0},
                                           PinCase{"both_inactive", 20, 0x80},
                                           PinCase{"dsr_inactive", 4, 0x90},
                                           PinCase{"cts_inactive", 16, 0xA0}),
                         portcore_test::CaseName());

// No OnConnected runs here, so the modem status starts at 0 and stays there: a lowercase j is not
// taken as a pin report.
TEST_F(OnFlyControlTest, APinReportInLowerCaseIsAFailedReply) {
    const std::uint8_t report[] = {'j', '0'};
    m_control.ParseOnFlyReply(report);
    EXPECT_EQ(m_port.modemStatus.load(), 0u);
    EXPECT_TRUE(RecordsOf(MON_PIN_REPORT).empty());
}

TEST_F(OnFlyControlTest, NothingIsSentWhileAToolHoldsTheConfigurationHandle) {
    // While a tool holds the configuration handle, neither the connect group nor an in-band
    // request sends anything, and the in-band call still reports success (0).
    m_port.configurationHandle = true;
    m_control.OnConnected();
    EXPECT_TRUE(m_control.requests.empty());
    EXPECT_EQ(m_control.SendInbandCommand(kIoctlSerialSetBaudRate), 0);
    EXPECT_TRUE(m_control.requests.empty());
}

// baudRate is put into the port's line before the request; requests lists the out-of-band requests
// expected, in order.
struct InbandRequestCase {
    const char* what;
    std::uint32_t baudRate;
    std::uint32_t code;
    Requests requests;
    PortStatus status;
};

class InbandRequests : public OnFlyControlTest,
                       public ::testing::WithParamInterface<InbandRequestCase> {};

TEST_P(InbandRequests, SendTheirCommands) {
    const InbandRequestCase& c = GetParam();
    // With this line, line control sends PPR1 and PBB0, what ParityCode(2) and DataBitsCode(7)
    // give, and handflow sends PFC1.
    m_port.line = SerialLineState{c.baudRate, 0, 2, 7, 0, kSerialRtsHandshake, true, true};
    EXPECT_EQ(m_control.SendInbandCommand(c.code), c.status);
    EXPECT_EQ(m_control.requests, c.requests);
}

// 0x40000 maps to index 6, as 57600's bit does in the rate table. 2057 has no index, so nothing
// goes out, yet the request succeeds, unlike a direct SendOnFlyCommand. An unknown code sends
// nothing and fails.
INSTANTIATE_TEST_SUITE_P(
    OnFly, InbandRequests,
    ::testing::Values(
        InbandRequestCase{"baud_rate", 0x40000, kIoctlSerialSetBaudRate, {"PBR6"}, 0},
        InbandRequestCase{"baud_rate_2057", 2057, kIoctlSerialSetBaudRate, {}, 0},
        InbandRequestCase{"line_control", 9600, kIoctlSerialSetLineControl, {"PPR1", "PBB0"}, 0},
        InbandRequestCase{"set_dtr", 9600, kIoctlSerialSetDtr, {"PS30"}, 0},
        InbandRequestCase{"clear_dtr", 9600, kIoctlSerialClrDtr, {"PS31"}, 0},
        InbandRequestCase{"set_rts", 9600, kIoctlSerialSetRts, {"PS50"}, 0},
        InbandRequestCase{"clear_rts", 9600, kIoctlSerialClrRts, {"PS51"}, 0},
        InbandRequestCase{"handflow", 9600, kIoctlSerialSetHandflow, {"PFC1"}, 0},
        InbandRequestCase{"other", 9600, 0x001B0010, {}, static_cast<PortStatus>(0xC000000D)}),
    portcore_test::CaseName());

// Line control sends parity before data bits, so refusing PPR ends the request before PBB is ever
// sent.
TEST_F(OnFlyControlTest, AFailingParityEndsTheLineControlRequest) {
    m_control.script = [](const std::string& request) -> std::optional<std::string> {
        return request.starts_with("PPR") ? "C" : EchoValue(request);
    };
    // AutoDiscard: the failure turns commands off; the request hears "cancelled".
    EXPECT_EQ(m_control.SendInbandCommand(kIoctlSerialSetLineControl),
              static_cast<PortStatus>(0xC0000120));
    EXPECT_EQ(m_control.requests, (Requests{"PPR0"}));
}

// The device server's baud-rate indexes, each with its rate in bits per second and the serial
// interface's bit for that rate (none for 28800).
struct BaudCase {
    std::int32_t index;
    std::uint32_t rate;
    std::uint32_t bit;
};

// gtest prints a parameter with this overload, here as its rate.
void PrintTo(const BaudCase& c, std::ostream* out) {
    *out << c.rate << " bps";
}

class BaudRateTable : public ::testing::TestWithParam<BaudCase> {};

TEST_P(BaudRateTable, GivesTheIndexOfTheRateAndOfItsBit) {
    const BaudCase& c = GetParam();
    EXPECT_EQ(BaudRateIndex(c.rate), c.index) << c.rate;
    // A bit of 0 marks a row with no serial-interface bit (28800, and the 0 row), so only the rate
    // is looked up.
    if (c.bit != 0) {
        EXPECT_EQ(BaudRateIndex(c.bit), c.index) << std::hex << c.bit;
    }
}

// Indexes 8 to 11 do not follow rate order. SERIAL_BAUD_USER and the unlisted rates give -1.
INSTANTIATE_TEST_SUITE_P(
    OnFly, BaudRateTable,
    ::testing::Values(BaudCase{0, 1200, SERIAL_BAUD_1200}, BaudCase{1, 2400, SERIAL_BAUD_2400},
                      BaudCase{2, 4800, SERIAL_BAUD_4800}, BaudCase{3, 9600, SERIAL_BAUD_9600},
                      BaudCase{4, 19200, SERIAL_BAUD_19200}, BaudCase{5, 38400, SERIAL_BAUD_38400},
                      BaudCase{6, 57600, SERIAL_BAUD_57600},
                      BaudCase{7, 115200, SERIAL_BAUD_115200}, BaudCase{8, 150, SERIAL_BAUD_150},
                      BaudCase{9, 300, SERIAL_BAUD_300}, BaudCase{10, 600, SERIAL_BAUD_600},
                      BaudCase{11, 28800, 0},
                      // Rates and bits the device server has no index for.
                      BaudCase{-1, 14400, SERIAL_BAUD_14400}, BaudCase{-1, 7200, SERIAL_BAUD_7200},
                      BaudCase{-1, 110, SERIAL_BAUD_110}, BaudCase{-1, 230400, SERIAL_BAUD_USER},
                      BaudCase{-1, 0, 0}),
    vsp::test::PrintedName());

TEST(OnFlyValues, ParityDataBitsAndFlow) {
    // NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY.
    constexpr std::int32_t kCodes[] = {0, 2, 1, 3, 4};
    // Values 0 to 4 are the listed parities. 5 is past them and yields kNoCommandValue, as 6 data
    // bits do.
    for (std::uint32_t parity = 0; parity < 5; ++parity)
        EXPECT_EQ(ParityCode(parity), kCodes[parity]) << parity;
    EXPECT_EQ(ParityCode(5), kNoCommandValue);
    EXPECT_EQ(DataBitsCode(7), 0);
    EXPECT_EQ(DataBitsCode(8), 1);
    EXPECT_EQ(DataBitsCode(6), kNoCommandValue);
    // A flow replacement of 0x80 gives flow value 1, and 0x40 gives 0.
    EXPECT_EQ(FlowControlValue(0x80), 1);
    EXPECT_EQ(FlowControlValue(0x40), 0);
}

} // namespace
