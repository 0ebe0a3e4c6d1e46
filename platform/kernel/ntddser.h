/*
 * Every I/O-control code here comes from SerialIoControlCode, which keeps device type, method and
 * access fixed and varies only the function number, so two codes are equal exactly when their
 * function numbers are. Each constant either is a single-bit flag combined with OR or is a small
 * value stored whole in a field, and the masks show which kind a field holds. The size checks at
 * the end stop the build if any layout drifts.
 */
#pragma once
// The serial port interface shared by serial drivers and the user-mode communications API: the
// I/O-control codes of FILE_DEVICE_SERIAL_PORT devices, their buffers, and the bits and values
// they carry. Layouts keep their 32-bit Windows sizes (checked below), since they travel as raw
// buffers between the communications API and the drivers.

#include "platform/kernel/io.h"

// Being constexpr, the result can initialise the constants below at compile time and can serve as
// a case label in a driver's switch.
constexpr ULONG SerialIoControlCode(ULONG function) {
    return CTL_CODE(FILE_DEVICE_SERIAL_PORT, function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}

// Function numbers run from 1 to 39 without gaps, so a new code needs an unused number or it
// collides with an existing code.
constexpr ULONG IOCTL_SERIAL_SET_BAUD_RATE = SerialIoControlCode(1);
constexpr ULONG IOCTL_SERIAL_SET_QUEUE_SIZE = SerialIoControlCode(2);
constexpr ULONG IOCTL_SERIAL_SET_LINE_CONTROL = SerialIoControlCode(3);
constexpr ULONG IOCTL_SERIAL_SET_BREAK_ON = SerialIoControlCode(4);
constexpr ULONG IOCTL_SERIAL_SET_BREAK_OFF = SerialIoControlCode(5);
constexpr ULONG IOCTL_SERIAL_IMMEDIATE_CHAR = SerialIoControlCode(6);
constexpr ULONG IOCTL_SERIAL_SET_TIMEOUTS = SerialIoControlCode(7);
constexpr ULONG IOCTL_SERIAL_GET_TIMEOUTS = SerialIoControlCode(8);
constexpr ULONG IOCTL_SERIAL_SET_DTR = SerialIoControlCode(9);
constexpr ULONG IOCTL_SERIAL_CLR_DTR = SerialIoControlCode(10);
constexpr ULONG IOCTL_SERIAL_RESET_DEVICE = SerialIoControlCode(11);
constexpr ULONG IOCTL_SERIAL_SET_RTS = SerialIoControlCode(12);
constexpr ULONG IOCTL_SERIAL_CLR_RTS = SerialIoControlCode(13);
constexpr ULONG IOCTL_SERIAL_SET_XOFF = SerialIoControlCode(14);
constexpr ULONG IOCTL_SERIAL_SET_XON = SerialIoControlCode(15);
constexpr ULONG IOCTL_SERIAL_GET_WAIT_MASK = SerialIoControlCode(16);
constexpr ULONG IOCTL_SERIAL_SET_WAIT_MASK = SerialIoControlCode(17);
constexpr ULONG IOCTL_SERIAL_WAIT_ON_MASK = SerialIoControlCode(18);
constexpr ULONG IOCTL_SERIAL_PURGE = SerialIoControlCode(19);
constexpr ULONG IOCTL_SERIAL_GET_BAUD_RATE = SerialIoControlCode(20);
constexpr ULONG IOCTL_SERIAL_GET_LINE_CONTROL = SerialIoControlCode(21);
constexpr ULONG IOCTL_SERIAL_GET_CHARS = SerialIoControlCode(22);
constexpr ULONG IOCTL_SERIAL_SET_CHARS = SerialIoControlCode(23);
constexpr ULONG IOCTL_SERIAL_GET_HANDFLOW = SerialIoControlCode(24);
constexpr ULONG IOCTL_SERIAL_SET_HANDFLOW = SerialIoControlCode(25);
constexpr ULONG IOCTL_SERIAL_GET_MODEMSTATUS = SerialIoControlCode(26);
constexpr ULONG IOCTL_SERIAL_GET_COMMSTATUS = SerialIoControlCode(27);
constexpr ULONG IOCTL_SERIAL_XOFF_COUNTER = SerialIoControlCode(28);
constexpr ULONG IOCTL_SERIAL_GET_PROPERTIES = SerialIoControlCode(29);
constexpr ULONG IOCTL_SERIAL_GET_DTRRTS = SerialIoControlCode(30);
constexpr ULONG IOCTL_SERIAL_LSRMST_INSERT = SerialIoControlCode(31);
constexpr ULONG IOCTL_SERIAL_CONFIG_SIZE = SerialIoControlCode(32);
constexpr ULONG IOCTL_SERIAL_GET_COMMCONFIG = SerialIoControlCode(33);
constexpr ULONG IOCTL_SERIAL_SET_COMMCONFIG = SerialIoControlCode(34);
constexpr ULONG IOCTL_SERIAL_GET_STATS = SerialIoControlCode(35);
constexpr ULONG IOCTL_SERIAL_CLEAR_STATS = SerialIoControlCode(36);
constexpr ULONG IOCTL_SERIAL_GET_MODEM_CONTROL = SerialIoControlCode(37);
constexpr ULONG IOCTL_SERIAL_SET_MODEM_CONTROL = SerialIoControlCode(38);
constexpr ULONG IOCTL_SERIAL_SET_FIFO_CONTROL = SerialIoControlCode(39);

// Internal I/O-control codes (IRP_MJ_INTERNAL_DEVICE_CONTROL).
constexpr ULONG IOCTL_SERIAL_INTERNAL_DO_WAIT_WAKE = SerialIoControlCode(1);
// Functions 1 to 4 give the internal codes the same values as IOCTL_SERIAL_SET_BAUD_RATE through
// IOCTL_SERIAL_SET_BREAK_ON. A driver can therefore tell them apart only by the major function of
// the request, never by the code alone.
constexpr ULONG IOCTL_SERIAL_INTERNAL_CANCEL_WAIT_WAKE = SerialIoControlCode(2);
constexpr ULONG IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS = SerialIoControlCode(3);
constexpr ULONG IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS = SerialIoControlCode(4);

// Completion statuses particular to serial requests.
constexpr NTSTATUS STATUS_SERIAL_MORE_WRITES = static_cast<NTSTATUS>(0x40000008);
constexpr NTSTATUS STATUS_SERIAL_COUNTER_TIMEOUT = static_cast<NTSTATUS>(0x4000000C);

struct SERIAL_BAUD_RATE {
    ULONG BaudRate;
};

// Baud-rate bits (SERIAL_COMMPROP's MaxBaud and SettableBaud; a driver may also store them as
// its rate).
constexpr ULONG SERIAL_BAUD_075 = 0x00000001;
constexpr ULONG SERIAL_BAUD_110 = 0x00000002;
constexpr ULONG SERIAL_BAUD_134_5 = 0x00000004;
constexpr ULONG SERIAL_BAUD_150 = 0x00000008;
constexpr ULONG SERIAL_BAUD_300 = 0x00000010;
constexpr ULONG SERIAL_BAUD_600 = 0x00000020;
constexpr ULONG SERIAL_BAUD_1200 = 0x00000040;
constexpr ULONG SERIAL_BAUD_1800 = 0x00000080;
constexpr ULONG SERIAL_BAUD_2400 = 0x00000100;
constexpr ULONG SERIAL_BAUD_4800 = 0x00000200;
constexpr ULONG SERIAL_BAUD_7200 = 0x00000400;
constexpr ULONG SERIAL_BAUD_9600 = 0x00000800;
constexpr ULONG SERIAL_BAUD_14400 = 0x00001000;
constexpr ULONG SERIAL_BAUD_19200 = 0x00002000;
constexpr ULONG SERIAL_BAUD_38400 = 0x00004000;
constexpr ULONG SERIAL_BAUD_56K = 0x00008000;
// The bits do not follow the rates in order: 128K has 0x10000, which is below 115200 at 0x20000
// and 57600 at 0x40000, so comparing bit values does not compare speeds.
constexpr ULONG SERIAL_BAUD_128K = 0x00010000;
constexpr ULONG SERIAL_BAUD_115200 = 0x00020000;
constexpr ULONG SERIAL_BAUD_57600 = 0x00040000;
// SERIAL_BAUD_USER sits far above the fixed rates. The nineteen fixed-rate bits together make the
// mask 0x0007FFFF.
constexpr ULONG SERIAL_BAUD_USER = 0x10000000;

// Three single bytes with no padding. Each field holds one of the values defined below, not a
// combination of bits.
struct SERIAL_LINE_CONTROL {
    UCHAR StopBits;
    UCHAR Parity;
    UCHAR WordLength;
};

// Stop-bit values are codes, not counts: one stop bit is 0, one and a half is 1, and two is 2.
constexpr UCHAR STOP_BIT_1 = 0;
constexpr UCHAR STOP_BITS_1_5 = 1;
constexpr UCHAR STOP_BITS_2 = 2;
// The parity values 0 to 4 are exclusive choices, and OR-ing two of them yields another valid
// choice: ODD_PARITY | EVEN_PARITY is 3, MARK_PARITY.
constexpr UCHAR NO_PARITY = 0;
constexpr UCHAR ODD_PARITY = 1;
constexpr UCHAR EVEN_PARITY = 2;
constexpr UCHAR MARK_PARITY = 3;
constexpr UCHAR SPACE_PARITY = 4;

struct SERIAL_TIMEOUTS {
    ULONG ReadIntervalTimeout;
    ULONG ReadTotalTimeoutMultiplier;
    ULONG ReadTotalTimeoutConstant;
    ULONG WriteTotalTimeoutMultiplier;
    ULONG WriteTotalTimeoutConstant;
};

struct SERIAL_CHARS {
    UCHAR EofChar;
    UCHAR ErrorChar;
    UCHAR BreakChar;
    UCHAR EventChar;
    UCHAR XonChar;
    UCHAR XoffChar;
};

// XonLimit and XoffLimit are signed LONGs while the two flag words are ULONGs; the four 4-byte
// fields make the 16 bytes checked below.
struct SERIAL_HANDFLOW {
    ULONG ControlHandShake;
    ULONG FlowReplace;
    LONG XonLimit;
    LONG XoffLimit;
};

// ControlHandShake bits.
constexpr ULONG SERIAL_DTR_MASK = 0x03;
// SERIAL_DTR_MASK covers a two-bit field, so read it as ControlHandShake & SERIAL_DTR_MASK. For
// example, 0x0A gives 0x02, which is DTR handshake, while the CTS handshake bit 0x08 is also set.
constexpr ULONG SERIAL_DTR_CONTROL = 0x01;
constexpr ULONG SERIAL_DTR_HANDSHAKE = 0x02;
constexpr ULONG SERIAL_CTS_HANDSHAKE = 0x08;
constexpr ULONG SERIAL_DSR_HANDSHAKE = 0x10;
constexpr ULONG SERIAL_DCD_HANDSHAKE = 0x20;
constexpr ULONG SERIAL_DSR_SENSITIVITY = 0x40;
// This bit has the same value, 0x80000000, as SERIAL_XOFF_CONTINUE. The two live in different
// words of SERIAL_HANDFLOW, so a bit means something only together with its field.
constexpr ULONG SERIAL_ERROR_ABORT = 0x80000000;
// FlowReplace bits.
constexpr ULONG SERIAL_AUTO_TRANSMIT = 0x01;
constexpr ULONG SERIAL_AUTO_RECEIVE = 0x02;
constexpr ULONG SERIAL_ERROR_CHAR = 0x04;
constexpr ULONG SERIAL_NULL_STRIPPING = 0x08;
constexpr ULONG SERIAL_BREAK_CHAR = 0x10;
constexpr ULONG SERIAL_RTS_MASK = 0xC0;
constexpr ULONG SERIAL_RTS_CONTROL = 0x40;
constexpr ULONG SERIAL_RTS_HANDSHAKE = 0x80;
// SERIAL_TRANSMIT_TOGGLE equals SERIAL_RTS_MASK, so a test of FlowReplace & SERIAL_RTS_HANDSHAKE
// is also true for toggle. Compare FlowReplace & SERIAL_RTS_MASK with the wanted value instead:
// 0xC0 means toggle and 0x80 means handshake.
constexpr ULONG SERIAL_TRANSMIT_TOGGLE = 0xC0;
constexpr ULONG SERIAL_XOFF_CONTINUE = 0x80000000;

// SERIAL_STATUS Errors bits.
constexpr ULONG SERIAL_ERROR_BREAK = 0x00000001;
// Each error is its own bit, so several errors can be reported together; for example, 0x06 is
// framing plus overrun.
constexpr ULONG SERIAL_ERROR_FRAMING = 0x00000002;
constexpr ULONG SERIAL_ERROR_OVERRUN = 0x00000004;
constexpr ULONG SERIAL_ERROR_QUEUEOVERRUN = 0x00000008;
constexpr ULONG SERIAL_ERROR_PARITY = 0x00000010;

// Four ULONGs and two BOOLEANs make 18 bytes, and ULONG alignment pads the structure to the 20
// bytes checked below.
struct SERIAL_STATUS {
    ULONG Errors;
    ULONG HoldReasons;
    ULONG AmountInInQueue;
    ULONG AmountInOutQueue;
    BOOLEAN EofReceived;
    BOOLEAN WaitForImmediate;
};

struct SERIAL_QUEUE_SIZE {
    ULONG InSize;
    ULONG OutSize;
};

// Timeout and Counter take 4 bytes each and XoffChar takes 1, which makes 9 bytes padded to 12.
struct SERIAL_XOFF_COUNTER {
    ULONG Timeout; // milliseconds
    LONG Counter;
    UCHAR XoffChar;
};

// The fields add up to 62 bytes with ProvChar's single WCHAR, and ULONG alignment pads the
// structure to 64. ProvChar is declared with one element, so sizeof counts only that one.
struct SERIAL_COMMPROP {
    USHORT PacketLength;
    USHORT PacketVersion;
    ULONG ServiceMask;
    ULONG Reserved1;
    ULONG MaxTxQueue;
    ULONG MaxRxQueue;
    ULONG MaxBaud;
    ULONG ProvSubType;
    ULONG ProvCapabilities;
    ULONG SettableParams;
    ULONG SettableBaud;
    USHORT SettableData;
    USHORT SettableStopParity;
    ULONG CurrentTxQueue;
    ULONG CurrentRxQueue;
    ULONG ProvSpec1;
    ULONG ProvSpec2;
    WCHAR ProvChar[1];
};

// Both values are 1, so they can be told apart only by which SERIAL_COMMPROP field carries them.
constexpr ULONG SERIAL_SP_SERIALCOMM = 0x00000001;
constexpr ULONG SERIAL_SP_RS232 = 0x00000001;

struct SERIALPERF_STATS {
    ULONG ReceivedCount;
    ULONG TransmittedCount;
    ULONG FrameErrorCount;
    ULONG SerialOverrunErrorCount;
    ULONG BufferOverrunErrorCount;
    ULONG ParityErrorCount;
};

// Wait-mask events.
constexpr ULONG SERIAL_EV_RXCHAR = 0x0001;
// Each event is its own bit, from 0x0001 to 0x1000, so a wait mask combines them; for example,
// SERIAL_EV_RXCHAR | SERIAL_EV_TXEMPTY is 0x0005.
constexpr ULONG SERIAL_EV_RXFLAG = 0x0002;
constexpr ULONG SERIAL_EV_TXEMPTY = 0x0004;
constexpr ULONG SERIAL_EV_CTS = 0x0008;
constexpr ULONG SERIAL_EV_DSR = 0x0010;
constexpr ULONG SERIAL_EV_RLSD = 0x0020;
constexpr ULONG SERIAL_EV_BREAK = 0x0040;
constexpr ULONG SERIAL_EV_ERR = 0x0080;
constexpr ULONG SERIAL_EV_RING = 0x0100;
constexpr ULONG SERIAL_EV_PERR = 0x0200;
constexpr ULONG SERIAL_EV_RX80FULL = 0x0400;
constexpr ULONG SERIAL_EV_EVENT1 = 0x0800;
constexpr ULONG SERIAL_EV_EVENT2 = 0x1000;

// Purge mask.
constexpr ULONG SERIAL_PURGE_TXABORT = 0x00000001;
// The four purge bits combine freely, and 0x0F requests all of them in one call.
constexpr ULONG SERIAL_PURGE_RXABORT = 0x00000002;
constexpr ULONG SERIAL_PURGE_TXCLEAR = 0x00000004;
constexpr ULONG SERIAL_PURGE_RXCLEAR = 0x00000008;

// Modem status bits (IOCTL_SERIAL_GET_MODEMSTATUS) and the DTR/RTS bits (GET_DTRRTS).
constexpr ULONG SERIAL_CTS_STATE = 0x00000010;
// The modem status bits, 0x10 to 0x80, and the DTR and RTS bits, 0x01 and 0x02, do not overlap,
// even though each set comes from its own I/O-control code.
constexpr ULONG SERIAL_DSR_STATE = 0x00000020;
constexpr ULONG SERIAL_RI_STATE = 0x00000040;
constexpr ULONG SERIAL_DCD_STATE = 0x00000080;
constexpr ULONG SERIAL_DTR_STATE = 0x00000001;
constexpr ULONG SERIAL_RTS_STATE = 0x00000002;

// The byte that IOCTL_SERIAL_LSRMST_INSERT's escape character is followed by for an escaped
// data byte.
constexpr UCHAR SERIAL_LSRMST_ESCAPE = 0x00;

// The expected sizes follow from the field sizes: SERIAL_TIMEOUTS, for example, is five 4-byte
// ULONGs, or 20 bytes. If ULONG were 8 bytes, this check would fail the build instead of letting
// buffers be misread.
static_assert(sizeof(SERIAL_LINE_CONTROL) == 3);
// SERIALPERF_STATS below follows the same pattern: six ULONG counters, or 24 bytes.
static_assert(sizeof(SERIAL_TIMEOUTS) == 20);
static_assert(sizeof(SERIAL_CHARS) == 6);
static_assert(sizeof(SERIAL_HANDFLOW) == 16);
static_assert(sizeof(SERIAL_STATUS) == 20);
static_assert(sizeof(SERIAL_XOFF_COUNTER) == 12);
static_assert(sizeof(SERIAL_COMMPROP) == 64);
static_assert(sizeof(SERIALPERF_STATS) == 24);
