#pragma once
// CDSSerialExchange: a device-server exchange over a COM port (38400 baud, 8 data bits, no
// parity, one stop bit) while the device server is in its serial programming mode. Frames are
// 02 <text> 0D both ways; one request is in flight at a time, and the worker itself reads the
// replies from the port. The dialog shows at once (no show delay).
//
// The port is opened by the constructor on the user-interface thread and then used by the
// worker only; Close (user-interface thread, between runs) closes it.

#include "applet/ds/ds_exchange.h"
#include "applet/ds/ds_framing.h"

class CDSSerialExchange : public CDSExchange {
    DECLARE_DYNAMIC(CDSSerialExchange)
public:
    // Opens the port ("COM1"...); the caller tests IsPortOpen (message 295 when it failed). A
    // name that is not a plain port name (letters and digits) is not opened.
    CDSSerialExchange(BOOL store, LPCSTR comPort, DWORD flags);
    ~CDSSerialExchange() override;

    BOOL IsPortOpen() const { return m_port != INVALID_HANDLE_VALUE; }
    HANDLE GetPortHandle() const { return m_port; }
    void Close() override;
    // Opens the port again with the exchange's settings; FALSE leaves it closed.
    BOOL OpenPort();
    // Worker: progress text 246, then "V" until the device server answers in its serial
    // programming mode; raises the failure when the dialog closes first.
    void WaitForProgrammingMode();

protected:
    // Reads from the port once (up to ExchangeTimeout); each complete frame is a reply.
    void Wait() override;
    // Unless flag 0x10: sends "V" until the programming mode answers; then the base Open.
    void Open() override;
    void SendRaw(const BYTE* bytes, int length) override;

private:
    // One read of the port into the frame reader; TRUE when it returned bytes.
    BOOL ReadPort();

    CString m_comPort;
    HANDLE m_port = INVALID_HANDLE_VALUE;
    CDSFrameReader m_reader{DSFraming::Serial}; // worker
};
