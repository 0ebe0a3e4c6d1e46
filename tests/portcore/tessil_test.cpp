// The monitoring driver tessil: its queue, its device's codes, the port driver's link to it,
// questions answered through it, and records rendered as readable lines.

#include "driver/core/monitor/monitor_link.h"
#include "driver/nt/nt_monitor_link.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/param_name.h"
#include "tools/tessil/monitor_queue.h"
#include "tools/tessil/record_text.h"
#include "tools/tessil/tessil_driver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds one record with a single payload piece, sizing the buffer with MonitorRecordLength before
// WriteMonitorRecord fills it.
Bytes Record(std::uint32_t kind, std::string_view name, Bytes payload) {
    MonitorPiece piece{payload.data(), payload.size()};
    std::span<const MonitorPiece> pieces(&piece, 1);
    Bytes record(MonitorRecordLength(name, pieces));
    WriteMonitorRecord(record, name, kind, pieces);
    return record;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Bytes kAddress = {0x03, 0xE9, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};

struct TextCase {
    Bytes record;
    std::string line;
};
// Short, stable test names (a test's parameter is printed into its name).
void PrintTo(const TextCase& c, std::ostream* out) {
    // Takes at most 40 characters of the expected line and turns every non-alphanumeric character
    // into '_', keeping names short and free of spaces and signs.
    for (char character : c.line.substr(0, 40))
        *out << (std::isalnum(static_cast<unsigned char>(character)) ? character : '_');
}

class RecordLines : public ::testing::TestWithParam<TextCase> {};

TEST_P(RecordLines, ReadAsOneLine) {
    EXPECT_EQ(tessil::DescribeMonitorRecord(GetParam().record), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Tessil, RecordLines,
    ::testing::Values(
        TextCase{Record(MON_PORT_OPENED, "COM7", {}), "COM7 port opened"},
        TextCase{Record(MON_DATA_SENT, "COM7", {0x41, 0x42, 0xFF, 0x0D}),
                 "COM7 data sent (4 bytes) 41 42 FF 0D"},
        TextCase{Record(MON_CONNECTED, "COM7", Cat({kAddress, {1, 0, 0, 0}})),
                 "COM7 connected to 127.0.0.1:1001 over UDP"},
        TextCase{Record(MON_DISCONNECTED, "COM1", {12, 0, 0, 0}),
                 "COM1 disconnected: TCP aborted by the peer"},
        TextCase{Record(MON_COMMAND_FAILED, "COM2",
                        {1, 0, 0, 0, 3, 0, 0, 0, 0x0D, 0, 0, 0xC0, 10, 0, 0, 2, '1'}),
                 "COM2 command 1 (baud rate) value 3 (9600 baud) failed, status 0xC000000D, device "
                 "server 10.0.0.2 switch ID 31"},
        // Each value beside what it tells the device server; a read's value means nothing.
        TextCase{
            Record(MON_COMMAND_DONE, "COM3", {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 5}),
            "COM3 command 6 (set DTR) value 0 (on) done, status 0x00000000, device server "
            "127.0.0.5"},
        TextCase{
            Record(MON_COMMAND_DONE, "COM3", {8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 5}),
            "COM3 command 8 (set RTS) value 1 (off) done, status 0x00000000, device server "
            "127.0.0.5"},
        TextCase{
            Record(MON_COMMAND_DONE, "COM3", {2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 5}),
            "COM3 command 2 (parity) value 2 (odd) done, status 0x00000000, device server "
            "127.0.0.5"},
        TextCase{
            Record(MON_COMMAND_DONE, "COM3", {3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 5}),
            "COM3 command 3 (data bits) value 1 (8 bits) done, status 0x00000000, device "
            "server 127.0.0.5"},
        TextCase{
            Record(MON_COMMAND_DONE, "COM3", {9, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 5}),
            "COM3 command 9 (pin reports) value 20 (DSR and CTS) done, status 0x00000000, "
            "device server 127.0.0.5"},
        TextCase{
            Record(MON_COMMAND_TIMEOUT, "COM3", {5, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 127, 0, 0, 5}),
            "COM3 command 5 (read DSR) value 0 timed out, status 0x00000102, device server "
            "127.0.0.5"},
        TextCase{
            Record(MON_COMMAND_DONE, "COM3", {1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 5}),
            "COM3 command 1 (baud rate) value 12 done, status 0x00000000, device server "
            "127.0.0.5"},
        TextCase{Record(MON_QUESTION, "COM2",
                        {0x1C, 0x80, 0, 0, 0x22, 0, 0, 0, 0x10, 0x27, 0, 0, 5, 0, 0, 0}),
                 "COM2 question 0x801C, style 0x22, time-out 10000 ms, id 5"},
        // A connection the device server reset and one TCP gave up are each named as such.
        TextCase{Record(MON_DATA_NOT_DELIVERED, "COM4",
                        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x27, 0, 0}),
                 "COM4 at the close, TCP gave connections up, and up to 10000 bytes sent on "
                 "them may not have reached the device server"},
        TextCase{Record(MON_DATA_NOT_DELIVERED, "COM4",
                        {0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0}),
                 "COM4 at the close, the device server reset connections, and up to 1000 "
                 "bytes sent on them may not have reached it"},
        // Every count that is not zero is told, in order.
        TextCase{Record(MON_DATA_NOT_DELIVERED, "COM4",
                        {5, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0x10, 0x27, 0, 0}),
                 "COM4 at the close, 5 bytes written to the port were not sent; the device "
                 "server reset connections, and up to 1000 bytes sent on them may not have "
                 "reached it; TCP gave connections up, and up to 10000 bytes sent on them may "
                 "not have reached the device server"},
        TextCase{Record(MON_RESOLVE_FAILED, "COM3", {0, 32, 74, 1, 2, 3}),
                 "COM3 MAC 0.32.74.1.2.3 lookup failed"},
        TextCase{Record(MON_CONNECTED, "COM7", {1, 2}), "COM7 malformed record kind 0x40007"},
        TextCase{Bytes{1, 0, 4, 0, 200, 0, 0, 0, 'C'}, "malformed record (9 bytes)"},
        TextCase{Bytes{1, 2, 3}, "malformed record (3 bytes)"}),
    vsp::test::PrintedName());

// Without a reader, Enqueue refuses the record; one reader at most attaches, and a queued record
// is a copy, so changing the caller's buffer afterwards leaves it intact. Its length of 13 is
// checked before reading, a 12-byte buffer is refused without losing it, and detaching drops what
// was queued.
TEST(TessilQueue, KeepsCopiesOnlyWhileAReaderIsAttached) {
    tessil::MonitorQueue queue;
    Bytes record = Record(MON_PORT_OPENED, "COM7", {});
    EXPECT_EQ(queue.Enqueue(record), STATUS_DEVICE_NOT_READY);
    ASSERT_TRUE(queue.AttachReader());
    EXPECT_FALSE(queue.AttachReader());
    ASSERT_EQ(queue.Enqueue(record), STATUS_SUCCESS);
    record[8] = 'X'; // the caller frees or reuses its record at once
    ASSERT_EQ(queue.PeekLength(), std::optional<std::size_t>(13));
    Bytes out(12);
    std::size_t length = 0;
    EXPECT_EQ(queue.Read(out, length), tessil::ReadResult::BufferTooSmall);
    out.resize(13);
    ASSERT_EQ(queue.Read(out, length), tessil::ReadResult::Read);
    EXPECT_EQ(out[8], 'C');
    EXPECT_EQ(queue.Read(out, length), tessil::ReadResult::Empty);
    ASSERT_EQ(queue.Enqueue(record), STATUS_SUCCESS);
    EXPECT_TRUE(queue.DetachReader());
    EXPECT_EQ(queue.PeekLength(), std::nullopt);
    EXPECT_EQ(queue.Enqueue(Bytes{1, 2, 3}), STATUS_INVALID_PARAMETER);
}

// A full queue refuses with the same status as a queue with no reader.
TEST(TessilQueue, IsBounded) {
    tessil::MonitorQueue queue;
    ASSERT_TRUE(queue.AttachReader());
    Bytes record = Record(MON_PORT_OPENED, "COM7", {});
    for (std::size_t i = 0; i < tessil::kQueueBound; ++i)
        ASSERT_EQ(queue.Enqueue(record), STATUS_SUCCESS);
    EXPECT_EQ(queue.Enqueue(record), STATUS_DEVICE_NOT_READY);
}

// A reader waiting without a time limit is woken when its program ends the waits, and a wait
// that starts after that returns at once: no program waits out a poll at its end. Checked by
// the wait's end alone (an hour's limit, a test's bound far beyond any run).
TEST(TessilQueue, EndingTheWaitsWakesTheReaderAndKeepsItAwake) {
    using namespace std::chrono_literals;
    tessil::MonitorQueue queue;
    ASSERT_TRUE(queue.AttachReader());
    std::promise<void> waiting;
    std::future<bool> woken = std::async(std::launch::async, [&] {
        waiting.set_value();
        return queue.WaitForRecord();
    });
    waiting.get_future().wait();
    queue.EndWaits();
    ASSERT_EQ(woken.wait_for(60s), std::future_status::ready) << "the reader was not woken";
    // WaitForRecord returns false when the waits were ended rather than a record arriving.
    EXPECT_FALSE(woken.get()) << "woken, not by a record";

    std::future<bool> late =
        std::async(std::launch::async, [&] { return queue.WaitForRecord(1h); });
    ASSERT_EQ(late.wait_for(60s), std::future_status::ready) << "a later wait slept";
    EXPECT_FALSE(late.get());

    // What is queued is still taken after the end of the waits.
    ASSERT_EQ(queue.Enqueue(Record(MON_PORT_OPENED, "COM7", {})), STATUS_SUCCESS);
    // A queued record still makes WaitForRecord return true after the waits have ended.
    EXPECT_TRUE(queue.WaitForRecord());
    EXPECT_EQ(queue.PeekLength(), std::optional<std::size_t>(13));
}

// Kernel-mode I/O control to a device, as a driver sends it.
NTSTATUS Control(DEVICE_OBJECT* device, ULONG code, const void* input, ULONG inputLength,
                 void* output, ULONG outputLength, ULONG_PTR* information = nullptr) {
    // Builds a synchronous I/O control request that signals `done` on completion; only a pending
    // call must wait, and the final status then comes from the status block.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK statusBlock{};
    IRP* irp = IoBuildDeviceIoControlRequest(code, device, const_cast<void*>(input), inputLength,
                                             output, outputLength, FALSE, &done, &statusBlock);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = IoCallDriver(device, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = statusBlock.Status;
    }
    // The status block's Information field carries the number of bytes the device returned.
    if (information != nullptr)
        *information = statusBlock.Information;
    return status;
}

class TessilDriver : public vsp::test::MachineTest {
protected:
    // Starts the monitoring driver and then opens its device by name; the file reference obtained
    // here is released in TearDown.
    void SetUp() override {
        MachineTest::SetUp();
        m_linkObject = std::make_unique<CMonitorLink>();
        ASSERT_EQ(tessil::StartMonitorDriver(&m_driver), STATUS_SUCCESS);
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, tessil::kMonitorDeviceName);
        ASSERT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &m_file, &m_device),
                  STATUS_SUCCESS);
    }
    // Releases the connection before the link object it was built on, and drops the file reference
    // before stopping the driver; the null checks cover a test that did these itself.
    void TearDown() override {
        m_connection.reset();
        m_linkObject.reset();
        if (m_file != nullptr)
            ObDereferenceObject(m_file);
        if (m_driver != nullptr)
            tessil::StopMonitorDriver(m_driver);
        MachineTest::TearDown();
    }

    // The reader's side: attach, and take one record.
    void AttachReader() {
        // Sending 1 attaches the reader; a 0 is refused by the driver.
        std::uint32_t on = 1;
        ASSERT_EQ(Control(m_device, tessil::IOCTL_MONITOR_SET_EVENT, &on, 4, nullptr, 0),
                  STATUS_SUCCESS);
    }
    // PEEK returns the next record's length and fails on an empty queue, which is read as no
    // record; READ then fills a buffer of that size, trimmed to the count the device reports.
    Bytes ReadRecord() {
        std::uint32_t length = 0;
        if (Control(m_device, tessil::IOCTL_MONITOR_PEEK, nullptr, 0, &length, 4) != STATUS_SUCCESS)
            return {};
        Bytes record(length);
        ULONG_PTR taken = 0;
        EXPECT_EQ(Control(m_device, tessil::IOCTL_MONITOR_READ, nullptr, 0, record.data(), length,
                          &taken),
                  STATUS_SUCCESS);
        record.resize(taken);
        return record;
    }
    void Link() {
        m_connection = std::make_unique<NtMonitorConnection>(*m_linkObject);
        ASSERT_TRUE(m_connection->LinkMonitor());
    }

    DRIVER_OBJECT* m_driver = nullptr;
    FILE_OBJECT* m_file = nullptr;
    DEVICE_OBJECT* m_device = nullptr;
    // Made in the booted machine: its locks come from the machine's pool.
    std::unique_ptr<CMonitorLink> m_linkObject;
    std::unique_ptr<NtMonitorConnection> m_connection;
};

TEST_F(TessilDriver, ThePortDriverLinksAndItsRecordsReachTheReader) {
    Link();
    EXPECT_TRUE(m_connection->LinkMonitor()) << "linking again changes nothing";
    EXPECT_FALSE(m_linkObject->PostRecord("COM7", MON_PORT_OPENED, {})) << "no reader yet";
    AttachReader();
    ASSERT_TRUE(m_linkObject->PostRecord("COM7", MON_PORT_OPENED, {}));
    // Bytes 4 to 7 give the record's whole length, 13, and the name "COM7" follows from byte 8
    // with its NUL.
    EXPECT_EQ(ReadRecord(), (Bytes{0x02, 0, 0x04, 0, 0x0D, 0, 0, 0, 'C', 'O', 'M', '7', 0}));
    EXPECT_TRUE(ReadRecord().empty());

    // A mask of the error class only filters out MON_PORT_CLOSED, so posting it fails.
    std::uint32_t mask = MON_CLASS_ERROR;
    ASSERT_EQ(Control(m_device, tessil::IOCTL_MONITOR_SET_MASK, &mask, 4, nullptr, 0),
              STATUS_SUCCESS);
    EXPECT_FALSE(m_linkObject->PostRecord("COM7", MON_PORT_CLOSED, {}));
}

TEST_F(TessilDriver, AQuestionIsAnsweredThroughTheDevice) {
    Link();
    AttachReader();
    // Ask blocks until it is answered or times out, so it runs on a thread of its own.
    std::future<std::uint32_t> answer = std::async(std::launch::async, [this] {
        return m_linkObject->Ask("COM7", ASK_CONNECT_FAILED, kStyleRetryCancelQuestion, 10000);
    });
    Bytes record;
    // Polls for up to 500 rounds, waiting at most 10 ms on the driver's queue between reads.
    for (int i = 0; i < 500 && record.empty(); ++i) {
        record = ReadRecord();
        if (record.empty())
            tessil::QueueOf(m_driver).WaitForRecord(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(record.empty());
    MonitorQuestion question;
    // The question's payload follows the 13-byte header and name of "COM7".
    ASSERT_TRUE(MonitorQuestion::Decode(std::span(record).subspan(13), question));
    // An answer is the choice followed by the id of the question it answers.
    std::uint32_t reply[2] = {kAnswerRetry, question.questionId};
    ASSERT_EQ(Control(m_device, tessil::IOCTL_MONITOR_ANSWER, reply, 8, nullptr, 0),
              STATUS_SUCCESS);
    EXPECT_EQ(answer.get(), kAnswerRetry);
    // Answering the same question a second time is refused.
    EXPECT_EQ(Control(m_device, tessil::IOCTL_MONITOR_ANSWER, reply, 8, nullptr, 0),
              STATUS_INVALID_PARAMETER)
        << "answered twice";
}

TEST_F(TessilDriver, ALateAnswerNeverReachesTheAsker) {
    Link();
    AttachReader();
    // With a time-out of 5, Ask gives up and returns kAnswerNone before the test reads the
    // question.
    EXPECT_EQ(m_linkObject->Ask("COM7", ASK_COMMAND_FAILED, kStyleAbortRetryIgnoreQuestion, 5),
              kAnswerNone);
    Bytes record = ReadRecord();
    MonitorQuestion question;
    ASSERT_TRUE(MonitorQuestion::Decode(std::span(record).subspan(13), question));
    std::uint32_t reply[2] = {kAnswerRetry, question.questionId};
    NTSTATUS status = Control(m_device, tessil::IOCTL_MONITOR_ANSWER, reply, 8, nullptr, 0);
    // Either tessil forgot the question already (twice its time-out passed) or the asker did.
    EXPECT_TRUE(status == STATUS_INVALID_PARAMETER || status == STATUS_SUCCESS);
}

TEST_F(TessilDriver, ShortBuffersAndUnknownCodesAreRefused) {
    std::uint32_t version = 0;
    ASSERT_EQ(Control(m_device, tessil::IOCTL_MONITOR_GET_VERSION, nullptr, 0, &version, 4),
              STATUS_SUCCESS);
    EXPECT_EQ(version, tessil::kMonitorVersion);
    // The version needs a four-byte output buffer; three bytes are refused, as is a four-byte
    // buffer for the entry points, which need a whole MonitorEntryPoints.
    EXPECT_EQ(Control(m_device, tessil::IOCTL_MONITOR_GET_VERSION, nullptr, 0, &version, 3),
              STATUS_BUFFER_TOO_SMALL);
    MonitorEntryPoints entry;
    EXPECT_EQ(Control(m_device, IOCTL_MONITOR_GET_ENTRY, nullptr, 0, &entry, 4),
              STATUS_BUFFER_TOO_SMALL);
    std::uint32_t off = 0;
    EXPECT_EQ(Control(m_device, tessil::IOCTL_MONITOR_SET_EVENT, &off, 4, nullptr, 0),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Control(m_device, 0x80A22FFF, nullptr, 0, nullptr, 0), STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(TessilDriver, WithoutTheMonitoringDriverTheLinkStaysDown) {
    // Releases the file and stops the driver by hand, clearing both pointers so that TearDown does
    // neither again.
    ObDereferenceObject(m_file);
    m_file = nullptr;
    tessil::StopMonitorDriver(m_driver);
    m_driver = nullptr;
    NtMonitorConnection connection(*m_linkObject);
    EXPECT_FALSE(connection.LinkMonitor());
    EXPECT_FALSE(m_linkObject->IsLinked());
    // Without a link, a question is answered with kAnswerNone.
    EXPECT_EQ(m_linkObject->Ask("COM7", ASK_CONNECT_FAILED, 0x25, 10000), kAnswerNone);
}

} // namespace
