// The serial I/O-control set of a port: every code with its size and value checks, the state it
// keeps, and how settings changes reach the device server by the on-the-fly mode.
#include "driver/mirel/port_device.h"
#include "tests/mirel/port_fixture.h"

#include <cstring>

namespace mirel_test {
namespace {

struct IoctlCase {
    const char* what;
    ULONG code;
    Bytes input;
    DWORD outputLength;
    NTSTATUS status;
    ULONG_PTR information;
};

void PrintTo(const IoctlCase& item, std::ostream* out) {
    *out << item.what;
}

Bytes Word(ULONG value) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

class IoctlTable : public PortTest, public ::testing::WithParamInterface<IoctlCase> {};

TEST_P(IoctlTable, ChecksSizesAndValues) {
    // The OnFly value is written to the device key before Start, so it is there when the port
    // starts; this table runs with mode 0.
    SetValues({{"OnFly", 0u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const IoctlCase& item = GetParam();
    Bytes input = item.input;
    Bytes output(item.outputLength);
    // An empty input or output vector is passed as a null pointer with length 0, so the
    // zero-length rows reach the driver with no buffer at all rather than a pointer into an empty
    // vector.
    Result result = Control(port, item.code, input.empty() ? nullptr : input.data(),
                            static_cast<DWORD>(input.size()),
                            output.empty() ? nullptr : output.data(), item.outputLength);
    // Both values are read from the OVERLAPPED block after Finish. Every failing row expects an
    // information count of 0, so a refused request must report no bytes moved.
    EXPECT_EQ(result.status, item.status);
    EXPECT_EQ(result.information, item.information);
    CloseHandle(port);
}

// Short names that keep each table row on one line.
constexpr NTSTATUS kOk = STATUS_SUCCESS;
constexpr NTSTATUS kSmall = STATUS_BUFFER_TOO_SMALL;
constexpr NTSTATUS kInvalid = STATUS_INVALID_PARAMETER;

// Each Short row gives one byte less than the code needs, for example 19 for the 20-byte timeouts
// or 3 for a 4-byte word, and must fail with STATUS_BUFFER_TOO_SMALL. The value rows mark the
// limits: a wait mask of 0x1FFF is taken and 0x2000 refused, a purge mask of 0x0F taken and 16
// refused, and word lengths 5 and 8 taken while 4 and 9 are refused. The lambda names each
// instantiated test after its what field.
INSTANTIATE_TEST_SUITE_P(
    Codes, IoctlTable,
    ::testing::Values(
        IoctlCase{"SetBaudRate", IOCTL_SERIAL_SET_BAUD_RATE, Word(14400), 0, kOk, 0},
        IoctlCase{"SetBaudRateShort", IOCTL_SERIAL_SET_BAUD_RATE, Bytes(3), 0, kSmall, 0},
        IoctlCase{"SetQueueSize", IOCTL_SERIAL_SET_QUEUE_SIZE, {}, 0, kOk, 0},
        IoctlCase{"SetLineControl", IOCTL_SERIAL_SET_LINE_CONTROL, {0, 0, 8}, 0, kOk, 0},
        IoctlCase{"SetLineControlShort", IOCTL_SERIAL_SET_LINE_CONTROL, {0, 0}, 0, kSmall, 0},
        IoctlCase{"WordLength4", IOCTL_SERIAL_SET_LINE_CONTROL, {0, 0, 4}, 0, kInvalid, 0},
        IoctlCase{"WordLength9", IOCTL_SERIAL_SET_LINE_CONTROL, {0, 0, 9}, 0, kInvalid, 0},
        IoctlCase{"WordLength5", IOCTL_SERIAL_SET_LINE_CONTROL, {0, 0, 5}, 0, kOk, 0},
        IoctlCase{"BreakOn", IOCTL_SERIAL_SET_BREAK_ON, {}, 0, kOk, 0},
        IoctlCase{"BreakOff", IOCTL_SERIAL_SET_BREAK_OFF, {}, 0, kOk, 0},
        IoctlCase{"ImmediateChar", IOCTL_SERIAL_IMMEDIATE_CHAR, {0x41}, 0, kOk, 0},
        IoctlCase{"ImmediateCharShort", IOCTL_SERIAL_IMMEDIATE_CHAR, {}, 0, kSmall, 0},
        IoctlCase{"SetTimeouts", IOCTL_SERIAL_SET_TIMEOUTS, Bytes(20), 0, kOk, 0},
        IoctlCase{"SetTimeoutsShort", IOCTL_SERIAL_SET_TIMEOUTS, Bytes(19), 0, kSmall, 0},
        IoctlCase{"GetTimeouts", IOCTL_SERIAL_GET_TIMEOUTS, {}, 20, kOk, 20},
        IoctlCase{"GetTimeoutsShort", IOCTL_SERIAL_GET_TIMEOUTS, {}, 19, kSmall, 0},
        IoctlCase{"SetDtr", IOCTL_SERIAL_SET_DTR, {}, 0, kOk, 0},
        IoctlCase{"ClrDtr", IOCTL_SERIAL_CLR_DTR, {}, 0, kOk, 0},
        IoctlCase{"ResetDevice", IOCTL_SERIAL_RESET_DEVICE, {}, 0, kOk, 0},
        IoctlCase{"SetRts", IOCTL_SERIAL_SET_RTS, {}, 0, kOk, 0},
        IoctlCase{"ClrRts", IOCTL_SERIAL_CLR_RTS, {}, 0, kOk, 0},
        IoctlCase{"SetXoff", IOCTL_SERIAL_SET_XOFF, {}, 0, kOk, 0},
        IoctlCase{"SetXon", IOCTL_SERIAL_SET_XON, {}, 0, kOk, 0},
        IoctlCase{"GetWaitMask", IOCTL_SERIAL_GET_WAIT_MASK, {}, 4, kOk, 4},
        IoctlCase{"GetWaitMaskShort", IOCTL_SERIAL_GET_WAIT_MASK, {}, 3, kSmall, 0},
        IoctlCase{"SetWaitMask", IOCTL_SERIAL_SET_WAIT_MASK, Word(0x1FFF), 0, kOk, 0},
        IoctlCase{"SetWaitMaskTooLarge", IOCTL_SERIAL_SET_WAIT_MASK, Word(0x2000), 0, kInvalid, 0},
        IoctlCase{"SetWaitMaskShort", IOCTL_SERIAL_SET_WAIT_MASK, Bytes(3), 0, kSmall, 0},
        IoctlCase{"WaitOnMaskShort", IOCTL_SERIAL_WAIT_ON_MASK, {}, 3, kSmall, 0},
        IoctlCase{"Purge", IOCTL_SERIAL_PURGE, Word(0x0F), 0, kOk, 0},
        IoctlCase{"Purge16", IOCTL_SERIAL_PURGE, Word(16), 0, kInvalid, 0},
        IoctlCase{"PurgeShort", IOCTL_SERIAL_PURGE, Bytes(3), 0, kSmall, 0},
        IoctlCase{"GetBaudRate", IOCTL_SERIAL_GET_BAUD_RATE, {}, 4, kOk, 4},
        IoctlCase{"GetLineControl", IOCTL_SERIAL_GET_LINE_CONTROL, {}, 3, kOk, 3},
        IoctlCase{"GetLineControlShort", IOCTL_SERIAL_GET_LINE_CONTROL, {}, 2, kSmall, 0},
        IoctlCase{"GetChars", IOCTL_SERIAL_GET_CHARS, {}, 6, kOk, 6},
        IoctlCase{"SetChars", IOCTL_SERIAL_SET_CHARS, Bytes(6), 0, kOk, 0},
        IoctlCase{"SetCharsShort", IOCTL_SERIAL_SET_CHARS, Bytes(5), 0, kSmall, 0},
        IoctlCase{"GetHandflow", IOCTL_SERIAL_GET_HANDFLOW, {}, 16, kOk, 16},
        IoctlCase{"SetHandflow", IOCTL_SERIAL_SET_HANDFLOW, Bytes(16), 0, kOk, 0},
        IoctlCase{"SetHandflowShort", IOCTL_SERIAL_SET_HANDFLOW, Bytes(15), 0, kSmall, 0},
        IoctlCase{"GetModemStatus", IOCTL_SERIAL_GET_MODEMSTATUS, {}, 4, kOk, 4},
        IoctlCase{"GetCommStatus", IOCTL_SERIAL_GET_COMMSTATUS, {}, 20, kOk, 20},
        IoctlCase{"GetCommStatusShort", IOCTL_SERIAL_GET_COMMSTATUS, {}, 19, kSmall, 0},
        IoctlCase{"XoffCounterZero", IOCTL_SERIAL_XOFF_COUNTER, Bytes(12), 0, kInvalid, 0},
        IoctlCase{"XoffCounterShort", IOCTL_SERIAL_XOFF_COUNTER, Bytes(11), 0, kSmall, 0},
        IoctlCase{"GetProperties", IOCTL_SERIAL_GET_PROPERTIES, {}, 64, kOk, 64},
        IoctlCase{"GetPropertiesShort", IOCTL_SERIAL_GET_PROPERTIES, {}, 63, kSmall, 0},
        IoctlCase{"GetDtrRts", IOCTL_SERIAL_GET_DTRRTS, {}, 4, kOk, 4},
        IoctlCase{"LsrMstXon", IOCTL_SERIAL_LSRMST_INSERT, {0x11}, 0, kInvalid, 0},
        IoctlCase{"LsrMstXoff", IOCTL_SERIAL_LSRMST_INSERT, {0x13}, 0, kInvalid, 0},
        IoctlCase{"LsrMstFF", IOCTL_SERIAL_LSRMST_INSERT, {0xFF}, 0, kOk, 0},
        IoctlCase{"LsrMstShort", IOCTL_SERIAL_LSRMST_INSERT, {}, 0, kSmall, 0},
        IoctlCase{"ConfigSize", IOCTL_SERIAL_CONFIG_SIZE, {}, 4, kOk, 4},
        IoctlCase{"GetStats", IOCTL_SERIAL_GET_STATS, {}, 24, kOk, 24},
        IoctlCase{"GetStatsShort", IOCTL_SERIAL_GET_STATS, {}, 23, kSmall, 0},
        IoctlCase{"ClearStats", IOCTL_SERIAL_CLEAR_STATS, {}, 0, kOk, 0},
        IoctlCase{"GetCommConfig", IOCTL_SERIAL_GET_COMMCONFIG, {}, 64, kInvalid, 0},
        IoctlCase{"SetCommConfig", IOCTL_SERIAL_SET_COMMCONFIG, Bytes(64), 0, kInvalid, 0},
        IoctlCase{"GetModemControl", IOCTL_SERIAL_GET_MODEM_CONTROL, {}, 4, kInvalid, 0},
        IoctlCase{"SetModemControl", IOCTL_SERIAL_SET_MODEM_CONTROL, Word(0), 0, kInvalid, 0},
        IoctlCase{"SetFifoControl", IOCTL_SERIAL_SET_FIFO_CONTROL, Word(0), 0, kInvalid, 0},
        IoctlCase{"Unknown", SerialIoControlCode(0x7FF), {}, 0, kInvalid, 0},
        IoctlCase{"GetHandleShort", IOCTL_VAVADAPORT_GET_HANDLE, {}, 2, kSmall, 0},
        IoctlCase{"ConfigHandle", IOCTL_VAVADAPORT_CONFIG_HANDLE, {}, 0, kOk, 0}),
    [](const auto& info) { return std::string(info.param.what); });

using SerialStateTest = PortTest;

TEST_F(SerialStateTest, ANewPortHasItsInitialStateAndKeepsWhatIsSet) {
    SetValues({{"OnFly", 0u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // Opened without FILE_FLAG_OVERLAPPED, so GetCommState and the other Win32 helpers below
    // complete before they return.
    HANDLE port = Open("COM9", false);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.BaudRate, SERIAL_BAUD_9600); // the bit, not a rate
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_ENABLE);
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);

    COMMPROP properties{};
    ASSERT_TRUE(GetCommProperties(port, &properties));
    EXPECT_EQ(properties.wPacketLength, 64);
    // The property masks are compared as raw values, exactly as the driver fills them in.
    EXPECT_EQ(properties.dwSettableBaud, 0x10026B40u);
    EXPECT_EQ(properties.wSettableStopParity, 0x1F07);

    // The DCB that was just read is edited in place, written back and then read into a fresh DCB,
    // so the check shows that the driver kept the new rate, size and parity.
    ASSERT_TRUE(BuildCommDCBA("baud=14400 parity=N data=8 stop=1", &dcb));
    ASSERT_TRUE(SetCommState(port, &dcb));
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 14400u);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);

    DWORD lines = 0;
    // After CLRDTR and SETRTS, GET_DTRRTS must report the RTS bit alone, which shows that the two
    // lines are tracked separately.
    ASSERT_TRUE(EscapeCommFunction(port, CLRDTR));
    ASSERT_TRUE(EscapeCommFunction(port, SETRTS));
    ASSERT_TRUE(
        DeviceIoControl(port, IOCTL_SERIAL_GET_DTRRTS, nullptr, 0, &lines, 4, nullptr, nullptr));
    EXPECT_EQ(lines, SERIAL_RTS_STATE);

    // Five distinct values, so a swapped or dropped field makes the memcmp below fail.
    COMMTIMEOUTS timeouts{1, 2, 3, 4, 5};
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    COMMTIMEOUTS read{};
    ASSERT_TRUE(GetCommTimeouts(port, &read));
    EXPECT_EQ(std::memcmp(&read, &timeouts, sizeof(read)), 0);

    // Nine data bits are refused, as in the WordLength9 row. The driver's STATUS_INVALID_PARAMETER
    // reaches the caller as ERROR_INVALID_PARAMETER.
    dcb.ByteSize = 9;
    EXPECT_FALSE(SetCommState(port, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(port);
}

TEST_F(SerialStateTest, OutOfBandChangesQueueASynchronisation) {
    // In mode 1 every settings change calls SyncAll on the recording channel, which logs it as a
    // "sync" event.
    SetValues({{"OnFly", 1u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE port = Open("COM9", false);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    ASSERT_TRUE(BuildCommDCBA("9600,n,8,1", &dcb));
    ASSERT_TRUE(SetCommState(port, &dcb));
    // Baud rate, line control, handflow, DTR and RTS: one synchronisation each.
    EXPECT_TRUE(Log().WaitFor("sync", 5));
    CloseHandle(port);
}

TEST_F(SerialStateTest, InBandChangesWaitBehindEarlierWrites) {
    // In mode 2 a settings change is sent as SendInbandCommand, which the recording channel logs
    // as "inband" together with the control code.
    SetValues({{"OnFly", 2u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE port = Open("COM9", false);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // This write is synchronous and the baud rate request follows it, so the test requires the
    // write's data event to come first in the log.
    ASSERT_TRUE(WriteFile(port, "AB", 2, &written, nullptr));
    SERIAL_BAUD_RATE rate{9600};
    ASSERT_TRUE(DeviceIoControl(port, IOCTL_SERIAL_SET_BAUD_RATE, &rate, sizeof(rate), nullptr, 0,
                                nullptr, nullptr));
    ASSERT_TRUE(Log().WaitFor("inband", 1));
    std::vector<PipelineEvent> events = Log().Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "data");
    EXPECT_EQ(events[1].kind, "inband");
    EXPECT_EQ(events[1].code, IOCTL_SERIAL_SET_BAUD_RATE);
    CloseHandle(port);
}

// Settings changed and characters sent at once while the worker is busy with a write go out
// before the data written after them: the device server applies the new settings to those
// data, and the character goes ahead of them.
TEST_F(SerialStateTest, WhatIsAskedForBeforeAWriteGoesOutBeforeItsData) {
    SetValues({{"OnFly", 1u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // From here on the recording writer logs each chunk and then blocks until LetDataGo is called,
    // which keeps the worker inside the first write.
    Log().HoldData();
    Pending first;
    first.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WriteFile(port, "A", 1, nullptr, &first.overlapped);
    // The "data" event is logged before the writer blocks, so seeing it means the worker is parked
    // inside the write of "A".
    ASSERT_TRUE(Log().WaitFor("data", 1)) << "the worker is inside the first write";

    SERIAL_BAUD_RATE rate{19200};
    // Control waits for completion, so both requests must finish while the worker is still held in
    // the first write.
    EXPECT_EQ(Control(port, IOCTL_SERIAL_SET_BAUD_RATE, &rate, sizeof(rate), nullptr, 0).status,
              STATUS_SUCCESS);
    UCHAR immediate = 'X';
    EXPECT_EQ(Control(port, IOCTL_SERIAL_IMMEDIATE_CHAR, &immediate, sizeof(immediate), nullptr, 0)
                  .status,
              STATUS_SUCCESS);
    Pending second;
    second.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // "B" is queued after the baud rate change and the immediate character, and it cannot go out
    // until the hold is released.
    WriteFile(port, "B", 1, nullptr, &second.overlapped);
    Log().LetDataGo();
    EXPECT_EQ(Finish(port, first).status, STATUS_SUCCESS);
    EXPECT_EQ(Finish(port, second).status, STATUS_SUCCESS);
    // The immediate character is logged as data too, which is why three data events are expected:
    // "A", "X" and "B".
    ASSERT_TRUE(Log().WaitFor("data", 3));

    std::vector<std::string> order;
    for (const PipelineEvent& event : Log().Events())
        order.push_back(event.kind == "data" ? std::string(event.bytes.begin(), event.bytes.end())
                                             : event.kind);
    // The sync from the baud rate change lands after "A", which was already being written, and
    // both it and "X" come before "B".
    EXPECT_EQ(order, (std::vector<std::string>{"A", "sync", "X", "B"}));
    CloseHandle(port);
}

} // namespace
} // namespace mirel_test
