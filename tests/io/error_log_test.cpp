/*
 * Tests error log entries: the allocation size limit, which objects may allocate an entry, and
 * that a written entry survives Reboot. After the restart the entry must appear in the machine's
 * event log with its source driver name, error code, string and dump data.
 */
#include "platform/kernel/io_manager.h"
#include "platform/kernel/ntddk.h"
#include "platform/machine/machine.h"
#include "tests/io/test_device.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vsp::test {
namespace {

class ErrorLogTest : public MachineTest {
protected:
    // Writes an entry with one string and four bytes of dump data, as drivers fill them.
    void WriteEntry(PVOID ioObject, const std::u16string& text) {
        // The size is the packet header plus the string and its terminator, at two bytes per
        // UTF-16 unit. It is passed as a UCHAR, so the text must keep the total under 256.
        ULONG size = sizeof(IO_ERROR_LOG_PACKET) + (text.size() + 1) * 2;
        auto* packet = static_cast<IO_ERROR_LOG_PACKET*>(
            IoAllocateErrorLogEntry(ioObject, static_cast<UCHAR>(size)));
        ASSERT_NE(packet, nullptr);
        packet->ErrorCode = static_cast<NTSTATUS>(0xC02A0004);
        packet->DumpDataSize = 4;
        // Written as one ULONG; the event log reports it as the bytes 4, 3, 2, 1.
        packet->DumpData[0] = 0x01020304;
        packet->NumberOfStrings = 1;
        // The string is placed right after the fixed packet header.
        packet->StringOffset = sizeof(IO_ERROR_LOG_PACKET);
        std::memcpy(reinterpret_cast<char*>(packet) + packet->StringOffset, text.c_str(),
                    (text.size() + 1) * 2);
        IoWriteErrorLogEntry(packet);
    }
};

TEST_F(ErrorLogTest, EntriesAboveTheLimitAreRefused) {
    TestDriver driver(u"Logger");
    // One byte over ERROR_LOG_MAXIMUM_SIZE is refused, while exactly the maximum is accepted.
    EXPECT_EQ(IoAllocateErrorLogEntry(driver.Device(), ERROR_LOG_MAXIMUM_SIZE + 1), nullptr);
    PVOID entry = IoAllocateErrorLogEntry(driver.Device(), ERROR_LOG_MAXIMUM_SIZE);
    ASSERT_NE(entry, nullptr);
    IoWriteErrorLogEntry(entry);
    int stranger = 0;
    // A local int is neither a device nor a driver, so no entry is allocated for it.
    EXPECT_EQ(IoAllocateErrorLogEntry(&stranger, 64), nullptr);
}

TEST_F(ErrorLogTest, WrittenEntriesAreKeptAcrossARestart) {
    {
        TestDriver driver(u"Logger");
        // The entry is written against the driver object. The scope then ends, so the driver is
        // unloaded before the reboot.
        WriteEntry(driver.Driver(), u"port COM9: text with\ttab");
    }
    Reboot();
    std::vector<EventLogEntry> log = TheMachine().Io().EventLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].source, u"Logger");
    EXPECT_EQ(static_cast<ULONG>(log[0].errorCode), 0xC02A0004u);
    ASSERT_EQ(log[0].strings.size(), 1u);
    EXPECT_EQ(log[0].strings[0], u"port COM9: text with\ttab");
    EXPECT_EQ(log[0].dumpData, (std::vector<UCHAR>{4, 3, 2, 1}));
}

} // namespace
} // namespace vsp::test
