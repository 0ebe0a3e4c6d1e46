// Event-log entries of the framework: sizes, codes and strings as the event log records them.

#include "framework/driver.h"
#include "platform/kernel/io_manager.h"
#include "platform/machine/machine.h"
#include "tests/framework/framework_fixture.h"

#include <gtest/gtest.h>

namespace vsp::test {
namespace {

class EventLogTest : public FrameworkTest {
protected:
    // Returns the log by value, so each test reads it once, after all its logging, as it stands at
    // that point.
    std::vector<EventLogEntry> Log() { return TheMachine().Io().EventLog(); }
};

TEST_F(EventLogTest, SeverityEntriesCarryTheMessageIdAndTheFormattedText) {
    // The expected ids differ in their top two bits, which follow the severity, and in their low
    // word, 1 to 4 in call order. Entries come back in logging order, so log[i] is checked against
    // cases[i].
    struct Case {
        LOG_SEVERITY severity;
        ULONG messageId;
    } cases[] = {{LOG_SUCCESS, 0x002A0001},
                 {LOG_INFORMATIONAL, 0x402A0002},
                 {LOG_WARNING, 0x802A0003},
                 {LOG_ERROR, 0xC02A0004}};
    for (const Case& each : cases)
        Driver().LogEvent(each.severity, u"port %d: %s", 7, u"up");
    std::vector<EventLogEntry> log = Log();
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(static_cast<ULONG>(log[i].errorCode), cases[i].messageId);
        ASSERT_EQ(log[i].strings.size(), 1u);
        EXPECT_EQ(log[i].strings[0], u"port 7: up");
        EXPECT_TRUE(log[i].dumpData.empty());
    }
}

TEST_F(EventLogTest, EntriesAbove152BytesAreDropped) {
    // 48 + 2 * 40 + 2 = 130 bytes fits; 48 + 2 * 52 + 2 = 154 does not.
    std::u16string forty(40, u'a'), fiftyTwo(52, u'b');
    Driver().LogEvent(LOG_INFORMATIONAL, u"%s", forty.c_str());
    Driver().LogEvent(LOG_INFORMATIONAL, u"%s", fiftyTwo.c_str());
    // Exactly at the limit with dump data: 48 + 16 + 2 * 43 + 2 = 152.
    UCHAR dump[16] = {1, 2, 3};
    std::u16string fortyThree(43, u'c'), fortyFour(44, u'd');
    // Called directly to attach 16 bytes of dump data and one string. With 44 characters the entry
    // reaches 48 + 16 + 88 + 2 = 154 bytes and is dropped.
    RuxenLogEvent(Driver().GetDriverObject(), STATUS_UNSUCCESSFUL, dump, sizeof dump, 1,
                  fortyThree.c_str());
    RuxenLogEvent(Driver().GetDriverObject(), STATUS_UNSUCCESSFUL, dump, sizeof dump, 1,
                  fortyFour.c_str());
    std::vector<EventLogEntry> log = Log();
    // Two of the four attempts survive, so an entry of exactly 152 bytes is kept: the limit is
    // inclusive.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].strings[0], forty);
    EXPECT_EQ(log[1].strings[0], fortyThree);
}

TEST_F(EventLogTest, DumpDataAndStringsLandWhereTheEntrySaysAfterTheFixedPart) {
    UCHAR dump[16];
    // The distinct non-zero bytes 0xA0 to 0xAF make a dump copied from a wrong offset, or cut
    // short, show in the comparison.
    for (int i = 0; i < 16; ++i)
        dump[i] = static_cast<UCHAR>(0xA0 + i);
    CDevice* device = Driver().CreateDevice(&CDevice::s_rtcCDevice, nullptr, nullptr);
    ASSERT_NE(device, nullptr);
    device->LogEvent(STATUS_INVALID_PARAMETER, dump, sizeof dump, 2, u"first", u"second");
    // Dump data with no strings: the entry must still keep all 16 bytes.
    device->LogEvent(STATUS_DEVICE_NOT_READY, dump, sizeof dump, 0);
    Driver().LogEvent(STATUS_CANCELLED, 1, u"driver");
    // The device goes before the log is read, and its entries stay in the log.
    CDriver::DeleteDevice(device);

    std::vector<EventLogEntry> log = Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].errorCode, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(log[0].dumpData, std::vector<UCHAR>(dump, dump + 16));
    // Strings read at 48 + 16: any other offset would start inside the zeros after the dump.
    EXPECT_EQ(log[0].strings, (std::vector<std::u16string>{u"first", u"second"}));
    EXPECT_EQ(log[1].errorCode, STATUS_DEVICE_NOT_READY);
    EXPECT_TRUE(log[1].strings.empty());
    EXPECT_EQ(log[1].dumpData.size(), 16u);
    EXPECT_EQ(log[2].strings, std::vector<std::u16string>{u"driver"});
    EXPECT_TRUE(log[2].dumpData.empty());
}

} // namespace
} // namespace vsp::test
