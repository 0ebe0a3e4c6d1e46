// The port's worker thread, started at application time: it builds the pipeline, runs the
// work items, and moves what the application wrote from the transmit ring into the pipeline.
// Received bytes reach the receive ring through the sink without the worker.
#include "driver/core/core_memory.h"
#include "driver/core/monitor/monitor_record.h"
#include "driver/core/pipeline/connection.h"
#include "driver/core/port_core.h"
#include "driver/core/transport/transport.h"
#include "driver/core/transport/transport_parts.h"
#include "driver9x/binding/vtdi_sockets.h"
#include "driver9x/mirel9x/vxd_port.h"
#include "platform/vmm/vwin32.h"

#include <algorithm>
#include <limits>
#include <cstring>
#include <utility>

namespace {

constexpr ULONG kWorkerStackBytes = 4096;

IPipelineParts& NetworkParts() {
    static CTransportParts parts(TheVtdiSocketFactory());
    return parts;
}

void TransmitCharItem(CConnection* connection, void* argument) {
    if (connection == nullptr)
        return;
    auto byte = static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(argument));
    connection->Write(std::span<const std::uint8_t>(&byte, 1));
}

void PumpItem(CConnection* connection, void*) {
    if (connection != nullptr && connection->Transport() != nullptr)
        connection->Transport()->Pump();
}

} // namespace

void CVxdPort::StartPortThread(void* context, ULONG) {
    auto* port = static_cast<CVxdPort*>(context);
    // The thread is made under the start lock, so that a stop sees either a port with a worker
    // (which signals its end) or one without (nobody to wait for), never a worker still to be
    // made. The worker itself never takes the start lock.
    CoreLockGuard guard(*port->m_startLock);
    if (port->m_startState != StartState::Scheduled)
        return; // the start was cancelled
    port->m_pendingStart = 0;
    port->m_stop.store(false);
    if (_VWIN32_CreateRing0Thread(kWorkerStackBytes, port, &CVxdPort::PortWorkerThread) != 0) {
        port->m_startState = StartState::Running;
        return;
    }
    // No thread: the port works as one whose pipeline failed.
    port->m_startState = StartState::Failed;
    port->m_status.store(kPortStartFailed);
    port->m_started->Signal();
}

void CVxdPort::StopPortThread() {
    // What the application wrote still goes out, within the close's bound; the command in
    // flight ends by then too. Started before the worker can see the stop flag.
    m_closeDeadline.Start(kCloseDrainTime);
    // The worker starts at application time, which may come after the application has written
    // and closed (a busy system): cancelling the start then would drop what it wrote. The close
    // gives the start until its deadline to come, so that the worker sends those bytes.
    if (StartScheduled() && UnsentBytes() != 0 && m_started->Wait(m_closeDeadline.Remaining()))
        m_started->Signal(); // whoever waits next must find the start too
    VMMHANDLE pending = 0;
    bool running = false;
    bool opened = false;
    {
        CoreLockGuard guard(*m_startLock);
        opened = m_startState != StartState::Idle;
        if (m_startState == StartState::Scheduled) {
            pending = m_pendingStart;
            m_pendingStart = 0;
            m_startState = StartState::Idle;
        }
        running = m_startState == StartState::Running;
        m_stop.store(true);
    }
    // Cancelling waits for a start that runs; it then finds the state changed and returns.
    if (pending != 0)
        _SHELL_CancelAppyTimeEvent(pending);
    if (running) {
        m_workSignal->Signal();
        m_exited->Wait(kWaitForever);
    } else if (opened) {
        // No worker reports the close: the monitor hears it here, as it heard the open.
        PostPortRecord(*this, MON_PORT_CLOSED, std::span<const std::uint8_t>());
    }
    // A worker sends the ring to its end; what is left never went (no worker came in time,
    // or its pipeline failed), and is said so rather than dropped in silence.
    ReportDataNotDelivered(*this, UndeliveredData{.notSent = UnsentBytes()});
}

bool CVxdPort::StartScheduled() {
    CoreLockGuard guard(*m_startLock);
    return m_startState == StartState::Scheduled;
}

std::uint32_t CVxdPort::UnsentBytes() {
    CoreLockGuard guard(m_transmitRing.Lock());
    return m_transmitRing.Count() + m_oneShotLength;
}

void CVxdPort::PortWorkerThread(void* context) {
    static_cast<CVxdPort*>(context)->RunWorker();
}

void CVxdPort::RunWorker() {
    CoreUnique<CConnection> connection = MakeCoreUnique<CConnection>();
    if (!connection || !BuildConnection(*this, *connection, NetworkParts())) {
        connection.reset();
        m_status.store(kPortStartFailed);
        m_started->Signal();
        m_exited->Signal();
        return;
    }
    m_connection = connection.get();
    {
        // A cut of the last session's write is no concern of this one's.
        CoreLockGuard guard(m_transmitRing.Lock());
        m_writeCut = false;
    }
    m_status.store(0);
    m_started->Signal();
    if (CTransport* transport = connection->Transport())
        transport->OnPortOpened();

    for (;;) {
        m_workSignal->Wait(kWaitForever);
        m_workList.RunWorkItems(connection.get());
        if (m_stop.load()) {
            // At the close the ring is sent to its end first: a serial port's close waits for
            // what was written to go out (bounded by the close's deadline, which the sends
            // and connects keep to).
            bool emptied = false;
            while (!emptied && DrainTransmit(*connection, &emptied) != 0) {
            }
            break;
        }
        bool emptied = true;
        if (DrainTransmit(*connection, &emptied) == 0)
            continue;
        AfterTransmit(emptied);
        // The rest of a ring larger than one copy: the loop comes round again for it.
        if (!emptied)
            m_workSignal->Signal();
    }

    // The one close rule of both drivers: the partial packet goes, the connection ends by the
    // deadline, and what did not reach the device server is reported.
    connection->ClosePort(*this, m_closeDeadline.At());
    // Items still queued would find no pipeline; they go with the work list.
    m_workList.RunWorkItems(nullptr);
    m_connection = nullptr;
    connection.reset();
    m_exited->Signal();
}

std::uint32_t CVxdPort::DrainTransmit(CConnection& connection, bool* emptied) {
    // A reset the transport took between two pieces (in its work items) cuts the write too:
    // the next piece must not open a new connection in the middle of it.
    if (connection.TakeWriteCut())
        CutWrite(connection);
    // The bytes are taken out of the ring (or the one-shot block) under its lock and sent from
    // the worker's own copy, so that no lock is held while the pipeline sends: a send may wait
    // for the send gate, a connect or the user's answer, and writes, purges and new queues go on
    // meanwhile. What does not fit in one copy goes at the next round of the loop.
    std::uint8_t* block = nullptr;
    std::uint32_t length = 0;
    {
        CoreLockGuard guard(m_transmitRing.Lock());
        if (m_transmitRing.Size() != 0) {
            length =
                m_transmitRing.Get(m_sending.data(), static_cast<std::uint32_t>(m_sending.size()));
            *emptied = m_transmitRing.Count() == 0;
        } else {
            block = m_oneShot;
            length = m_oneShotLength;
            m_oneShot = nullptr;
            m_oneShotLength = 0;
            *emptied = true;
        }
    }
    if (length != 0)
        connection.Write(
            std::span<const std::uint8_t>(block != nullptr ? block : m_sending.data(), length));
    CoreFree(block);
    if (connection.TakeWriteCut()) {
        CutWrite(connection);
        *emptied = true;
    }
    return length;
}

void CVxdPort::CutWrite(CConnection& connection) {
    std::uint32_t dropped = 0;
    {
        CoreLockGuard guard(m_transmitRing.Lock());
        dropped = DropQueuedLocked();
        m_writeCut = true;
    }
    connection.CountNotSent(dropped);
    // A write waiting for room comes back now, to be told.
    AfterTransmit(true);
}

std::uint32_t CVxdPort::DropQueuedLocked() {
    std::uint32_t held = m_transmitRing.Count() + m_oneShotLength;
    m_transmitRing.Clear();
    CoreFree(m_oneShot);
    m_oneShot = nullptr;
    m_oneShotLength = 0;
    return held;
}

void CVxdPort::AfterTransmit(bool emptied) {
    bool notifyWrite = false;
    {
        CoreLockGuard guard(m_transmitRing.Lock());
        notifyWrite = !m_transmitNotifyPending;
    }
    VcommNotify writeNotify = nullptr;
    ULONG_PTR writeReference = 0;
    {
        CoreLockGuard guard(*m_stateLock);
        *m_events |= EV_TXCHAR;
        writeNotify = m_handle.data.lpClientWriteNotify;
        writeReference = m_writeReference;
        notifyWrite = notifyWrite && writeNotify != nullptr && m_txTrigger != 0xFFFFFFFF;
    }
    if (notifyWrite)
        NotifyClient(writeNotify, writeReference, CN_TRANSMIT, EV_TXCHAR);
    RaiseEvents(emptied ? EV_TXEMPTY : 0);
}

void CVxdPort::RaiseEvents(ULONG events) {
    VcommNotify notify = nullptr;
    ULONG_PTR reference = 0;
    ULONG recorded = 0;
    {
        CoreLockGuard guard(*m_stateLock);
        *m_events |= events;
        recorded = *m_events;
        notify = m_handle.data.lpClientEventNotify;
        reference = m_handle.data.dwClientRefData;
        if (notify == nullptr || m_eventMask == 0 || (m_eventMask & recorded) == 0)
            return;
    }
    NotifyClient(notify, reference, CN_EVENT, recorded);
}

void CVxdPort::NotifyClient(VcommNotify notify, ULONG_PTR referenceData, ULONG kind, ULONG events) {
    notify(Handle(), referenceData, kind, events);
}

BOOL CVxdPort::Write(const char* data, ULONG length, ULONG* written) {
    if (written == nullptr || (data == nullptr && length != 0))
        return Fail(IE_INVALIDPARAM);
    {
        CoreLockGuard guard(m_transmitRing.Lock());
        // The device server reset the connection in the middle of what the application was
        // writing: this write fails, so that the application knows, and the next one starts
        // afresh on a new connection.
        if (std::exchange(m_writeCut, false)) {
            *written = 0;
            return Fail(IE_HARDWARE);
        }
        ULONG level = 0;
        if (m_transmitRing.Size() != 0) {
            *written = m_transmitRing.Put(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length));
            level = m_transmitRing.Count();
        } else {
            // Without a ring the bytes are kept in a copy of their own, behind what is still
            // waiting, so that the caller may reuse its buffer and no earlier write is lost.
            auto* block =
                static_cast<std::uint8_t*>(CoreAllocate(std::size_t{m_oneShotLength} + length));
            if (block == nullptr)
                return Fail(IE_MEMORY);
            if (m_oneShot != nullptr)
                std::memcpy(block, m_oneShot, m_oneShotLength);
            if (length != 0)
                std::memcpy(block + m_oneShotLength, data, length);
            CoreFree(m_oneShot);
            m_oneShot = block;
            m_oneShotLength += length;
            *written = length;
            level = m_oneShotLength;
        }
        ULONG trigger = 0;
        {
            CoreLockGuard state(*m_stateLock);
            trigger = m_txTrigger;
        }
        if (level >= trigger)
            m_transmitNotifyPending = false;
    }
    m_workSignal->Signal();
    return TRUE;
}

BOOL CVxdPort::Read(char* buffer, ULONG length, ULONG* read) {
    if (read == nullptr || (buffer == nullptr && length != 0))
        return Fail(IE_INVALIDPARAM);
    {
        CoreLockGuard guard(m_receiveRing.Lock());
        *read = m_receiveRing.Get(reinterpret_cast<std::uint8_t*>(buffer), length);
    }
    // A transport that held received bytes back delivers them into the room made.
    PostWorkItem(*this, &PumpItem, nullptr);
    return TRUE;
}

BOOL CVxdPort::TransmitChar(char character) {
    PostWorkItem(
        *this, &TransmitCharItem,
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint8_t>(character))));
    return TRUE;
}

BOOL CVxdPort::Purge(ULONG queue) {
    if (queue == 1) {
        CoreLockGuard guard(m_receiveRing.Lock());
        m_receiveRing.Clear();
        return TRUE;
    }
    if (queue != 0)
        return Fail(IE_INVALIDPARAM);
    ULONG held = 0;
    {
        CoreLockGuard guard(m_transmitRing.Lock());
        held = DropQueuedLocked();
    }
    VcommNotify notify = nullptr;
    ULONG_PTR reference = 0;
    {
        CoreLockGuard guard(*m_stateLock);
        if (held == 0 || m_handle.data.lpClientWriteNotify == nullptr || m_txTrigger == 0xFFFFFFFF)
            return TRUE;
        *m_events |= EV_TXCHAR;
        notify = m_handle.data.lpClientWriteNotify;
        reference = m_writeReference;
    }
    NotifyClient(notify, reference, CN_TRANSMIT, EV_TXCHAR);
    return TRUE;
}

CPortSink::CPortSink(CVxdPort& port) : CReceiveSink(port), m_port(port) {}

std::uint32_t CPortSink::Write(std::span<const std::uint8_t> bytes) {
    UCHAR mask = 0xFF;
    char eventChar = 0;
    ULONG rxTrigger = 0xFFFFFFFF;
    {
        CoreLockGuard guard(*m_port.m_stateLock);
        mask = m_port.m_dataMask;
        eventChar = m_port.m_dcb.EvtChar1;
        rxTrigger = m_port.m_rxTrigger;
    }
    std::span<const std::uint8_t> rest = bytes;
    bool reached = false;
    bool flag = false;
    // Only a record has to know beforehand what will fit; without one the store finds out, and
    // a delivery takes the ring's lock once.
    std::uint32_t room = std::numeric_limits<std::uint32_t>::max();
    if (Recording() || rest.empty()) {
        CoreLockGuard guard(m_port.m_receiveRing.Lock());
        room = m_port.m_receiveRing.FreeSpace();
        reached = m_port.m_receiveRing.Count() >= rxTrigger;
    }
    // What fits is recorded, then stored; room a read made meanwhile takes the rest.
    while (!rest.empty() && room != 0) {
        std::span<const std::uint8_t> fitting =
            rest.first(std::min<std::size_t>(room, rest.size()));
        // Before the bytes are in the ring, so before a read can take them (receive_sink.h).
        RecordReceived(fitting, mask);
        std::uint32_t stored = 0;
        {
            CoreLockGuard guard(m_port.m_receiveRing.Lock());
            stored = m_port.m_receiveRing.Put(fitting, mask);
            room = m_port.m_receiveRing.FreeSpace();
            reached = m_port.m_receiveRing.Count() >= rxTrigger;
        }
        flag =
            flag || std::any_of(fitting.begin(), fitting.begin() + stored, [&](std::uint8_t byte) {
                return (byte & mask) == static_cast<std::uint8_t>(eventChar);
            });
        rest = rest.subspan(stored);
        // Fewer: the ring was set up anew (and emptied) meanwhile, smaller.
        if (stored < fitting.size())
            break;
    }

    VcommNotify readNotify = nullptr;
    ULONG_PTR readReference = 0;
    {
        CoreLockGuard guard(*m_port.m_stateLock);
        *m_port.m_events |= EV_RXCHAR;
        m_port.m_handle.data.dwLastReceiveTime = Get_Last_Updated_System_Time();
        if (m_port.m_handle.data.lpClientReadNotify != nullptr &&
            m_port.m_rxTrigger != 0xFFFFFFFF && reached) {
            readNotify = m_port.m_handle.data.lpClientReadNotify;
            readReference = m_port.m_readReference;
        }
    }
    if (readNotify != nullptr)
        m_port.NotifyClient(readNotify, readReference, CN_RECEIVE, EV_RXCHAR);
    m_port.RaiseEvents(flag ? EV_RXFLAG : 0);
    return static_cast<std::uint32_t>(bytes.size() - rest.size());
}
