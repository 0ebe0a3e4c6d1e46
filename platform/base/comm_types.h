/*
 * Plain layouts of the Win32 serial structures, followed by the bit values of ClearCommError's
 * errors and of the event masks. Each flag group is made of ULONG bit-fields that fill exactly 32
 * bits, so a structure has the same size as its Win32 counterpart. The static_asserts fix the
 * sizes that callers exchange with the communications layer. A size changes if any field is added,
 * removed or widened.
 */
#pragma once
// The communications structures of the Win32 serial API, which the 9x communications layer
// (VCOMM) takes and hands back as they are: the device-control block, time-outs, queue status
// and properties. The constants that go with them are the Win32 layer's (platform/win32/comm.h).

#include "platform/base/types.h"

// The fourteen flag fields and fDummy2 add up to exactly 32 bits (1+1+1+1+2+1+1+1+1+1+1+2+1+17),
// so all of them share one ULONG.
struct DCB {
    ULONG DCBlength;
    ULONG BaudRate;
    ULONG fBinary : 1;
    ULONG fParity : 1;
    ULONG fOutxCtsFlow : 1;
    ULONG fOutxDsrFlow : 1;
    ULONG fDtrControl : 2;
    ULONG fDsrSensitivity : 1;
    ULONG fTXContinueOnXoff : 1;
    ULONG fOutX : 1;
    ULONG fInX : 1;
    ULONG fErrorChar : 1;
    ULONG fNull : 1;
    ULONG fRtsControl : 2;
    ULONG fAbortOnError : 1;
    ULONG fDummy2 : 17;
    USHORT wReserved;
    USHORT XonLim;
    USHORT XoffLim;
    UCHAR ByteSize;
    UCHAR Parity;
    UCHAR StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    USHORT wReserved1;
};
using LPDCB = DCB*;
// 28 bytes, with no padding: three ULONGs (12), three USHORTs (6), eight one-byte fields (8) and
// wReserved1 (2).
static_assert(sizeof(DCB) == 28);

struct COMMTIMEOUTS {
    ULONG ReadIntervalTimeout;
    ULONG ReadTotalTimeoutMultiplier;
    ULONG ReadTotalTimeoutConstant;
    ULONG WriteTotalTimeoutMultiplier;
    ULONG WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

// Seven flag bits and 25 reserved bits make one ULONG, which the two queue counts follow.
struct COMSTAT {
    ULONG fCtsHold : 1;
    ULONG fDsrHold : 1;
    ULONG fRlsdHold : 1;
    ULONG fXoffHold : 1;
    ULONG fXoffSent : 1;
    ULONG fEof : 1;
    ULONG fTxim : 1;
    ULONG fReserved : 25;
    ULONG cbInQue;
    ULONG cbOutQue;
};
using LPCOMSTAT = COMSTAT*;

struct COMMPROP {
    USHORT wPacketLength;
    USHORT wPacketVersion;
    ULONG dwServiceMask;
    ULONG dwReserved1;
    ULONG dwMaxTxQueue;
    ULONG dwMaxRxQueue;
    ULONG dwMaxBaud;
    ULONG dwProvSubType;
    ULONG dwProvCapabilities;
    ULONG dwSettableParams;
    ULONG dwSettableBaud;
    USHORT wSettableData;
    USHORT wSettableStopParity;
    ULONG dwCurrentTxQueue;
    ULONG dwCurrentRxQueue;
    ULONG dwProvSpec1;
    ULONG dwProvSpec2;
    // The one-element array marks where provider data begins, and that data runs past the
    // structure. sizeof counts only its first element.
    WCHAR wcProvChar[1];
};
using LPCOMMPROP = COMMPROP*;
// 64 bytes: two USHORTs (4), nine ULONGs (36), two USHORTs (4), four ULONGs (16) and one WCHAR (2)
// make 62, and alignment pads that to 64.
static_assert(sizeof(COMMPROP) == 64);

struct COMMCONFIG {
    ULONG dwSize;
    USHORT wVersion;
    USHORT wReserved;
    DCB dcb;
    ULONG dwProviderSubType;
    ULONG dwProviderOffset;
    ULONG dwProviderSize;
    WCHAR wcProviderData[1];
};
using LPCOMMCONFIG = COMMCONFIG*;
// 52 bytes: 8 bytes of header, the 28-byte DCB and three ULONGs make 48, the WCHAR brings it to
// 50, and padding brings it to 52.
static_assert(sizeof(COMMCONFIG) == 52);

// ClearCommError's error bits.
constexpr ULONG CE_RXOVER = 0x0001;
// Each error has its own bit, so one result can carry several errors ORed together.
constexpr ULONG CE_OVERRUN = 0x0002;
constexpr ULONG CE_RXPARITY = 0x0004;
constexpr ULONG CE_FRAME = 0x0008;
constexpr ULONG CE_BREAK = 0x0010;

// Events of SetCommMask and WaitCommEvent.
constexpr ULONG EV_RXCHAR = 0x0001;
// One bit per event, so a mask is an OR of these values.
constexpr ULONG EV_RXFLAG = 0x0002;
constexpr ULONG EV_TXEMPTY = 0x0004;
constexpr ULONG EV_CTS = 0x0008;
constexpr ULONG EV_DSR = 0x0010;
constexpr ULONG EV_RLSD = 0x0020;
constexpr ULONG EV_BREAK = 0x0040;
constexpr ULONG EV_ERR = 0x0080;
constexpr ULONG EV_RING = 0x0100;

