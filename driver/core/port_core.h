#pragma once
// What the shared port core needs of the port object it runs in. The Windows 2000/XP port
// device and the Windows 9x port object implement it.

#include "driver/core/monitor/monitor_record.h"
#include "driver/core/status_codes.h"
#include "driver/core/transport/undelivered_data.h"
#include "driver/core/worker/close_deadline.h"
#include "driver/core/worker/work_list.h"

#include <cstdint>
#include <span>

class CDevnodePortConfig;
class CReceiveSink;
class CMonitorLink;

// The serial settings of a port as the on-the-fly commands forward them.
struct SerialLineState {
    std::uint32_t baudRate = 0x800; // a rate, or a SERIAL_BAUD_* bit (0x800 is 9600)
    std::uint8_t stopBits = 0;      // SERIAL_LINE_CONTROL StopBits
    // SERIAL_LINE_CONTROL Parity: 0 none, 1 odd, 2 even, 3 mark, 4 space.
    std::uint8_t parity = 0;
    std::uint8_t wordLength = 8;        // data bits
    std::uint32_t controlHandShake = 0; // SERIAL_HANDFLOW ControlHandShake
    std::uint32_t flowReplace = 0;      // SERIAL_HANDFLOW FlowReplace
    bool dtr = false;                   // DTR on
    bool rts = false;                   // RTS on
};

// Modem status bits that command replies and pin reports set.
constexpr std::uint32_t kModemCts = 0x10;
constexpr std::uint32_t kModemDsr = 0x20;
constexpr std::uint32_t kModemDcd = 0x80;

class IPortCore {
public:
    virtual CDevnodePortConfig& Settings() = 0;
    virtual CWorkList& WorkList() = 0;
    // The driver's link to the monitoring driver; null when there is none.
    virtual CMonitorLink* MonitorLink() = 0;
    // The last stage of the receive chain, a member of the port (StageOwnership::Member).
    virtual CReceiveSink& ReceiveSink() = 0;
    // The port's status (the framework object's m_status on Windows 2000/XP).
    virtual void SetStatus(PortStatus status) = 0;
    // A copy of the serial line state, taken under the port's lock. Worker only.
    virtual SerialLineState SerialLine() = 0;
    // Stores the modem status (kModemCts | kModemDsr | kModemDcd) that the device server
    // reported. Called from the worker and from network indications.
    virtual void SetModemStatus(std::uint32_t status) = 0;
    // True while a tool holds the configuration handle: no commands are sent and the transport
    // does not reconnect until the port is opened again.
    virtual bool HoldsConfigurationHandle() = 0;
    // Received data bytes were lost because the port had no room for them: the port reports a
    // receive overrun to the application, as a serial port does. Called from network
    // indications; ReportReceiveOverrun (below) also posts the monitor record.
    virtual void OnReceiveOverrun(std::uint32_t bytesLost) = 0;
    // The bound of the port's last close: started by the close path, cleared by the next open.
    virtual CCloseDeadline& CloseDeadline() = 0;
    // What the application wrote did not all reach the device server by the end of a close's
    // bound (ReportDataNotDelivered, below, also posts the monitor record): the port writes it
    // to the system's log, where there is one (the event log on Windows 2000/XP).
    virtual void LogDataNotDelivered(const UndeliveredData& lost) = 0;
    // A device server without room to take more holds the port's sends as flow control holds
    // a serial line: they wait as long as its connection lives and the port's close has time.
    // True when the worker is to stop waiting now all the same: the application's write it
    // sends has run out of time or was cancelled, or the worker is being stopped. Worker only.
    virtual bool StopWaitingForRoom() = 0;

protected:
    ~IPortCore() = default;
};

// Posts a work item for the port's worker; when it cannot be allocated the port's status
// becomes "out of memory" and the item is lost.
bool PostWorkItem(IPortCore& port, WorkFunction function, void* argument);

// Posts a monitor record for the port, named by its ANSI port name.
bool PostPortRecord(IPortCore& port, std::uint32_t kind, std::span<const MonitorPiece> pieces);
bool PostPortRecord(IPortCore& port, std::uint32_t kind, std::span<const std::uint8_t> payload);

// `bytesLost` received data bytes could not be kept (a datagram's rest that did not fit): the
// port counts the overrun and MON_RECEIVE_OVERRUN {bytes lost} is posted. Nothing for 0.
void ReportReceiveOverrun(IPortCore& port, std::uint32_t bytesLost);

// At the end of a close: what of the application's did not surely reach the device server
// (UndeliveredData). MON_DATA_NOT_DELIVERED {not sent, unconfirmed, reset by the peer} is
// posted and the port logs it. Nothing when every count is 0.
void ReportDataNotDelivered(IPortCore& port, const UndeliveredData& lost);

// Asks the user through the monitor and waits for the answer (kAnswerRetry, ...); 0 at once
// when the port's `AutoDiscard` is set, the port is closing (nobody is there to answer for the
// application that left) or the question cannot be posted. Worker only.
std::uint32_t AskUser(IPortCore& port, std::uint32_t code, std::uint32_t style,
                      std::uint32_t timeout);
