/*
 * Serial-port transport for the device-server exchange. The constructor opens and configures the
 * COM port, and SendRaw writes framed requests. Wait reads one block per call and hands every
 * complete frame to OnReply. Unless the login flag is set, Open first sends "V" until the device
 * server answers in programming mode. The frame reader keeps partial frames between reads, and it
 * is reset when the port is reopened and before and after the mode wait.
 */
#include "applet/ds/ds_serial_exchange.h"

#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_strings.h"
#include "platform/win32/comm.h"
#include "platform/win32/file.h"

#include <cctype>
#include <string>

IMPLEMENT_DYNAMIC(CDSSerialExchange, CDSExchange)

namespace {

constexpr DWORD kBaudRate = 38400;
constexpr DWORD kReadIntervalTimeout = 20;
constexpr int kReadChunk = kMaxReplyText;

// Only a non-empty run of letters and digits passes, so "COM3" is accepted and a name with a
// backslash, colon or dot is refused.
BOOL IsPlainPortName(LPCSTR name) {
    if (name == nullptr || name[0] == '\0')
        return FALSE;
    for (const char* cursor = name; *cursor != '\0'; ++cursor)
        if (!std::isalnum(static_cast<unsigned char>(*cursor)))
            return FALSE;
    return TRUE;
}

} // namespace

CDSSerialExchange::CDSSerialExchange(BOOL store, LPCSTR comPort, DWORD flags)
    : CDSExchange(store, flags & ~kDSAsync, IDS_DS_NO_REPLY_SERIAL), m_comPort(comPort) {
    SetBatchSize(1);
    GetDialog().SetShowDelay(0);
    OpenPort();
}

CDSSerialExchange::~CDSSerialExchange() {
    Close();
}

void CDSSerialExchange::Close() {
    if (m_port != INVALID_HANDLE_VALUE)
        CloseHandle(m_port);
    m_port = INVALID_HANDLE_VALUE;
}

BOOL CDSSerialExchange::OpenPort() {
    Close();
    // The name becomes a device path: only a plain port name may.
    if (!IsPlainPortName(m_comPort))
        return FALSE;
    CString path = "\\\\.\\" + m_comPort;
    HANDLE port =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return FALSE;
    DCB state{};
    state.DCBlength = sizeof state;
    // A read returns after 20 ms without a new byte or after ExchangeTimeout in total. A write
    // gives up after ExchangeTimeout.
    COMMTIMEOUTS timeouts{kReadIntervalTimeout, 0, ExchangeTimeout(), 0, ExchangeTimeout()};
    BOOL ready = GetCommState(port, &state);
    if (ready) {
        state.BaudRate = kBaudRate;
        state.ByteSize = 8;
        state.Parity = NOPARITY;
        state.StopBits = ONESTOPBIT;
        ready = SetCommState(port, &state) && SetCommTimeouts(port, &timeouts);
    }
    if (!ready) {
        CloseHandle(port);
        return FALSE;
    }
    m_port = port;
    m_reader.Reset();
    return TRUE;
}

void CDSSerialExchange::SendRaw(const BYTE* bytes, int length) {
    std::string frame = FrameRequest(DSFraming::Serial, bytes, length);
    DWORD written = 0;
    // A write that does not get through is noticed as a request without reply.
    WriteFile(m_port, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr);
}

BOOL CDSSerialExchange::ReadPort() {
    BYTE buffer[kReadChunk];
    DWORD read = 0;
    if (!ReadFile(m_port, buffer, sizeof buffer, &read, nullptr) || read == 0)
        return FALSE;
    m_reader.Append(buffer, static_cast<int>(read));
    return TRUE;
}

void CDSSerialExchange::Wait() {
    CheckAbort();
    ReadPort();
    CString text;
    while (m_reader.Next(&text))
        OnReply(text, 0);
    CheckAbort();
}

void CDSSerialExchange::WaitForProgrammingMode() {
    SetProgressText(IDS_DS_PRESS_SETUP);
    m_reader.Reset();
    CString text;
    // "V" until the programming mode answers; an answer in pieces is read to its end before
    // "V" goes out again.
    BOOL answered = FALSE;
    while (!answered) {
        CheckAbort();
        SendRaw(reinterpret_cast<const BYTE*>("V"), 1);
        // A read that returns no bytes ends this loop and "V" is sent again. Bytes that do not yet
        // complete a frame keep it reading.
        while (!answered && ReadPort()) {
            CheckAbort();
            answered = m_reader.Next(&text);
        }
    }
    m_reader.Reset();
}

void CDSSerialExchange::Open() {
    if ((GetFlags() & kDSLogin) == 0)
        WaitForProgrammingMode();
    CDSExchange::Open();
}
