/*
 * Implements the Win32 communications calls over a serial driver's IOCTLs. Each call first asks
 * comm9x whether the handle is one of its own, and if it is, hands the whole call to comm9x. Other
 * handles go through SerialRequest, which issues one DeviceIoControl with a private event and
 * waits for it. GetCommState and SetCommState translate a DCB to and from four driver structures,
 * and BuildCommDCBA fills a DCB from a text definition using the small parsers below it.
 */
#include "platform/win32/comm.h"

#include "platform/kernel/ntddser.h"
#include "platform/win32/comm9x.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// One serial request that ends before the call returns, on a synchronous or overlapped handle.
bool SerialRequest(HANDLE file, ULONG code, const void* input = nullptr, DWORD inputLength = 0,
                   void* output = nullptr, DWORD outputLength = 0) {
    // The manual-reset event lets the request run on a handle opened for overlapped I/O; a pending
    // request is waited for here, so the caller never sees ERROR_IO_PENDING.
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr)
        return false;
    DWORD returned = 0;
    BOOL done = DeviceIoControl(file, code, const_cast<void*>(input), inputLength, output,
                                outputLength, &returned, &overlapped);
    if (!done && GetLastError() == ERROR_IO_PENDING)
        done = GetOverlappedResult(file, &overlapped, &returned, TRUE);
    // The request's error is saved before CloseHandle and set again after it, so the caller reads
    // the request's error rather than whatever the close leaves behind.
    DWORD error = done ? 0 : GetLastError();
    CloseHandle(overlapped.hEvent);
    if (!done)
        SetLastError(error);
    return done != FALSE;
}

// The buffer length is sizeof(T), so T must have exactly the layout the driver expects for that
// code.
template <typename T> bool Query(HANDLE file, ULONG code, T* value) {
    return SerialRequest(file, code, nullptr, 0, value, sizeof(T));
}

template <typename T> bool Store(HANDLE file, ULONG code, const T& value) {
    return SerialRequest(file, code, &value, sizeof(T));
}

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

} // namespace

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::GetState(hFile, lpDCB);
    if (lpDCB == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    SERIAL_BAUD_RATE rate{};
    SERIAL_LINE_CONTROL line{};
    SERIAL_CHARS chars{};
    SERIAL_HANDFLOW handflow{};
    // The four queries run in order and stop at the first failure; the DCB is cleared and filled
    // only after all four succeed, so a failed call leaves it as it was.
    if (!Query(hFile, IOCTL_SERIAL_GET_BAUD_RATE, &rate) ||
        !Query(hFile, IOCTL_SERIAL_GET_LINE_CONTROL, &line) ||
        !Query(hFile, IOCTL_SERIAL_GET_CHARS, &chars) ||
        !Query(hFile, IOCTL_SERIAL_GET_HANDFLOW, &handflow))
        return FALSE;

    std::memset(lpDCB, 0, sizeof(DCB));
    lpDCB->DCBlength = sizeof(DCB);
    lpDCB->BaudRate = rate.BaudRate;
    // Binary mode is always reported, and fParity is derived from whether the line has any parity
    // at all.
    lpDCB->fBinary = 1;
    lpDCB->fParity = line.Parity != NO_PARITY;
    lpDCB->ByteSize = line.WordLength;
    lpDCB->Parity = line.Parity;
    lpDCB->StopBits = line.StopBits;
    lpDCB->XonChar = static_cast<char>(chars.XonChar);
    lpDCB->XoffChar = static_cast<char>(chars.XoffChar);
    lpDCB->ErrorChar = static_cast<char>(chars.ErrorChar);
    lpDCB->EofChar = static_cast<char>(chars.EofChar);
    lpDCB->EvtChar = static_cast<char>(chars.EventChar);

    ULONG control = handflow.ControlHandShake;
    ULONG flow = handflow.FlowReplace;
    // Only the exact DTR-control and DTR-handshake values map to their modes; any other value of
    // the masked bits, including none, reads as disabled.
    ULONG dtr = control & SERIAL_DTR_MASK;
    lpDCB->fDtrControl = dtr == SERIAL_DTR_CONTROL     ? DTR_CONTROL_ENABLE
                         : dtr == SERIAL_DTR_HANDSHAKE ? DTR_CONTROL_HANDSHAKE
                                                       : DTR_CONTROL_DISABLE;
    // The RTS bits live in FlowReplace, not ControlHandShake; control, handshake and toggle map to
    // their modes, and anything else maps to disabled.
    ULONG rts = flow & SERIAL_RTS_MASK;
    lpDCB->fRtsControl = rts == SERIAL_RTS_CONTROL       ? RTS_CONTROL_ENABLE
                         : rts == SERIAL_RTS_HANDSHAKE   ? RTS_CONTROL_HANDSHAKE
                         : rts == SERIAL_TRANSMIT_TOGGLE ? RTS_CONTROL_TOGGLE
                                                         : RTS_CONTROL_DISABLE;
    lpDCB->fOutxCtsFlow = (control & SERIAL_CTS_HANDSHAKE) != 0;
    lpDCB->fOutxDsrFlow = (control & SERIAL_DSR_HANDSHAKE) != 0;
    lpDCB->fDsrSensitivity = (control & SERIAL_DSR_SENSITIVITY) != 0;
    lpDCB->fAbortOnError = (control & SERIAL_ERROR_ABORT) != 0;
    lpDCB->fOutX = (flow & SERIAL_AUTO_TRANSMIT) != 0;
    lpDCB->fInX = (flow & SERIAL_AUTO_RECEIVE) != 0;
    lpDCB->fErrorChar = (flow & SERIAL_ERROR_CHAR) != 0;
    lpDCB->fNull = (flow & SERIAL_NULL_STRIPPING) != 0;
    lpDCB->fTXContinueOnXoff = (flow & SERIAL_XOFF_CONTINUE) != 0;
    // The cast keeps only the low 16 bits of each limit.
    lpDCB->XonLim = static_cast<WORD>(handflow.XonLimit);
    lpDCB->XoffLim = static_cast<WORD>(handflow.XoffLimit);
    return TRUE;
}

BOOL SetCommState(HANDLE hFile, const DCB* lpDCB) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::SetState(hFile, lpDCB);
    if (lpDCB == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    SERIAL_BAUD_RATE rate{lpDCB->BaudRate};
    // Aggregate initialization follows the driver structures' field order: line control takes stop
    // bits, parity and word length, and the character set takes EOF, error, a zero third
    // character, event, XON and XOFF.
    SERIAL_LINE_CONTROL line{lpDCB->StopBits, lpDCB->Parity, lpDCB->ByteSize};
    SERIAL_CHARS chars{static_cast<UCHAR>(lpDCB->EofChar),
                       static_cast<UCHAR>(lpDCB->ErrorChar),
                       0,
                       static_cast<UCHAR>(lpDCB->EvtChar),
                       static_cast<UCHAR>(lpDCB->XonChar),
                       static_cast<UCHAR>(lpDCB->XoffChar)};

    SERIAL_HANDFLOW handflow{};
    // Both tables are indexed by the DCB's mode value 0 to 3; for DTR the value 3 maps to no bits,
    // while for RTS it is toggle.
    static constexpr ULONG kDtrModes[] = {0, SERIAL_DTR_CONTROL, SERIAL_DTR_HANDSHAKE, 0};
    static constexpr ULONG kRtsModes[] = {0, SERIAL_RTS_CONTROL, SERIAL_RTS_HANDSHAKE,
                                          SERIAL_TRANSMIT_TOGGLE};
    handflow.ControlHandShake = kDtrModes[lpDCB->fDtrControl];
    if (lpDCB->fOutxCtsFlow)
        handflow.ControlHandShake |= SERIAL_CTS_HANDSHAKE;
    if (lpDCB->fOutxDsrFlow)
        handflow.ControlHandShake |= SERIAL_DSR_HANDSHAKE;
    if (lpDCB->fDsrSensitivity)
        handflow.ControlHandShake |= SERIAL_DSR_SENSITIVITY;
    if (lpDCB->fAbortOnError)
        handflow.ControlHandShake |= SERIAL_ERROR_ABORT;
    handflow.FlowReplace = kRtsModes[lpDCB->fRtsControl];
    if (lpDCB->fOutX)
        handflow.FlowReplace |= SERIAL_AUTO_TRANSMIT;
    if (lpDCB->fInX)
        handflow.FlowReplace |= SERIAL_AUTO_RECEIVE;
    if (lpDCB->fErrorChar)
        handflow.FlowReplace |= SERIAL_ERROR_CHAR;
    if (lpDCB->fNull)
        handflow.FlowReplace |= SERIAL_NULL_STRIPPING;
    if (lpDCB->fTXContinueOnXoff)
        handflow.FlowReplace |= SERIAL_XOFF_CONTINUE;
    handflow.XonLimit = lpDCB->XonLim;
    handflow.XoffLimit = lpDCB->XoffLim;

    // Each store reaches the port at once, so a failure part way leaves the earlier settings in
    // place; the line levels are set only after all four stores succeed.
    if (!Store(hFile, IOCTL_SERIAL_SET_BAUD_RATE, rate) ||
        !Store(hFile, IOCTL_SERIAL_SET_LINE_CONTROL, line) ||
        !Store(hFile, IOCTL_SERIAL_SET_CHARS, chars) ||
        !Store(hFile, IOCTL_SERIAL_SET_HANDFLOW, handflow))
        return FALSE;
    // Enable and disable modes raise or lower the line explicitly; handshake and toggle modes send
    // no line request.
    if (lpDCB->fDtrControl == DTR_CONTROL_ENABLE && !SerialRequest(hFile, IOCTL_SERIAL_SET_DTR))
        return FALSE;
    if (lpDCB->fDtrControl == DTR_CONTROL_DISABLE && !SerialRequest(hFile, IOCTL_SERIAL_CLR_DTR))
        return FALSE;
    if (lpDCB->fRtsControl == RTS_CONTROL_ENABLE && !SerialRequest(hFile, IOCTL_SERIAL_SET_RTS))
        return FALSE;
    if (lpDCB->fRtsControl == RTS_CONTROL_DISABLE && !SerialRequest(hFile, IOCTL_SERIAL_CLR_RTS))
        return FALSE;
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::GetTimeouts(hFile, lpCommTimeouts);
    if (lpCommTimeouts == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // The caller's COMMTIMEOUTS is itself the IOCTL buffer, so it must match the layout the driver
    // reads and writes.
    return Query(hFile, IOCTL_SERIAL_GET_TIMEOUTS, lpCommTimeouts);
}

BOOL SetCommTimeouts(HANDLE hFile, const COMMTIMEOUTS* lpCommTimeouts) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::SetTimeouts(hFile, lpCommTimeouts);
    if (lpCommTimeouts == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    return Store(hFile, IOCTL_SERIAL_SET_TIMEOUTS, *lpCommTimeouts);
}

BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::GetMask(hFile, lpEvtMask);
    if (lpEvtMask == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    return Query(hFile, IOCTL_SERIAL_GET_WAIT_MASK, lpEvtMask);
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::SetMask(hFile, dwEvtMask);
    return Store(hFile, IOCTL_SERIAL_SET_WAIT_MASK, dwEvtMask);
}

BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::WaitEvent(hFile, lpEvtMask, lpOverlapped);
    if (lpEvtMask == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // Unlike SerialRequest, the caller's OVERLAPPED goes straight to DeviceIoControl, so on an
    // overlapped handle the call may return with ERROR_IO_PENDING, and the mask is written when
    // the wait completes.
    DWORD returned = 0;
    return DeviceIoControl(hFile, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, lpEvtMask, sizeof(DWORD),
                           &returned, lpOverlapped);
}

BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::Escape(hFile, dwFunc);
    // Indexed by the Win32 escape number, from SETXOFF at 1 through CLRBREAK at 9, so dwFunc 5
    // sends IOCTL_SERIAL_SET_DTR; slot 0 only fills the gap and is rejected below.
    static constexpr ULONG kCodes[] = {0,
                                       IOCTL_SERIAL_SET_XOFF,
                                       IOCTL_SERIAL_SET_XON,
                                       IOCTL_SERIAL_SET_RTS,
                                       IOCTL_SERIAL_CLR_RTS,
                                       IOCTL_SERIAL_SET_DTR,
                                       IOCTL_SERIAL_CLR_DTR,
                                       IOCTL_SERIAL_RESET_DEVICE,
                                       IOCTL_SERIAL_SET_BREAK_ON,
                                       IOCTL_SERIAL_SET_BREAK_OFF};
    if (dwFunc == 0 || dwFunc >= std::size(kCodes))
        return Fail(ERROR_INVALID_PARAMETER);
    return SerialRequest(hFile, kCodes[dwFunc]);
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::Purge(hFile, dwFlags);
    return Store(hFile, IOCTL_SERIAL_PURGE, dwFlags);
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::ClearError(hFile, lpErrors, lpStat);
    // The status is queried even when both output pointers are null, so the call still reaches the
    // driver; a null pointer only skips that output.
    SERIAL_STATUS status{};
    if (!Query(hFile, IOCTL_SERIAL_GET_COMMSTATUS, &status))
        return FALSE;
    if (lpErrors != nullptr) {
        // The driver's error bits become the communications API's own.
        static constexpr std::pair<ULONG, DWORD> kErrors[] = {
            {SERIAL_ERROR_BREAK, CE_BREAK},     {SERIAL_ERROR_FRAMING, CE_FRAME},
            {SERIAL_ERROR_OVERRUN, CE_OVERRUN}, {SERIAL_ERROR_QUEUEOVERRUN, CE_RXOVER},
            {SERIAL_ERROR_PARITY, CE_RXPARITY},
        };
        *lpErrors = 0;
        for (auto [serial, api] : kErrors)
            if ((status.Errors & serial) != 0)
                *lpErrors |= api;
    }
    if (lpStat != nullptr) {
        std::memset(lpStat, 0, sizeof(COMSTAT));
        // The five lowest hold-reason bits, lowest first, become the CTS, DSR and RLSD hold flags,
        // the XOFF hold flag and the XOFF-sent flag; higher bits are dropped.
        lpStat->fCtsHold = (status.HoldReasons & 0x01) != 0;
        lpStat->fDsrHold = (status.HoldReasons & 0x02) != 0;
        lpStat->fRlsdHold = (status.HoldReasons & 0x04) != 0;
        lpStat->fXoffHold = (status.HoldReasons & 0x08) != 0;
        lpStat->fXoffSent = (status.HoldReasons & 0x10) != 0;
        lpStat->fEof = status.EofReceived != 0;
        lpStat->fTxim = status.WaitForImmediate != 0;
        lpStat->cbInQue = status.AmountInInQueue;
        lpStat->cbOutQue = status.AmountInOutQueue;
    }
    return TRUE;
}

BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::GetModemStatus(hFile, lpModemStat);
    if (lpModemStat == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    return Query(hFile, IOCTL_SERIAL_GET_MODEMSTATUS, lpModemStat);
}

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::Setup(hFile, dwInQueue, dwOutQueue);
    return Store(hFile, IOCTL_SERIAL_SET_QUEUE_SIZE, SERIAL_QUEUE_SIZE{dwInQueue, dwOutQueue});
}

BOOL GetCommProperties(HANDLE hFile, LPCOMMPROP lpCommProp) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::GetProperties(hFile, lpCommProp);
    if (lpCommProp == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // The sizes must match because the caller's COMMPROP is handed to the driver as its properties
    // buffer.
    static_assert(sizeof(COMMPROP) == sizeof(SERIAL_COMMPROP));
    return Query(hFile, IOCTL_SERIAL_GET_PROPERTIES,
                 reinterpret_cast<SERIAL_COMMPROP*>(lpCommProp));
}

BOOL TransmitCommChar(HANDLE hFile, char cChar) {
    if (vsp::comm9x::IsCommHandle(hFile))
        return vsp::comm9x::TransmitChar(hFile, cChar);
    return Store(hFile, IOCTL_SERIAL_IMMEDIATE_CHAR, static_cast<UCHAR>(cChar));
}

namespace {

bool ReadNumber(std::string_view text, DWORD* value) {
    // At most nine digits are read, so the largest value, 999999999, fits a DWORD without
    // overflow; signs, blanks and empty text are rejected, and "9600" gives 9600.
    if (text.empty() || text.size() > 9)
        return false;
    DWORD number = 0;
    for (char character : text) {
        if (!std::isdigit(static_cast<unsigned char>(character)))
            return false;
        number = number * 10 + static_cast<DWORD>(character - '0');
    }
    *value = number;
    return true;
}

bool ReadParity(std::string_view text, BYTE* parity) {
    // The letter's index in this string is the parity value: n 0, o 1, e 2, m 3, s 4, so "E" reads
    // as 2.
    static constexpr char kLetters[] = "noems";
    if (text.size() != 1)
        return false;
    const char* found = std::strchr(kLetters, std::tolower(static_cast<unsigned char>(text[0])));
    // strchr also finds the string's terminator, so without the second test a single NUL character
    // would match at index 5.
    if (found == nullptr || *found == '\0')
        return false;
    *parity = static_cast<BYTE>(found - kLetters);
    return true;
}

bool ReadStopBits(std::string_view text, BYTE* stopBits) {
    // Only these exact spellings are accepted: "1.5" is ONE5STOPBITS, and forms such as "01" or
    // "1.0" fail.
    if (text == "1")
        *stopBits = ONESTOPBIT;
    else if (text == "1.5")
        *stopBits = ONE5STOPBITS;
    else if (text == "2")
        *stopBits = TWOSTOPBITS;
    else
        return false;
    return true;
}

bool ReadDataBits(std::string_view text, BYTE* bits) {
    DWORD value = 0;
    if (!ReadNumber(text, &value) || value < 5 || value > 8)
        return false;
    *bits = static_cast<BYTE>(value);
    return true;
}

// Always returns at least one part, and empty parts are kept: "" gives one empty part, "a,,b"
// gives "a", "", "b", and a trailing separator adds an empty last part.
std::vector<std::string> SplitOn(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char character : text) {
        if (character == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += character;
        }
    }
    parts.push_back(part);
    return parts;
}

} // namespace

BOOL BuildCommDCBA(LPCSTR lpDef, LPDCB lpDCB) {
    if (lpDef == nullptr || lpDCB == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // Works on a copy of the caller's DCB, so fields the definition does not name keep their
    // values, and a failed parse leaves the caller's DCB untouched.
    DCB dcb = *lpDCB;
    std::string_view definition(lpDef);
    bool ok = true;
    // Text with no '=' is read as the short comma form; text with one is read as the key=value
    // form.
    if (definition.find('=') == std::string_view::npos) {
        // "9600,n,8,1"
        std::vector<std::string> parts = SplitOn(definition, ',');
        // The short form takes one to four fields, baud first: "9600,n,8,1" sets baud 9600, parity
        // 0, 8 data bits and ONESTOPBIT, and "9600" alone sets only the baud. An empty field, as
        // in "9600,,8", fails.
        ok = !parts.empty() && parts.size() <= 4 && ReadNumber(parts[0], &dcb.BaudRate);
        if (ok && parts.size() > 1)
            ok = ReadParity(parts[1], &dcb.Parity);
        if (ok && parts.size() > 2)
            ok = ReadDataBits(parts[2], &dcb.ByteSize);
        if (ok && parts.size() > 3)
            ok = ReadStopBits(parts[3], &dcb.StopBits);
    } else {
        // Items are separated by single blanks; empty items from repeated blanks are skipped, and
        // an item without '=' fails the whole definition.
        for (const std::string& item : SplitOn(definition, ' ')) {
            if (item.empty())
                continue;
            std::size_t equals = item.find('=');
            if (equals == std::string::npos) {
                ok = false;
                break;
            }
            std::string key = item.substr(0, equals);
            std::string value = item.substr(equals + 1);
            // Keys match case-insensitively, but the dtr and rts values must be lowercase;
            // "baud=1200 parity=e data=7 dtr=hs" sets baud 1200, parity 2, 7 data bits and DTR
            // handshake.
            for (char& character : key)
                character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
            if (key == "baud") {
                ok = ReadNumber(value, &dcb.BaudRate);
            } else if (key == "parity") {
                ok = ReadParity(value, &dcb.Parity);
            } else if (key == "data") {
                ok = ReadDataBits(value, &dcb.ByteSize);
            } else if (key == "stop") {
                ok = ReadStopBits(value, &dcb.StopBits);
            } else if (key == "dtr") {
                ok = value == "on" || value == "off" || value == "hs";
                // The mode is written even for an invalid value, but ok is then false, so the loop
                // stops and the copy is discarded.
                dcb.fDtrControl = value == "on"   ? DTR_CONTROL_ENABLE
                                  : value == "hs" ? DTR_CONTROL_HANDSHAKE
                                                  : DTR_CONTROL_DISABLE;
            } else if (key == "rts") {
                ok = value == "on" || value == "off" || value == "hs" || value == "tg";
                dcb.fRtsControl = value == "on"   ? RTS_CONTROL_ENABLE
                                  : value == "hs" ? RTS_CONTROL_HANDSHAKE
                                  : value == "tg" ? RTS_CONTROL_TOGGLE
                                                  : RTS_CONTROL_DISABLE;
            } else {
                // An unknown key fails the whole definition rather than being ignored.
                ok = false;
            }
            if (!ok)
                break;
        }
    }
    if (!ok)
        return Fail(ERROR_INVALID_PARAMETER);
    // fParity is recomputed from the final parity, whichever form set it.
    dcb.fParity = dcb.Parity != NOPARITY;
    *lpDCB = dcb;
    return TRUE;
}
