// The port object's life and the PortFunctions table VCOMM calls, with the functions that only
// store or report state.
#include "driver/core/monitor/monitor_record.h"
#include "driver/core/settings/port_status.h"
#include "driver9x/mirel9x/port_driver.h"
#include "driver9x/mirel9x/vxd_port.h"

#include <cstddef>
#include <cstring>

namespace {

// The two values the port writes into the PDLength and PDVersion fields of its PortData header.
constexpr USHORT kPortDataLength = 0x94;
constexpr USHORT kPortDataVersion = 0x100;
// The count covers the 22 functions below plus the closing null entry of kPortFunctions.
constexpr ULONG kPortFunctionCount = 23;

// The queue fields of PortData are a ring's five counter words, in the ring's own order.
static_assert(offsetof(PortData, QInSize) - offsetof(PortData, QInAddr) ==
              offsetof(CRingQueue::Counters, size));
// These asserts let ReceiveCounters and TransmitCounters reinterpret the queue fields as ring
// counters. The ring then keeps QInSize, QInPut and QOutPut up to date in place, where VCOMM reads
// them.
static_assert(offsetof(PortData, QInPut) - offsetof(PortData, QInAddr) ==
              offsetof(CRingQueue::Counters, writePosition));
// On the transmit side only the write position's offset is checked.
static_assert(offsetof(PortData, QOutPut) - offsetof(PortData, QOutAddr) ==
              offsetof(CRingQueue::Counters, writePosition));

// The result aliases the PortData fields from QInAddr on, so it lives exactly as long as the
// PortData.
CRingQueue::Counters& ReceiveCounters(PortData& data) {
    return *reinterpret_cast<CRingQueue::Counters*>(&data.QInAddr);
}
CRingQueue::Counters& TransmitCounters(PortData& data) {
    return *reinterpret_cast<CRingQueue::Counters*>(&data.QOutAddr);
}

// Each entry finds its port and forwards; a handle that is not a port's fails.
template <auto Member, typename... Arguments>
BOOL Forward(PortData* handle, Arguments... arguments) {
    // Each function returns FALSE without touching the last error when the handle's signature does
    // not match.
    CVxdPort* port = CVxdPort::FromHandle(handle);
    if (port == nullptr)
        return FALSE;
    // Clearing first means the error left behind belongs to this call alone. A call that succeeds
    // leaves none.
    port->ClearLastError();
    return (port->*Member)(arguments...);
}

BOOL PortSetCommState(PortData* handle, _DCB* dcb, ULONG actionMask) {
    return Forward<&CVxdPort::SetCommState>(handle, static_cast<const _DCB*>(dcb), actionMask);
}
BOOL PortGetCommState(PortData* handle, _DCB* dcb) {
    return Forward<&CVxdPort::GetCommState>(handle, dcb);
}
BOOL PortSetup(PortData* handle, UCHAR* rxQueue, ULONG rxLength, UCHAR* txQueue, ULONG txLength) {
    return Forward<&CVxdPort::Setup>(handle, rxQueue, rxLength, txQueue, txLength);
}
BOOL PortTransmitChar(PortData* handle, char character) {
    return Forward<&CVxdPort::TransmitChar>(handle, character);
}
BOOL PortClose(PortData* handle) {
    CVxdPort* port = CVxdPort::FromHandle(handle);
    if (port == nullptr)
        return FALSE;
    // The reference is taken before the port goes, because the port is the only thing that leads
    // to its entry.
    PortEntry& entry = port->Entry();
    CoreDelete(port);
    // The entry goes with the port: the next open needs a new DC_Initialize.
    if (CVxdPortDriver* driver = CVxdPortDriver::Get())
        driver->ReleaseEntry(entry);
    return TRUE;
}
BOOL PortGetQueueStatus(PortData* handle, COMSTAT* status) {
    return Forward<&CVxdPort::GetQueueStatus>(handle, status);
}
BOOL PortClearError(PortData* handle, COMSTAT* status, ULONG* errors) {
    return Forward<&CVxdPort::ClearError>(handle, status, errors);
}
BOOL PortSetModemStatusShadow(PortData* handle, ULONG*) {
    CVxdPort* port = CVxdPort::FromHandle(handle);
    if (port == nullptr)
        return FALSE;
    port->ClearLastError();
    return TRUE;
}
BOOL PortGetProperties(PortData* handle, COMMPROP* properties) {
    return Forward<&CVxdPort::GetProperties>(handle, properties);
}
BOOL PortEscapeFunction(PortData* handle, ULONG function, ULONG, ULONG*) {
    return Forward<&CVxdPort::EscapeFunction>(handle, function);
}
BOOL PortPurge(PortData* handle, ULONG queue) {
    return Forward<&CVxdPort::Purge>(handle, queue);
}
BOOL PortSetEventMask(PortData* handle, ULONG mask, ULONG* events) {
    return Forward<&CVxdPort::SetEventMask>(handle, mask, events);
}
BOOL PortGetEventMask(PortData* handle, ULONG mask, ULONG* events) {
    return Forward<&CVxdPort::GetEventMask>(handle, mask, events);
}
BOOL PortWrite(PortData* handle, const char* data, ULONG length, ULONG* written) {
    return Forward<&CVxdPort::Write>(handle, data, length, written);
}
BOOL PortRead(PortData* handle, char* buffer, ULONG length, ULONG* read) {
    return Forward<&CVxdPort::Read>(handle, buffer, length, read);
}
BOOL PortEnableNotification(PortData* handle, VcommNotify notify, ULONG_PTR referenceData) {
    return Forward<&CVxdPort::EnableNotification>(handle, notify, referenceData);
}
BOOL PortSetReadCallBack(PortData* handle, ULONG rxTrigger, VcommNotify notify,
                         ULONG_PTR referenceData) {
    return Forward<&CVxdPort::SetReadCallBack>(handle, rxTrigger, notify, referenceData);
}
BOOL PortSetWriteCallBack(PortData* handle, ULONG txTrigger, VcommNotify notify,
                          ULONG_PTR referenceData) {
    return Forward<&CVxdPort::SetWriteCallBack>(handle, txTrigger, notify, referenceData);
}
BOOL PortGetModemStatus(PortData* handle, ULONG* status) {
    return Forward<&CVxdPort::GetModemStatus>(handle, status);
}
BOOL PortGetCommConfig(PortData* handle, COMMCONFIG* config, ULONG* size) {
    return Forward<&CVxdPort::GetCommConfig>(handle, config, size);
}
BOOL PortSetCommConfig(PortData* handle, COMMCONFIG* config, ULONG size) {
    return Forward<&CVxdPort::SetCommConfig>(handle, static_cast<const COMMCONFIG*>(config), size);
}
BOOL PortGetError(PortData* handle, ULONG* error) {
    CVxdPort* port = CVxdPort::FromHandle(handle);
    // This function does not go through Forward, so the error of the previous call is still there
    // to be taken.
    if (port == nullptr || error == nullptr)
        return FALSE;
    // The error of the call before this one.
    *error = port->TakeLastError();
    return TRUE;
}

// The order follows the member order of PortFunctions. The count in PDNumFunctions must match it.
const PortFunctions kPortFunctions = {
    PortSetCommState,
    PortGetCommState,
    PortSetup,
    PortTransmitChar,
    PortClose,
    PortGetQueueStatus,
    PortClearError,
    PortSetModemStatusShadow,
    PortGetProperties,
    PortEscapeFunction,
    PortPurge,
    PortSetEventMask,
    PortGetEventMask,
    PortWrite,
    PortRead,
    PortEnableNotification,
    PortSetReadCallBack,
    PortSetWriteCallBack,
    PortGetModemStatus,
    PortGetCommConfig,
    PortSetCommConfig,
    PortGetError,
    nullptr,
};

constexpr std::uintptr_t kPortSignature = 0x50525456; // marks a live port's handle

} // namespace

// Both rings keep their counters inside m_handle.data, so the rings must be constructed after
// m_handle.
CVxdPort::CVxdPort(PortEntry& entry)
    : m_entry(entry), m_receiveRing(ReceiveCounters(m_handle.data)),
      m_transmitRing(TransmitCounters(m_handle.data)), m_keySource(entry.devnode) {
    PortData& data = m_handle.data;
    data.PDLength = kPortDataLength;
    data.PDVersion = kPortDataVersion;
    data.PDfnFunctions = &kPortFunctions;
    data.PDNumFunctions = kPortFunctionCount;
    data.ValidPortData = kPortSignature;
    m_handle.port = this;
    m_events = &data.dwDetectedEvents;

    m_settings.SetKeySource(&m_keySource);
    // Each byte of the name is widened to one UTF-16 unit.
    m_settings.AssignPortName(std::u16string(entry.name, entry.name + entry.nameLength));
    m_settings.LoadSave(ExchangeDirection::Load);
    std::uint32_t onFly = m_settings.OnFly();
    // A stored OnFly of 3 takes effect as 0; any other value takes effect unchanged.
    m_settings.SetEffectiveOnFly(onFly == 3 ? 0 : onFly);

    m_dcb.DCBLength = sizeof(_DCB);
    // These are the usual XON and XOFF control characters.
    m_dcb.XonChar = 0x11;
    m_dcb.XoffChar = 0x13;

    // If the receive ring's Setup fails, the && skips the transmit ring's Setup.
    m_ready =
        m_receiveRing.Setup(nullptr, kVxdRingSize) && m_transmitRing.Setup(nullptr, kVxdRingSize);
    // A port that is not ready still gets built. The error is only recorded in its settings.
    if (!m_ready)
        m_settings.WriteLastError(kLastErrorOutOfMemory);
}

void CVxdPort::Start() {
    bool scheduled = false;
    {
        // The state is set under the start lock, so StopPortThread sees either Scheduled with its
        // event handle, or Failed.
        CoreLockGuard guard(*m_startLock);
        m_pendingStart = _SHELL_CallAtAppyTime(&CVxdPort::StartPortThread, this, 0);
        scheduled = m_pendingStart != 0;
        m_startState = scheduled ? StartState::Scheduled : StartState::Failed;
    }
    if (!scheduled) {
        // Without a worker the port works as one whose pipeline failed: nobody waits for it.
        m_status.store(kPortStartFailed);
        m_started->Signal();
    }
    // The opened record is posted whether or not the worker was scheduled.
    PostPortRecord(*this, MON_PORT_OPENED, std::span<const MonitorPiece>());
    m_settings.WriteLastError(kLastErrorNone);
}

CVxdPort::~CVxdPort() {
    // StopPortThread returns only after any worker has exited. Only then is it safe to free the
    // one-shot block the worker takes from.
    StopPortThread();
    CoreFree(m_oneShot);
    // Zeroing the signature makes FromHandle return null for this handle from now on.
    m_handle.data.ValidPortData = 0;
    m_handle.port = nullptr;
}

CVxdPort* CVxdPort::FromHandle(PortData* handle) {
    if (handle == nullptr || handle->ValidPortData != kPortSignature)
        return nullptr;
    // The cast relies on the PortData being at the start of PortHandle.
    return reinterpret_cast<PortHandle*>(handle)->port;
}

CMonitorLink* CVxdPort::MonitorLink() {
    CVxdPortDriver* driver = CVxdPortDriver::Get();
    return driver != nullptr ? &driver->Monitor() : nullptr;
}

BOOL CVxdPort::Fail(LONG vcommError) {
    // Returning FALSE lets callers write return Fail(code) directly.
    LastError().store(static_cast<ULONG>(vcommError), std::memory_order_relaxed);
    return FALSE;
}

BOOL CVxdPort::GetCommState(_DCB* dcb) {
    if (dcb == nullptr)
        return Fail(IE_INVALIDPARAM);
    CoreLockGuard guard(*m_stateLock);
    *dcb = m_dcb;
    return TRUE;
}

BOOL CVxdPort::Setup(UCHAR* rxQueue, ULONG rxLength, UCHAR* txQueue, ULONG txLength) {
    bool done = false;
    {
        // Each ring is set up under its own lock, and the two locks are never held together. When
        // the receive ring's Setup fails, the function returns FALSE without recording an error.
        CoreLockGuard guard(m_receiveRing.Lock());
        done = m_receiveRing.Setup(rxQueue, rxLength);
    }
    if (!done)
        return FALSE;
    CoreLockGuard guard(m_transmitRing.Lock());
    return m_transmitRing.Setup(txQueue, txLength) ? TRUE : FALSE;
}

BOOL CVxdPort::GetQueueStatus(COMSTAT* status) {
    if (status == nullptr)
        return Fail(IE_INVALIDPARAM);
    *status = COMSTAT{};
    {
        CoreLockGuard guard(m_receiveRing.Lock());
        // The two counts come from separate lock scopes, so they are not one snapshot.
        status->cbInQue = m_receiveRing.Count();
    }
    CoreLockGuard guard(m_transmitRing.Lock());
    status->cbOutQue = m_transmitRing.Count();
    return TRUE;
}

BOOL CVxdPort::ClearError(COMSTAT* status, ULONG* errors) {
    // A null status skips the queue counts but still clears the errors.
    if (status != nullptr && !GetQueueStatus(status))
        return FALSE;
    CoreLockGuard guard(*m_stateLock);
    // Received bytes the ring had no room for count as a receive-queue overrun.
    ULONG found = m_handle.data.dwCommError;
    // For example, with dwCommError 0 and 5 bytes lost, the caller gets CE_RXOVER and both sources
    // are reset to 0.
    if (m_receiveOverruns != 0)
        found |= CE_RXOVER;
    m_receiveOverruns = 0;
    m_handle.data.dwCommError = 0;
    if (errors != nullptr)
        *errors = found;
    return TRUE;
}

BOOL CVxdPort::GetProperties(COMMPROP* properties) {
    if (properties == nullptr)
        return Fail(IE_INVALIDPARAM);
    *properties = COMMPROP{};
    // The capability masks are fixed. Only the current queue sizes below come from the port.
    properties->wPacketLength = sizeof(COMMPROP);
    properties->wPacketVersion = 2;
    properties->dwServiceMask = 1;      // SP_SERIALCOMM
    properties->dwMaxBaud = 0x10000000; // BAUD_USER
    properties->dwProvSubType = 1;      // PST_RS232
    properties->dwProvCapabilities = 0xFF;
    properties->dwSettableParams = 0x7F;
    properties->dwSettableBaud = 0x1000FFFF;
    properties->wSettableData = 0x0F;
    properties->wSettableStopParity = 0x1F07;
    CoreLockGuard guard(*m_stateLock);
    // The rings' Setup keeps these size fields current through the aliased counters.
    properties->dwCurrentTxQueue = m_handle.data.QOutSize;
    properties->dwCurrentRxQueue = m_handle.data.QInSize;
    return TRUE;
}

BOOL CVxdPort::SetEventMask(ULONG mask, ULONG* events) {
    CoreLockGuard guard(*m_stateLock);
    m_eventMask = mask;
    // A null pointer keeps the previous destination. That is initially dwDetectedEvents in the
    // PortData.
    if (events != nullptr)
        m_events = events;
    return TRUE;
}

BOOL CVxdPort::GetEventMask(ULONG mask, ULONG* events) {
    if (events == nullptr)
        return Fail(IE_INVALIDPARAM);
    CoreLockGuard guard(*m_stateLock);
    *events = *m_events;
    *m_events &= ~mask;
    return TRUE;
}

BOOL CVxdPort::EnableNotification(VcommNotify notify, ULONG_PTR referenceData) {
    CoreLockGuard guard(*m_stateLock);
    m_handle.data.lpClientEventNotify = notify;
    m_handle.data.dwClientRefData = referenceData;
    return TRUE;
}

BOOL CVxdPort::SetReadCallBack(ULONG rxTrigger, VcommNotify notify, ULONG_PTR referenceData) {
    bool empty = false;
    {
        // The ring's count is read and its lock released before the state lock is taken.
        CoreLockGuard guard(m_receiveRing.Lock());
        empty = m_receiveRing.Count() == 0;
    }
    CoreLockGuard guard(*m_stateLock);
    m_rxTrigger = rxTrigger;
    m_handle.data.lpClientReadNotify = notify;
    m_readReference = referenceData;
    // With an empty ring the last receive time is reset to 0.
    if (empty)
        m_handle.data.dwLastReceiveTime = 0;
    return TRUE;
}

BOOL CVxdPort::SetWriteCallBack(ULONG txTrigger, VcommNotify notify, ULONG_PTR referenceData) {
    {
        CoreLockGuard guard(*m_stateLock);
        m_txTrigger = txTrigger;
        m_handle.data.lpClientWriteNotify = notify;
        m_writeReference = referenceData;
    }
    CoreLockGuard guard(m_transmitRing.Lock());
    // For example, with trigger 100 and 10 bytes queued, pending becomes true. AfterTransmit then
    // stays silent until a Write brings the level to 100, which clears the flag.
    m_transmitNotifyPending = m_transmitRing.Count() < txTrigger;
    return TRUE;
}

BOOL CVxdPort::GetModemStatus(ULONG* status) {
    if (status == nullptr)
        return Fail(IE_INVALIDPARAM);
    CoreLockGuard guard(*m_stateLock);
    *status = m_modemStatus;
    return TRUE;
}

BOOL CVxdPort::GetCommConfig(COMMCONFIG* config, ULONG* size) {
    // A null or too small buffer gets the needed size written back, when size is not null, and the
    // call fails.
    if (config == nullptr || size == nullptr || *size < kCommConfigSize) {
        if (size != nullptr)
            *size = kCommConfigSize;
        return Fail(IE_INVALIDPARAM);
    }
    *size = kCommConfigSize;
    *config = COMMCONFIG{};
    config->dwSize = kCommConfigSize;
    config->wVersion = 0x100;
    config->dwProviderSubType = 1;
    _DCB current;
    {
        CoreLockGuard guard(*m_stateLock);
        // The DCB is copied under the lock and mapped to the Win32 layout outside it.
        current = m_dcb;
    }
    _VCOMM_Map_Ring0DCB_To_Win32(&current, &config->dcb);
    // DCBlength is set after the mapping, so the mapping cannot overwrite it.
    config->dcb.DCBlength = sizeof(DCB);
    return TRUE;
}

void CVxdPort::OnReceiveOverrun(std::uint32_t bytesLost) {
    CoreLockGuard guard(*m_stateLock);
    // The lost bytes add up until ClearError reports them as CE_RXOVER and resets the counter.
    m_receiveOverruns += bytesLost;
}
