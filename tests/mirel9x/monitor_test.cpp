// tessil-9x between mirel-9x and a monitor program: the program's reader gets the port's
// records, answers a question by its id, and the question time-outs end a question nobody
// answers. The program reaches the device the way a Win32 program does on Windows 98.

#include "driver/core/monitor/monitor_record.h"
#include "driver9x/runtime/monitor_codes.h"
#include "platform/vmm/vmm.h"
#include "platform/win32/sync.h"
#include "platform/win32/vxd_file.h"
#include "tests/mirel9x/port9x_fixture.h"
#include "tests/support/device_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

namespace mirel9x_test {
namespace {

using Record = std::vector<std::uint8_t>;

// A loopback address of this test's own where nobody answers, as a `DestinationIp` value.
std::uint32_t SilentAddress() {
    std::string text = vsp::test::UniqueLoopback();
    std::uint32_t address = 0;
    std::size_t start = 0;
    for (int octet = 0; octet < 4; ++octet) {
        std::size_t dot = text.find('.', start);
        address =
            address << 8 | static_cast<std::uint32_t>(std::stoul(text.substr(start, dot - start)));
        start = dot + 1;
    }
    return address;
}

std::uint32_t KindOf(const Record& record) {
    return ReadLittleEndian32(record, 0);
}

class MonitorTest : public Port9xTest {
protected:
    // The question time-outs (20 s of machine time) pass quickly.
    vsp::MachineOptions MakeOptions() override {
        vsp::MachineOptions options = Port9xTest::MakeOptions();
        options.clockScale = 100;
        return options;
    }
    void SetUp() override {
        Port9xTest::SetUp();
        // The monitoring device loads before the port driver, which links to it at its load.
        m_device = Open("TESSIL9X.VXD");
        ASSERT_NE(m_device, INVALID_HANDLE_VALUE) << GetLastError();
        m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_ring0 = OpenVxDHandle(m_event);
        ASSERT_NE(m_ring0, 0u);
        ASSERT_EQ(Control(IOCTL_MONITOR_SET_EVENT, &m_ring0, sizeof(m_ring0)), 0u);
    }
    void TearDown() override {
        if (m_device != INVALID_HANDLE_VALUE)
            CloseHandle(m_device);
        if (m_event != nullptr)
            CloseHandle(m_event);
        Port9xTest::TearDown();
    }

    // The device's Win32 result of a request.
    DWORD Control(DWORD code, const void* input, DWORD inputLength, void* output = nullptr,
                  DWORD outputLength = 0, DWORD* returned = nullptr) {
        DWORD count = 0;
        BOOL done = DeviceIoControl(m_device, code, const_cast<void*>(input), inputLength, output,
                                    outputLength, &count, nullptr);
        if (returned != nullptr)
            *returned = count;
        return done ? 0 : GetLastError();
    }
    DWORD Answer(std::uint32_t answer, std::uint32_t id) {
        std::uint32_t words[2] = {answer, id};
        return Control(IOCTL_MONITOR_ANSWER, words, sizeof(words));
    }

    // The next record, waiting for the device's event up to 10 s of real time (the event's
    // waits run on the machine's fast clock).
    std::optional<Record> Next() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::uint32_t length = 0;
            if (Control(IOCTL_MONITOR_PEEK, nullptr, 0, &length, sizeof(length)) == 0) {
                Record record(length);
                DWORD returned = 0;
                if (Control(IOCTL_MONITOR_READ, nullptr, 0, record.data(), length, &returned) ==
                    0) {
                    record.resize(returned);
                    return record;
                }
            }
            WaitForSingleObject(m_event, 100);
        }
        return std::nullopt;
    }
    // Reads until a record of `kind` (which it returns); the kinds seen on the way go to `seen`.
    std::optional<Record> NextOf(std::uint32_t kind, std::vector<std::uint32_t>* seen = nullptr) {
        while (std::optional<Record> record = Next()) {
            if (KindOf(*record) == kind)
                return record;
            if (seen != nullptr)
                seen->push_back(KindOf(*record));
        }
        return std::nullopt;
    }
    static std::uint32_t QuestionId(const Record& record) {
        MonitorQuestion question;
        std::uint32_t header = ReadLittleEndian32(record, 4);
        EXPECT_TRUE(MonitorQuestion::Decode(std::span(record).subspan(header), question));
        return question.questionId;
    }

    HANDLE m_device = INVALID_HANDLE_VALUE;
    HANDLE m_event = nullptr;
    DWORD m_ring0 = 0;
};

TEST_F(MonitorTest, TheReaderGetsThePortsRecordsWithItsName) {
    MakePort("COM9", {{"OnFly", 0u}});
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    std::optional<Record> opened = NextOf(MON_PORT_OPENED);
    ASSERT_TRUE(opened.has_value());
    ASSERT_GE(opened->size(), 13u);
    EXPECT_EQ(ReadLittleEndian32(*opened, 4), 13u); // 9 + "COM9"
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened->data()) + 8), "COM9");
    CloseHandle(port);
    EXPECT_TRUE(NextOf(MON_PORT_CLOSED).has_value());
}

// Application time never comes within the close's bound: the worker is never started, and the
// bytes the application wrote, which nobody sent, are reported at the close.
TEST_F(MonitorTest, BytesNoWorkerCameToSendAreReportedAtTheClose) {
    MakePort("COM9", {{"OnFly", 0u}});
    vsp::vmm::Vmm::Get().HoldAppyTime(true);
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(port, "abc", 3, &written, nullptr));
    EXPECT_TRUE(CloseHandle(port));
    vsp::vmm::Vmm::Get().HoldAppyTime(false);
    std::optional<Record> report = NextOf(MON_DATA_NOT_DELIVERED);
    ASSERT_TRUE(report.has_value());
    std::uint32_t header = ReadLittleEndian32(*report, 4);
    ASSERT_EQ(report->size(), header + 16u);
    EXPECT_EQ(ReadLittleEndian32(*report, header), 3u);      // not sent
    EXPECT_EQ(ReadLittleEndian32(*report, header + 4), 0u);  // nothing unconfirmed
    EXPECT_EQ(ReadLittleEndian32(*report, header + 8), 0u);  // no reset by the device server
    EXPECT_EQ(ReadLittleEndian32(*report, header + 12), 0u); // no connection TCP gave up
}

TEST_F(MonitorTest, RequestsThatDoNotFitAreRefused) {
    std::uint32_t version = 0;
    DWORD returned = 9;
    EXPECT_EQ(Control(IOCTL_MONITOR_GET_VERSION, nullptr, 0, &version, 3, &returned),
              kMonitorInsufficientBuffer);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(Control(IOCTL_MONITOR_GET_VERSION, nullptr, 0, &version, 4), 0u);
    EXPECT_EQ(version, kMonitorDeviceVersion);
    // A reader event while one is set.
    EXPECT_EQ(Control(IOCTL_MONITOR_SET_EVENT, &m_ring0, sizeof(m_ring0)),
              kMonitorInvalidParameter);
    // Records a program writes are checked, never read past their end.
    std::uint8_t shortRecord[8] = {0x02, 0x00, 0x04, 0x00, 0x20, 0, 0, 0};
    EXPECT_EQ(Control(IOCTL_MONITOR_WRITE, shortRecord, 0), kMonitorInvalidParameter);
    EXPECT_EQ(Control(IOCTL_MONITOR_WRITE, shortRecord, sizeof(shortRecord)),
              kMonitorInvalidParameter);
    // A record one byte longer than the reader's buffer stays queued.
    std::uint8_t record[12] = {0x02, 0x00, 0x04, 0x00, 11, 0, 0, 0, 'C', 'O', '\0', 0x55};
    EXPECT_EQ(Control(IOCTL_MONITOR_WRITE, record, sizeof(record)), 0u);
    std::uint8_t small[11];
    EXPECT_EQ(Control(IOCTL_MONITOR_READ, nullptr, 0, small, sizeof(small)),
              kMonitorInsufficientBuffer);
    std::uint32_t length = 0;
    EXPECT_EQ(Control(IOCTL_MONITOR_PEEK, nullptr, 0, &length, sizeof(length)), 0u);
    EXPECT_EQ(length, sizeof(record));
    // The link codes are the port driver's: no ring-0 address reaches a program.
    std::uint8_t entry[64] = {};
    EXPECT_EQ(Control(0x80A2201B, nullptr, 0, entry, sizeof(entry)), kMonitorInvalidParameter);
    // Detaching frees what was queued.
    DWORD none = 0;
    EXPECT_EQ(Control(IOCTL_MONITOR_SET_EVENT, &none, sizeof(none)), 0u);
    EXPECT_EQ(Control(IOCTL_MONITOR_PEEK, nullptr, 0, &length, sizeof(length)),
              kMonitorNoMoreItems);
    EXPECT_EQ(Control(IOCTL_MONITOR_WRITE, record, sizeof(record)), kMonitorNotReady);
}

// Commands to a device server that never answers end in questions: the first is answered
// Retry, which wakes the worker to try again; the second nobody answers, and after twice its
// time-out the port gives up its commands. Forged, repeated and late answers are refused.
TEST_F(MonitorTest, AQuestionIsAnsweredByItsIdAndOneNobodyAnswersTimesOut) {
    MakePort("COM9", {{"OnFly", 1u}, {"AutoDiscard", 0u}, {"DestinationIp", SilentAddress()}});
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(ApplyLine(port));

    std::optional<Record> first = NextOf(MON_QUESTION);
    ASSERT_TRUE(first.has_value());
    std::uint32_t id = QuestionId(*first);
    EXPECT_EQ(Answer(kAnswerRetry, id + 1000), kMonitorInvalidParameter);
    EXPECT_EQ(Answer(kAnswerRetry, id), 0u);
    EXPECT_EQ(Answer(kAnswerRetry, id), kMonitorInvalidParameter);

    // The retry sends the command again: its time-outs come before the next question.
    std::vector<std::uint32_t> seen;
    std::optional<Record> second = NextOf(MON_QUESTION, &seen);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(std::find(seen.begin(), seen.end(), MON_COMMAND_TIMEOUT), seen.end());
    std::uint32_t unanswered = QuestionId(*second);
    EXPECT_NE(unanswered, id);
    EXPECT_TRUE(NextOf(MON_COMMANDS_OFF).has_value());
    // The asker has stopped waiting: its answer comes too late.
    EXPECT_EQ(Answer(kAnswerRetry, unanswered), kMonitorInvalidParameter);
    CloseHandle(port);
}

// The machine's clock at its own pace: device-server replies and the user's answers come in
// good time, and a question stays open for its full 20 s unless it is answered.
class LiveMonitorTest : public MonitorTest {
protected:
    vsp::MachineOptions MakeOptions() override { return Port9xTest::MakeOptions(); }

    // Reads and drops what is queued now.
    void DropQueued() {
        std::uint32_t length = 0;
        for (int i = 0;
             i < 10000 && Control(IOCTL_MONITOR_PEEK, nullptr, 0, &length, sizeof(length)) == 0;
             ++i) {
            Record record(length);
            Control(IOCTL_MONITOR_READ, nullptr, 0, record.data(), length);
        }
    }
};

// In-band, turning RTS flow control on sends PFC 1 and PNB 4; a pin report after it carries the
// pins the device server no longer reports (the complement of 4) above the report's value.
TEST_F(LiveMonitorTest, AnInBandFlowChangeSetsThePinMaskOfLaterPinReports) {
    std::unique_ptr<dsemu::Emulator> server =
        vsp::test::StartDeviceServer({.transport = dsemu::Transport::Tcp, .inband = true});
    ASSERT_NE(server, nullptr);
    MakePort("COM9", ServerSettings(*server));
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // The first change connects, and the connection synchronises every setting (PNB 20).
    ASSERT_TRUE(ApplyLine(port));
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    // Returns once the commands have had their replies.
    ASSERT_TRUE(SetCommState(port, &dcb));
    std::vector<std::string> events = vsp::test::ReceivedEvents(*server);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
              (std::vector<std::string>{"cmd:PFC1", "cmd:PNB4"}));

    DropQueued();
    server->SetPin(2, 1); // DSR inactive: "J4"
    std::optional<Record> report = NextOf(MON_PIN_REPORT);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(ReadLittleEndian32(*report, ReadLittleEndian32(*report, 4)), 4u | (~4u << 16));
    CloseHandle(port);
}

// While the worker's send waits for the user's answer to a failed connect, the application's
// purge, new queue sizes and writes go through at once: no lock is held across the send.
TEST_F(LiveMonitorTest, APurgeWhileASendWaitsForTheUserDoesNotWaitForTheSend) {
    MakePort("COM9", {{"TransportProtocol", 1u},
                      {"OnFly", 0u},
                      {"AutoDiscard", 0u},
                      {"SendImmediatly", 1u},
                      {"DestinationIp", SilentAddress()}});
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "x", 1, &written, nullptr));
    std::optional<Record> question = NextOf(MON_QUESTION);
    ASSERT_TRUE(question.has_value());

    EXPECT_TRUE(PurgeComm(port, PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_TRUE(SetupComm(port, 4096, 2048));
    EXPECT_TRUE(WriteFile(port, "yz", 2, &written, nullptr));
    COMSTAT status{};
    DWORD errors = 0;
    EXPECT_TRUE(ClearCommError(port, &errors, &status));
    EXPECT_EQ(status.cbOutQue, 2u);
    // The question is still open: the calls above did not wait for it to end.
    EXPECT_EQ(Answer(kAnswerAbort, QuestionId(*question)), 0u);
    EXPECT_TRUE(CloseHandle(port));
}

} // namespace
} // namespace mirel9x_test
