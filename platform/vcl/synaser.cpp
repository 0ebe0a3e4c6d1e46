// The blocking serial port over the serial communications API.

#include "platform/vcl/synaser.h"

#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"

#include <climits>

namespace vsp::vcl {

TBlockSerial::~TBlockSerial() {
    CloseSocket();
}

// A failed system call leaves its code in LastError; a last error of 0 becomes ErrNotConnected so
// that a failure never reads as success.
void TBlockSerial::Fail() {
    m_lastError = static_cast<int>(GetLastError());
    if (m_lastError == 0)
        m_lastError = ErrNotConnected;
}

void TBlockSerial::Connect(const std::string& portName) {
    // Any earlier port is closed first, so a failed Connect leaves the object with no port rather
    // than the old one.
    CloseSocket();
    std::string path = "\\\\.\\" + portName;
    // Share mode 0 opens the port exclusively, so any other open of the same port fails while this
    // handle lives.
    m_port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    if (m_port == INVALID_HANDLE_VALUE) {
        Fail();
        return;
    }
    m_lastError = 0;
}

void TBlockSerial::Config(int baud, int bits, char parity, int stop, bool softFlow, bool hardFlow) {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    // The current settings are read first so that fields this method does not set keep the
    // driver's values.
    if (m_port == INVALID_HANDLE_VALUE || !GetCommState(m_port, &dcb)) {
        Fail();
        return;
    }
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = static_cast<BYTE>(bits);
    switch (parity) {
    case 'E':
        dcb.Parity = EVENPARITY;
        break;
    case 'O':
        dcb.Parity = ODDPARITY;
        break;
    case 'M':
        dcb.Parity = MARKPARITY;
        break;
    case 'S':
        dcb.Parity = SPACEPARITY;
        break;
    default:
        dcb.Parity = NOPARITY;
        break;
    }
    // Parity checking is on only for the four named letters; any other letter, 'N' included, means
    // none.
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = static_cast<BYTE>(stop);
    dcb.fBinary = 1;
    dcb.fOutX = softFlow;
    dcb.fInX = softFlow;
    dcb.fOutxCtsFlow = hardFlow;
    // With hardware flow, RTS follows the receive buffer; without it RTS, like DTR, is simply held
    // on.
    dcb.fRtsControl = hardFlow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    if (!SetCommState(m_port, &dcb)) {
        Fail();
        return;
    }
    m_lastError = 0;
}

void TBlockSerial::Send(const void* data, DWORD count) {
    if (m_port == INVALID_HANDLE_VALUE) {
        m_lastError = ErrNotConnected;
        return;
    }
    // All read fields stay 0 and the write multiplier is 0, so the whole write, of any length, is
    // bounded by DeadlockTimeout milliseconds alone.
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(DeadlockTimeout);
    SetCommTimeouts(m_port, &timeouts);
    DWORD written = 0;
    if (!WriteFile(m_port, data, count, &written, nullptr)) {
        Fail();
        return;
    }
    // A write that ends with fewer bytes than asked, such as 3 of 10 at the deadline, counts as a
    // time-out.
    m_lastError = written == count ? 0 : ErrTimeout;
}

void TBlockSerial::SendByte(std::uint8_t data) {
    Send(&data, 1);
}

void TBlockSerial::SendString(const std::string& data) {
    Send(data.data(), static_cast<DWORD>(data.size()));
}

int TBlockSerial::WaitingData() {
    COMSTAT status{};
    DWORD errors = 0;
    // ClearCommError also clears the port's error flags, and its COMSTAT gives the length of the
    // input queue.
    if (m_port == INVALID_HANDLE_VALUE || !ClearCommError(m_port, &errors, &status)) {
        Fail();
        return 0;
    }
    m_lastError = 0;
    return static_cast<int>(std::min<DWORD>(status.cbInQue, INT_MAX));
}

std::uint8_t TBlockSerial::RecvByte(int timeout) {
    if (m_port == INVALID_HANDLE_VALUE) {
        m_lastError = ErrNotConnected;
        return 0;
    }
    COMMTIMEOUTS timeouts{};
    // All-zero read time-outs would make ReadFile wait forever, so a timeout of 0 or less becomes
    // 1 ms; with the other fields 0, ReadFile returns after at most this long.
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(timeout > 0 ? timeout : 1);
    SetCommTimeouts(m_port, &timeouts);
    std::uint8_t data = 0;
    DWORD read = 0;
    if (!ReadFile(m_port, &data, 1, &read, nullptr)) {
        Fail();
        return 0;
    }
    // ReadFile succeeds with 0 bytes when the time-out passes; a received 0 byte is then told
    // apart from none only by LastError.
    m_lastError = read == 1 ? 0 : ErrTimeout;
    return read == 1 ? data : 0;
}

void TBlockSerial::CloseSocket() {
    if (m_port != INVALID_HANDLE_VALUE)
        CloseHandle(m_port);
    // Resetting the handle makes a second call, and the destructor after an explicit close, do
    // nothing.
    m_port = INVALID_HANDLE_VALUE;
}

} // namespace vsp::vcl
