#pragma once
// CVxdPort: one open virtual COM port as VCOMM sees it. VCOMM holds the address of the port's
// PortData (the port handle) and calls the functions of its PortFunctions table; each converts
// the handle back to its port. The port owns the receive and transmit rings behind VCOMM's
// queue fields, the ring-0 DCB, the work list and the worker thread (port_worker.cpp), the
// port's settings from its device node, and, once the worker has built it, the pipeline.
//
// The concerns live in files of their own: port_functions.cpp (the table and the simple
// functions), port_settings.cpp (DCB changes, escapes, the commands they become),
// port_worker.cpp (start, stop, the worker, reads, writes and the receive sink).
//
// Concurrency: VCOMM calls the functions in the calling program's thread; the worker, network
// indications and VMM time-outs run at the same time. Each ring's lock guards its counters
// and, for the transmit ring, the one-shot block and the transmit-notify flag; the worker takes
// the bytes it sends out of the ring under that lock and sends them from its own copy, so no
// lock is held while it sends; the receive sink posts its monitor record before it takes the
// receive ring's lock to store the bytes, never under it. m_stateLock guards the DCB, the line
// flags, the modem status and the event fields, which VCOMM calls change and the worker and
// indications read; it is a leaf lock and never held while VCOMM's client is notified. The start
// lock guards the pending start and the stop flag.

#include "driver/core/pipeline/receive_sink.h"
#include "driver/core/pipeline/ring_queue.h"
#include "driver/core/port_core.h"
#include "driver/core/settings/devnode_port_config.h"
#include "driver/core/worker/work_list.h"
#include "driver9x/binding/vmm_primitives.h"
#include "driver9x/binding/vmm_registry_key.h"
#include "platform/vmm/vcomm.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class CConnection;
class CVxdPort;
struct PortEntry;

// The size of each ring at open.
constexpr std::uint32_t kVxdRingSize = 4096;
// The escape code with which the tools hold a port for its configuration.
constexpr ULONG kEscapeSetConfigHandle = 201;
// The configuration record a port gives and takes (GetCommConfig, SetCommConfig): a caller's
// buffer of fewer bytes is refused.
constexpr ULONG kCommConfigSize = sizeof(COMMCONFIG);

// The port status codes of the worker's start (Win32 codes, as the 9x core reports them).
constexpr PortStatus kPortNotReady = 21;
constexpr PortStatus kPortStartFailed = 31;

// The last stage of the receive chain: stores what fits in the receive ring, masked to the data
// bits, records it (receive_sink.h) and notifies VCOMM's client.
class CPortSink : public CReceiveSink {
public:
    explicit CPortSink(CVxdPort& port);
    std::uint32_t Write(std::span<const std::uint8_t> bytes) override;

private:
    CVxdPort& m_port;
};

// The PortData handed to VCOMM, with the way back to its port: VCOMM's handle is the address
// of `data`, the first member.
struct PortHandle {
    PortData data;
    CVxdPort* port;
};

class CVxdPort : public IPortCore {
public:
    // Builds the port for `entry` and links the entry to it. Ready() tells whether both rings
    // could be had.
    explicit CVxdPort(PortEntry& entry);
    // Stops the worker and unlinks the entry (which the driver then frees).
    ~CVxdPort();
    CVxdPort(const CVxdPort&) = delete;
    CVxdPort& operator=(const CVxdPort&) = delete;

    bool Ready() const { return m_ready; }
    PortData* Handle() { return &m_handle.data; }
    static CVxdPort* FromHandle(PortData* handle);
    PortEntry& Entry() { return m_entry; }
    // Schedules the worker's start at application time and reports the open.
    void Start();

    // IPortCore.
    CDevnodePortConfig& Settings() override { return m_settings; }
    CWorkList& WorkList() override { return m_workList; }
    CMonitorLink* MonitorLink() override;
    CReceiveSink& ReceiveSink() override { return m_sink; }
    void SetStatus(PortStatus status) override { m_status.store(status); }
    SerialLineState SerialLine() override;
    void SetModemStatus(std::uint32_t status) override;
    bool HoldsConfigurationHandle() override { return m_configurationHandle.load(); }
    void OnReceiveOverrun(std::uint32_t bytesLost) override;
    CCloseDeadline& CloseDeadline() override { return m_closeDeadline; }
    // Windows 9x keeps no event log: the monitor record is the report.
    void LogDataNotDelivered(const UndeliveredData&) override {}
    // The application's writes wait in the transmit ring, each bound by its own time-outs; the
    // worker's sends are bound by the connection and the close's deadline (a stop starts it).
    bool StopWaitingForRoom() override { return false; }

    // The port functions (port_functions.cpp, port_settings.cpp, port_worker.cpp).
    BOOL SetCommState(const _DCB* dcb, ULONG actionMask);
    BOOL GetCommState(_DCB* dcb);
    BOOL Setup(UCHAR* rxQueue, ULONG rxLength, UCHAR* txQueue, ULONG txLength);
    BOOL TransmitChar(char character);
    BOOL GetQueueStatus(COMSTAT* status);
    BOOL ClearError(COMSTAT* status, ULONG* errors);
    BOOL GetProperties(COMMPROP* properties);
    BOOL EscapeFunction(ULONG function);
    BOOL Purge(ULONG queue);
    BOOL SetEventMask(ULONG mask, ULONG* events);
    BOOL GetEventMask(ULONG mask, ULONG* events);
    BOOL Write(const char* data, ULONG length, ULONG* written);
    BOOL Read(char* buffer, ULONG length, ULONG* read);
    BOOL EnableNotification(VcommNotify notify, ULONG_PTR referenceData);
    BOOL SetReadCallBack(ULONG rxTrigger, VcommNotify notify, ULONG_PTR referenceData);
    BOOL SetWriteCallBack(ULONG txTrigger, VcommNotify notify, ULONG_PTR referenceData);
    BOOL GetModemStatus(ULONG* status);
    BOOL GetCommConfig(COMMCONFIG* config, ULONG* size);
    BOOL SetCommConfig(const COMMCONFIG* config, ULONG size);

    // Every function starts with no error; a failure stores VCOMM's code and returns FALSE.
    // Callers on several threads share the port's one error word, so it is read and written
    // whole, never torn.
    void ClearLastError() { LastError().store(0, std::memory_order_relaxed); }
    ULONG TakeLastError() { return LastError().exchange(0, std::memory_order_relaxed); }
    BOOL Fail(LONG vcommError);

private:
    friend class CPortSink;

    std::atomic_ref<ULONG> LastError() { return std::atomic_ref<ULONG>(m_handle.data.dwLastError); }

    // A change the worker sends in-band, on the caller's stack while it waits.
    struct InbandChange {
        CVxdPort* port;
        _DCB old;
        _DCB current;
        ULONG escape; // 0: a DCB change
        ICoreSemaphore* done;
        ULONG oldLines = 0; // a DCB change: the line flags before and after it
        ULONG lines = 0;
    };

    // port_settings.cpp: runs after the DCB changed, in the caller's context, with the line
    // flags from before the change.
    void ApplyDcb(const _DCB& old, ULONG oldLines);
    // DTR and RTS follow the DCB's line controls (m_stateLock held); a line under handshake
    // keeps its flag. The line flags before.
    ULONG FollowDcbLines();
    // The line flags after an escape (ESC_SETRTS ... ESC_CLRDTR).
    ULONG UpdateLineFlags(ULONG escape);
    // In-band mode: has the worker send the change and waits until it has.
    void RunOnWorker(InbandChange& change);
    static void InbandItem(CConnection* connection, void* argument);
    void SendInband(CConnection& connection, const InbandChange& change);
    // Waits until the worker has built (or failed to build) the pipeline.
    void WaitWorkerStarted();
    // Whether the worker's start waits for application time still.
    bool StartScheduled();
    // Bytes the application wrote that the worker has not taken yet.
    std::uint32_t UnsentBytes();

    // port_worker.cpp.
    static void StartPortThread(void* port, ULONG flags);
    void StopPortThread();
    static void PortWorkerThread(void* port);
    void RunWorker();
    // Sends what the transmit ring (or the one-shot block) holds, at most one copy's worth;
    // how many bytes went. `emptied`: nothing is left to send.
    std::uint32_t DrainTransmit(CConnection& connection, bool* emptied);
    // The device server reset the connection in the middle of the application's write: what
    // is queued of it is dropped and counted, and the application's next write fails (it is
    // told) rather than send the rest after a hole.
    void CutWrite(CConnection& connection);
    // Empties the transmit ring and the one-shot block; how many bytes they held. Under the
    // transmit ring's lock.
    std::uint32_t DropQueuedLocked();
    // The transmit events and notifications after a send; EV_TXEMPTY only once all went.
    void AfterTransmit(bool emptied);
    // Records events and calls the client's event notification when the mask asks for them.
    void RaiseEvents(ULONG events);
    void NotifyClient(VcommNotify notify, ULONG_PTR referenceData, ULONG kind, ULONG events);

    PortEntry& m_entry;
    PortHandle m_handle{};
    std::atomic<bool> m_commandsSynced = false;
    std::atomic<bool> m_configurationHandle = false;
    std::atomic<PortStatus> m_status = kPortNotReady;
    bool m_ready = false;

    std::unique_ptr<ICoreLock> m_stateLock = CreateCoreLock();
    _DCB m_dcb{};                   // guarded by m_stateLock
    ULONG m_lineFlags = 3;          // bit 0 DTR, bit 1 RTS; guarded by m_stateLock
    UCHAR m_dataMask = 0xFF;        // guarded by m_stateLock
    ULONG m_eventMask = 0;          // guarded by m_stateLock
    ULONG* m_events = nullptr;      // guarded by m_stateLock
    ULONG m_modemStatus = 0xB0;     // guarded by m_stateLock
    ULONG m_rxTrigger = 0xFFFFFFFF; // guarded by m_stateLock
    ULONG_PTR m_readReference = 0;  // guarded by m_stateLock
    ULONG m_txTrigger = 0;          // guarded by m_stateLock
    ULONG_PTR m_writeReference = 0; // guarded by m_stateLock
    ULONG m_receiveOverruns = 0;    // guarded by m_stateLock

    CRingQueue m_receiveRing;
    CRingQueue m_transmitRing;
    // The worker's copy of the bytes it sends, taken out of the transmit ring.
    std::array<std::uint8_t, kVxdRingSize> m_sending{};
    // Guarded by the transmit ring's lock.
    bool m_transmitNotifyPending = false; // the count was below TxTrigger at the last setting
    std::uint8_t* m_oneShot = nullptr;    // a copy of the last write without a transmit ring
    std::uint32_t m_oneShotLength = 0;
    bool m_writeCut = false; // a reset cut the application's write: its next write fails

    // The worker's start and stop.
    std::unique_ptr<ICoreLock> m_startLock = CreateCoreLock();
    enum class StartState { Idle, Scheduled, Running, Failed };
    StartState m_startState = StartState::Idle; // guarded by m_startLock
    VMMHANDLE m_pendingStart = 0;               // guarded by m_startLock
    std::atomic<bool> m_stop = false;
    // The close's bound: started by StopPortThread before it stops the worker, which sends
    // what the transmit ring holds and ends the connection by then.
    CCloseDeadline m_closeDeadline;
    std::unique_ptr<ICoreSemaphore> m_workSignal = CreateCoreSemaphore();
    std::unique_ptr<ICoreSemaphore> m_started = CreateCoreSemaphore();
    std::unique_ptr<ICoreSemaphore> m_exited = CreateCoreSemaphore();
    CWorkList m_workList{*m_workSignal};

    CDevnodeKeySource m_keySource;
    CDevnodePortConfig m_settings{PortNameSource::Assigned};
    CConnection* m_connection = nullptr; // the worker's
    CPortSink m_sink{*this};
};
