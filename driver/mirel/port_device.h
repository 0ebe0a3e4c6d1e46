#pragma once
// CPortDevice: one virtual serial port, the function device that Plug and Play starts on a
// root-enumerated "*VSP" node. It keeps the serial state in memory and answers the serial
// I/O-control set from it, holds received data in a 16384-byte ring for reads, queues writes
// and in-band setting requests for the port's worker thread, and is the IPortCore that the
// port's pipeline runs in.
//
// The concerns live in files of their own: create_close.cpp (open and close), start_stop.cpp
// (DOS names, SERIALCOMM, interfaces), ioctl*.cpp (the serial codes and the private ones),
// read.cpp, write.cpp, timeouts.cpp (read time-outs), wait_mask.cpp, purge.cpp, xoff.cpp,
// worker.cpp, port_sink.cpp and substitution.cpp.
//
// Locks, in the order they may nest: the system cancel spin lock, then the ring's lock; never
// the other way round. The port lock (m_portLock) guards the serial state, the wait mask, the
// pending wait-on-mask request, the TX-empty flag, the comm status errors and the statistics,
// and is a leaf lock. No monitor record is posted while any of them is held (posting allocates
// and calls into the monitoring driver): the sink records received bytes before it takes the
// ring's lock to store them. Every lock is held through a scope guard (CSpinLockGuard,
// CCancelSpinLockGuard, CoreLockGuard); a function that receives the cancel spin lock from its
// caller takes the caller's guard by reference and releases it itself. Requests are completed
// after every lock is released.

#include "driver/core/pipeline/receive_sink.h"
#include "driver/core/pipeline/ring_queue.h"
#include "driver/core/port_core.h"
#include "driver/core/settings/devnode_port_config.h"
#include "driver/core/worker/timed_wait.h"
#include "driver/core/worker/work_list.h"
#include "driver/mirel/port_timer.h"
#include "driver/nt/nt_registry_key.h"
#include "framework/dispatcher_objects.h"
#include "framework/function_device.h"
#include "framework/request_queue.h"
#include "framework/spin_lock.h"
#include "platform/kernel/ntddser.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

class CConnection;
class CPortDevice;
class CPortSubstDevice;

// The size of every port's receive ring.
constexpr ULONG kReceiveRingSize = 16384;

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
inline constexpr GUID GUID_DEVINTERFACE_COMPORT = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// The private codes of a port, sent by the tools.
constexpr ULONG IOCTL_VAVADAPORT_RELOAD_CONFIG = 0x001B2004;
constexpr ULONG IOCTL_VAVADAPORT_GET_HANDLE = 0x001B2008;
constexpr ULONG IOCTL_VAVADAPORT_CONFIG_HANDLE = 0x001B200C;

// The last stage of the receive chain: stores what arrives in the port's ring, masked to the
// data bits, and records it (receive_sink.h); then serves a waiting read and raises the events.
class CPortSink : public CReceiveSink {
public:
    explicit CPortSink(CPortDevice& port);
    std::uint32_t Write(std::span<const std::uint8_t> bytes) override;

private:
    CPortDevice& m_port;
};

class CPortDevice : public CPnPFunctionDevice, public IPortCore {
    RUXEN_DECLARE_DYNCREATE(CPortDevice)

public:
    static const DEVICE_INFO s_DeviceInfo;

    // block: a DEVICE_CREATE_BLOCK whose parameter is the physical device object.
    explicit CPortDevice(void* block);
    ~CPortDevice() override;

    CRequestQueue* FindRequestQueue(IRP* irp) override;
    NTSTATUS OnMjCreate(IRP* irp) override;
    NTSTATUS OnMjClose(IRP* irp) override;
    NTSTATUS OnMjRead(IRP* irp) override;
    NTSTATUS OnMjWrite(IRP* irp) override;
    NTSTATUS OnMjDeviceControl(IRP* irp) override;
    NTSTATUS OnMjInternalDeviceControl(IRP* irp) override;
    NTSTATUS OnMjFlushBuffers(IRP* irp) override;
    NTSTATUS OnMjOther(IRP* irp) override;
    BOOLEAN StartDevice() override;
    void StopDevice() override;

    // Writes (or, with false, deletes) the port's value under HARDWARE\DEVICEMAP\SERIALCOMM.
    BOOLEAN RegisterSerialComm(BOOLEAN enable);

    // The worker thread (worker.cpp). Start refuses a second worker (STATUS_SHARING_VIOLATION).
    BOOLEAN StartPortThread();
    void StopPortThread();
    // The network is there: a port that Plug and Play started and that has no worker gets one.
    void StartWorkerOnNetwork();

    // IPortCore.
    CDevnodePortConfig& Settings() override { return m_settings; }
    CWorkList& WorkList() override { return m_workList; }
    CMonitorLink* MonitorLink() override;
    CReceiveSink& ReceiveSink() override { return m_sink; }
    void SetStatus(PortStatus status) override { m_status = status; }
    SerialLineState SerialLine() override;
    bool HoldsConfigurationHandle() override { return m_configurationHandle.load(); }
    void SetModemStatus(std::uint32_t status) override;
    void OnReceiveOverrun(std::uint32_t bytesLost) override;
    CCloseDeadline& CloseDeadline() override { return m_closeDeadline; }
    void LogDataNotDelivered(const UndeliveredData& lost) override;
    bool StopWaitingForRoom() override;

    // The port behind a device object: the port itself or the substitution device above a
    // real COM port; null for another device.
    static CPortDevice* FromAnyDevice(DEVICE_OBJECT* device);

    // Received data were stored (the sink); `eventCharacterSeen` raises EV_RXFLAG.
    void OnRxData(bool eventCharacterSeen);
    // Bytes stored in the ring, under its lock.
    ULONG BytesInRing();

private:
    friend class CPortSink;
    friend class CPortSubstDevice;

    // The serial state; guarded by m_portLock.
    struct SerialState {
        ULONG baudRate = SERIAL_BAUD_9600;
        SERIAL_LINE_CONTROL lineControl{STOP_BIT_1, EVEN_PARITY, 7};
        UCHAR dataMask = 0xFF;
        SERIAL_HANDFLOW handflow{SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL, kReceiveRingSize / 8,
                                 kReceiveRingSize / 16};
        SERIAL_TIMEOUTS timeouts{};
        SERIAL_CHARS chars{0, 0, 0, 0, 0x11, 0x13};
        SERIAL_STATUS commStatus{};
        SERIAL_COMMPROP properties{};
        SERIALPERF_STATS statistics{};
        ULONG modemStatus = 0;
        ULONG dtrRts = 0;
        UCHAR escapeChar = 0;
        ULONG waitMask = 0;
        IRP* waitRequest = nullptr;
        bool txEmpty = false;
    };

    // Timeout flags of the current read.
    enum ReadFlags : ULONG {
        kReadAtOnce = 1,
        kReadInterval = 2,
        kReadTotal = 4,
        kReadAnyByte = 8,
    };

    // ioctl.cpp and its groups.
    NTSTATUS HandleSerialControl(IRP* irp, ULONG code, ULONG_PTR* information);
    NTSTATUS HandleLineControl(IRP* irp, ULONG code, ULONG_PTR* information, bool* handled);
    NTSTATUS HandleQueries(IRP* irp, ULONG code, ULONG_PTR* information, bool* handled);
    NTSTATUS HandlePrivateControl(IRP* irp, ULONG code, ULONG_PTR* information, bool* handled);
    // After a setting was stored: by the effective on-the-fly mode, a SyncAll work item, the
    // request into the write queue (STATUS_PENDING), or nothing.
    NTSTATUS NotifySettingsChanged(IRP* irp);
    void InitSerialState();
    static ULONG NewIdentity();

    // read.cpp and timeouts.cpp.
    NTSTATUS StartRead(IRP* irp);
    void OnReadQueueIdle(void* context);
    static void CancelCurrentRead(DEVICE_OBJECT* device, IRP* irp);
    static ULONG ReadFlagsFor(const SERIAL_TIMEOUTS& timeouts);
    // What ServeWaitingRead did: whether a read was waiting, how many bytes it took from the
    // ring, and whether that made room for bytes the transport holds back (the caller then
    // calls PumpTransport).
    struct ReadService {
        bool readWaiting = false;
        ULONG taken = 0;
        bool pump = false;
    };
    // Fills the waiting read from the ring and completes it when it is done. Entered with the
    // cancel spin lock held by `cancel`, which it releases before it completes anything.
    ReadService ServeWaitingRead(CCancelSpinLockGuard& cancel);
    // Takes up to `length` bytes from the ring into `destination`. Sets `pump` when the ring
    // had refused bytes that the transport keeps and this made room for them: the caller
    // then calls PumpTransport, after its locks are released.
    ULONG TakeFromRing(UCHAR* destination, ULONG length, bool& pump);
    // Empties the ring (a purge), with the same request to the transport.
    void ClearRing();
    // Stops the read timers that were started; the cancel spin lock is held.
    void CancelReadTimers();
    // Takes the waiting read of `sequence` for completion; the cancel spin lock is held.
    IRP* TakeWaitingReadLocked(ULONG sequence);
    void OnReadIntervalExpired();
    void OnReadTotalExpired();
    void ExpireRead(ULONG armedSequence, NTSTATUS status);
    // Asks the worker to let the transport deliver what it holds back.
    void PumpTransport();

    // wait_mask.cpp.
    void SetWaitMask(ULONG mask);
    NTSTATUS WaitOnMask(IRP* irp, ULONG_PTR* information);
    static void CancelWaitOnMask(DEVICE_OBJECT* device, IRP* irp);
    // Completes the pending wait when one of `events` is in the mask.
    void RaiseEvents(ULONG events);

    // purge.cpp and xoff.cpp.
    void Purge(ULONG mask);
    NTSTATUS XoffCounter(IRP* irp);
    // Ends a pending XOFF counter with `status` (a write, a second request, its timer); with
    // onlyWhenFull, only when the ring holds its Counter bytes.
    void EndXoffCounter(NTSTATUS status, bool onlyWhenFull);
    void OnXoffExpired() { EndXoffCounter(STATUS_SERIAL_COUNTER_TIMEOUT, false); }

    // create_close.cpp: the close's work item and its bound.
    static void PortClosedItem(CConnection* connection, void* port);
    std::uint32_t CloseDrainTime();

    // worker.cpp.
    static void PortWorkerThread(void* context);
    void RunWorker();
    // Sends the queued requests. With RunItems, the work items posted before each request run
    // first, while it still waits in the queue; the close's item sends what is queued without
    // running the items behind it.
    enum class QueuedItems { Run, Leave };
    void DrainWriteQueue(CConnection& connection, QueuedItems items);
    // Hands one request of the write queue (a write, or an immediate character) to the
    // pipeline and completes it. A write goes in pieces: one whose total time-out
    // (`deadline`, a tick count, when it has one) passes or that is cancelled while the device
    // server has no room ends after the piece under way, with the count the port took.
    void SendRequest(CConnection& connection, IRP* irp,
                     std::optional<std::uint32_t> deadline = std::nullopt);
    // write.cpp: sends a write from the caller's thread when nothing is ahead of it; false
    // when the write has to go through the queue.
    bool TryWriteOnCallerThread(IRP* irp, NTSTATUS* status);
    // The write queue's start and idle members: a write that becomes current gets its total
    // time-out (the serial write time-outs, from the moment it starts), which ends it with
    // STATUS_TIMEOUT while it still waits for the worker; one that leaves the slot loses it.
    NTSTATUS StartWrite(IRP* irp);
    void OnWriteQueueIdle(void* context);
    void OnWriteTotalExpired();
    static BOOLEAN WriteStillTimed(void* port);
    void CompleteTxEmpty();
    void WakeWorker() { m_workSignal->Signal(); }

    // start_stop.cpp.
    void DeleteConfigDoorName();
    void WriteLastError(ULONG code) { m_settings.WriteLastError(code); }

    // The port identity of IOCTL_VAVADAPORT_GET_HANDLE; fixed at construction.
    const ULONG m_identity = NewIdentity();
    CSpinLock m_portLock;
    SerialState m_serial; // guarded by m_portLock

    NtDeviceKeySource m_keySource;
    // Loaded only by StartDevice, while no worker runs; read without a lock elsewhere.
    CDevnodePortConfig m_settings;
    // Set by the configuration-handle code, cleared by the next open; read by the worker.
    std::atomic<bool> m_configurationHandle = false;
    // "\DosDevices\RoveDiroVOD<port name>" while it exists; start, stop and reload only (the
    // Plug and Play thread or the reload caller, one at a time).
    CUnicodeString m_configDoorName;

    // The worker: its wake signal, its work list, its thread object. Plug and Play, the reload
    // code and the binding handler start and stop it one at a time under m_workerLock (taken
    // in its unsafe form, which stays at PASSIVE_LEVEL, since the holder creates and waits for
    // the thread); the binding handler starts only a port that Plug and Play started.
    BOOLEAN StartWorkerLocked();
    void StopWorkerLocked();
    std::unique_ptr<ICoreSemaphore> m_workSignal;
    CWorkList m_workList;
    CFastMutex m_workerLock;
    bool m_deviceStarted = false;      // between StartDevice and StopDevice; guarded by the above
    PKTHREAD m_workerThread = nullptr; // guarded by m_workerLock
    std::atomic<bool> m_stopWorker = false;
    CEvent m_startEvent{NotificationEvent, FALSE};
    // Written by the worker before it signals m_startEvent, read by StartPortThread after.
    NTSTATUS m_startStatus = STATUS_SUCCESS;
    ULONG m_startLastError = 0;
    // The pipeline is worked by one thread at a time: the worker while it runs its items and
    // drains the queue, or a writer sending on its own thread while the worker is idle. The
    // holder stays at PASSIVE_LEVEL (the unsafe form), since the pipeline may wait and write
    // the registry.
    CFastMutex m_pipelineLock;
    CConnection* m_connection = nullptr; // the worker's, while it runs; guarded by the above
    // The worker's, while it holds the pipeline lock.
    CPortSubstDevice* m_substDevice = nullptr;
    NTSTATUS m_substStatus = STATUS_SUCCESS; // the last attempt's outcome
    CTimedWait m_substRetry;
    PortStatus m_substRetryStatus = 0;

    // Receive side. The ring has its own lock; the read state below is guarded by the system
    // cancel spin lock. The current read is not cancellable through the queue: the port
    // installs its own cancel routine while a read waits, and whoever removes that routine
    // (IoSetCancelRoutine returning it) owns the read's completion.
    CRingQueue m_ring;
    CPortSink m_sink{*this};
    // Set by the sink when the ring refused bytes and no read could make room (a TCP
    // transport keeps them); cleared by whoever next takes bytes out of the ring, which then
    // asks the worker to pump them. Guarded by the ring's lock, so that no room made after the
    // refusal can miss it.
    bool m_pumpWanted = false;
    bool m_readInProgress = false;
    ULONG m_readSequence = 0; // one number per started read; a timer fires only for its own
    ULONG m_intervalArmedFor = 0;
    ULONG m_totalArmedFor = 0;
    // Which of the two read timers were started since they were last cancelled: most reads
    // complete from the ring without one, and a cancel of a timer that is not set still costs
    // the timer queue's lock.
    bool m_intervalTimerSet = false;
    bool m_totalTimerSet = false;
    UCHAR* m_readPosition = nullptr;
    ULONG m_readWanted = 0;
    ULONG m_readFlags = 0;
    ULONG m_readInterval = 0;
    CPortTimer m_readIntervalTimer{*this, &CPortDevice::OnReadIntervalExpired};
    CPortTimer m_readTotalTimer{*this, &CPortDevice::OnReadTotalExpired};
    // The pending XOFF counter; guarded by the system cancel spin lock. Whoever takes it out
    // completes it.
    IRP* m_xoffRequest = nullptr;
    CPortTimer m_xoffTimer{*this, &CPortDevice::OnXoffExpired};
    // The current write's total time-out, guarded by the system cancel spin lock: a number
    // that changes whenever a write starts or leaves the queue's current slot, and the number
    // the timer was set for; an expiry completes the current write only while they are equal.
    ULONG m_writeSequence = 0;
    ULONG m_writeArmedFor = 0;
    // The current write's total time-out as a tick count (when it has one), for the worker
    // that takes it; guarded by the system cancel spin lock.
    std::optional<std::uint32_t> m_writeDeadline;
    // The pipeline lock holder's (the worker, or a writer on its own thread): the write it is
    // sending and that write's deadline.
    IRP* m_writeInHand = nullptr;
    std::optional<std::uint32_t> m_writeInHandDeadline;
    CPortTimer m_writeTotalTimer{*this, &CPortDevice::OnWriteTotalExpired};

    // The last close: its bound (started by the close, cleared by the next open) and the
    // event its work item sets when the application's bytes went or the bound passed.
    CCloseDeadline m_closeDeadline;
    // The worker took written bytes since the port was last opened (set by the worker, cleared
    // by the open): a close with none has nothing to deliver.
    std::atomic<bool> m_tookData = false;
    CEvent m_closeDone{NotificationEvent, TRUE};
    std::atomic<bool> m_workerRunning = false; // the worker runs its loop
    // After the read state and timers: the read queue calls its idle member at construction.
    CRequestQueue m_readQueue;
    CRequestQueue m_writeQueue;
};
