#pragma once
// The blocking serial port of the component pack the configurator uses: connect to a COM port
// by name, set the line, send bytes and receive them with a time-out, all on the calling
// thread. LastError is 0 after a call that worked, the system's error code after one that did
// not, and ErrTimeout after a receive that waited in vain.

#include "platform/win32/types.h"

#include <cstdint>
#include <string>

namespace vsp::vcl {

class TBlockSerial {
public:
    static constexpr int ErrTimeout = 9997;
    static constexpr int ErrNotConnected = 9996;

    TBlockSerial() = default;
    ~TBlockSerial();
    TBlockSerial(const TBlockSerial&) = delete;
    TBlockSerial& operator=(const TBlockSerial&) = delete;

    // Milliseconds a send may take before it counts as failed.
    int DeadlockTimeout = 30000;
    int LastError() const { return m_lastError; }

    void Connect(const std::string& portName);
    // Baud rate, data bits, parity ('N', 'E', 'O', 'M', 'S'), stop bits (0 one, 1 one and a half,
    // 2 two), software and hardware flow control.
    void Config(int baud, int bits, char parity, int stop, bool softFlow, bool hardFlow);
    void SendByte(std::uint8_t data);
    void SendString(const std::string& data);
    // The bytes received and not read yet.
    int WaitingData();
    // One byte, waiting at most `timeout` milliseconds (0 and ErrTimeout when none came).
    std::uint8_t RecvByte(int timeout);
    void CloseSocket();

private:
    void Send(const void* data, DWORD count);
    void Fail();

    HANDLE m_port = INVALID_HANDLE_VALUE;
    int m_lastError = 0;
};

} // namespace vsp::vcl
