// Settings changes of a port: the ring-0 DCB that VCOMM sets, the escape functions, and the
// device-server commands they become. Out-of-band, a change posts the synchronisation work
// item. In-band, the commands travel in the data stream; the worker sends them (so that the
// commands of two callers never mix on the port) while the caller waits for them.
#include "driver/core/connection.h"
#include "driver/core/destination_info.h"
#include "driver/core/onfly_commands.h"
#include "driver/core/onfly_control.h"
#include "driver/core/transport_base.h"
#include "driver9x/mirel9x/vxd_port.h"

namespace {

constexpr ULONG kCommConfigSize = sizeof(COMMCONFIG);

// The DCB fields that PortSetCommState's action mask selects, in mask-bit order.
template <typename Field> void CopyIf(ULONG mask, ULONG bit, Field& to, const Field& from) {
    if ((mask & bit) != 0)
        to = from;
}

void TakeDcbFields(_DCB& current, const _DCB& given, ULONG mask) {
    CopyIf(mask, fBaudRate, current.BaudRate, given.BaudRate);
    CopyIf(mask, fBitMask, current.BitMask, given.BitMask);
    CopyIf(mask, fXonLim, current.XonLim, given.XonLim);
    CopyIf(mask, fXoffLim, current.XoffLim, given.XoffLim);
    CopyIf(mask, fByteSize, current.ByteSize, given.ByteSize);
    CopyIf(mask, fbParity, current.Parity, given.Parity);
    CopyIf(mask, fStopBits, current.StopBits, given.StopBits);
    CopyIf(mask, fXonChar, current.XonChar, given.XonChar);
    CopyIf(mask, fXoffChar, current.XoffChar, given.XoffChar);
    CopyIf(mask, fErrorChar, current.ErrorChar, given.ErrorChar);
    CopyIf(mask, fEofChar, current.EofChar, given.EofChar);
    CopyIf(mask, fEvtChar1, current.EvtChar1, given.EvtChar1);
    CopyIf(mask, fEvtChar2, current.EvtChar2, given.EvtChar2);
    CopyIf(mask, fRlsTimeout, current.RlsTimeout, given.RlsTimeout);
    CopyIf(mask, fCtsTimeout, current.CtsTimeout, given.CtsTimeout);
    CopyIf(mask, fDsrTimeout, current.DsrTimeout, given.DsrTimeout);
    CopyIf(mask, fTxDelay, current.TxDelay, given.TxDelay);
}

// A rate for a Windows 3.1 baud-rate index, the value itself otherwise.
struct BaudIndex {
    ULONG value;
    ULONG rate;
    std::int32_t command;
};
constexpr BaudIndex kBaudRates[] = {
    {CBR_1200, 1200, 0},   {CBR_2400, 2400, 1},   {CBR_4800, 4800, 2}, {CBR_9600, 9600, 3},
    {CBR_19200, 19200, 4}, {CBR_38400, 38400, 5}, {CBR_300, 300, 9},   {CBR_600, 600, 10},
};
constexpr BaudIndex kPlainRates[] = {
    {1200, 1200, 0},   {2400, 2400, 1},   {4800, 4800, 2},   {9600, 9600, 3},
    {19200, 19200, 4}, {38400, 38400, 5}, {57600, 57600, 6}, {115200, 115200, 7},
    {150, 150, 8},     {300, 300, 9},     {600, 600, 10},    {28800, 28800, 11},
};

ULONG RateOf(ULONG baudRate) {
    for (const BaudIndex& entry : kBaudRates)
        if (entry.value == baudRate)
            return entry.rate;
    return baudRate;
}

IOnFlyChannel* ChannelOf(CConnection* connection) {
    return connection != nullptr ? connection->OnFlyControl() : nullptr;
}

} // namespace

std::int32_t DcbBaudToIndex(ULONG baudRate) {
    for (const BaudIndex& entry : kBaudRates)
        if (entry.value == baudRate)
            return entry.command;
    for (const BaudIndex& entry : kPlainRates)
        if (entry.value == baudRate)
            return entry.command;
    return kNoCommandValue;
}

std::int32_t DcbParityToCode(UCHAR parity) {
    switch (parity) {
    case 0:
        return 0;
    case 1:
        return 2;
    case 2:
        return 1;
    case 3:
        return 3;
    case 4:
        return 4;
    default:
        return kNoCommandValue;
    }
}

std::int32_t DcbByteSizeToCode(UCHAR byteSize) {
    return byteSize == 7 ? 0 : byteSize == 8 ? 1 : kNoCommandValue;
}

std::int32_t DcbFlowToCode(ULONG bitMask) {
    return (bitMask & DCB_RTS_FLOW) != 0 ? 1 : 0;
}

BOOL CVxdPort::SetCommState(const _DCB* dcb, ULONG actionMask) {
    if (dcb == nullptr || dcb->DCBLength < sizeof(_DCB))
        return Fail(IE_INVALIDPARAM);
    _DCB old;
    {
        CoreLockGuard guard(*m_stateLock);
        old = m_dcb;
        TakeDcbFields(m_dcb, *dcb, actionMask);
    }
    ApplyDcb(old);
    return TRUE;
}

BOOL CVxdPort::SetCommConfig(const COMMCONFIG* config, ULONG size) {
    if (config == nullptr || size < kCommConfigSize)
        return Fail(IE_INVALIDPARAM);
    _DCB old;
    {
        CoreLockGuard guard(*m_stateLock);
        old = m_dcb;
        _VCOMM_Map_Win32DCB_To_Ring0(&config->dcb, &m_dcb);
    }
    ApplyDcb(old);
    return TRUE;
}

SerialLineState CVxdPort::SerialLine() {
    CoreLockGuard guard(*m_stateLock);
    SerialLineState line;
    line.baudRate = RateOf(m_dcb.BaudRate);
    line.stopBits = m_dcb.StopBits;
    line.parity = m_dcb.Parity;
    line.wordLength = m_dcb.ByteSize;
    line.flowReplace = DcbFlowToCode(m_dcb.BitMask) != 0 ? kSerialRtsHandshake : 0;
    line.dtr = (m_lineFlags & 1) != 0;
    line.rts = (m_lineFlags & 2) != 0;
    return line;
}

void CVxdPort::SetModemStatus(std::uint32_t status) {
    VcommNotify notify = nullptr;
    ULONG_PTR reference = 0;
    ULONG recorded = 0;
    {
        CoreLockGuard guard(*m_stateLock);
        ULONG changed = 0;
        if ((m_eventMask & EV_CTS) != 0 && ((m_modemStatus ^ status) & kModemCts) != 0)
            changed |= EV_CTS;
        if ((m_eventMask & EV_DSR) != 0 && ((m_modemStatus ^ status) & kModemDsr) != 0)
            changed |= EV_DSR;
        m_modemStatus = status;
        notify = m_handle.data.lpClientEventNotify;
        if (notify == nullptr || m_eventMask == 0 || changed == 0)
            return;
        *m_events |= changed;
        recorded = *m_events;
        reference = m_handle.data.dwClientRefData;
    }
    NotifyClient(notify, reference, CN_EVENT, recorded);
}

void CVxdPort::WaitWorkerStarted() {
    if (m_status.load() != kPortNotReady)
        return;
    m_started->Wait(kWaitForever);
    // The start is signalled once; whoever waits next must find it too.
    m_started->Signal();
}

void CVxdPort::ApplyDcb(const _DCB& old) {
    _DCB current;
    {
        CoreLockGuard guard(*m_stateLock);
        m_dataMask = static_cast<UCHAR>(
            m_dcb.ByteSize >= 1 && m_dcb.ByteSize <= 8 ? 0xFF >> (8 - m_dcb.ByteSize) : 0xFF);
        current = m_dcb;
    }
    switch (m_settings.EffectiveOnFly()) {
    case 1:
        PostWorkItem(*this, &COnFlyControl::SyncAllItem, nullptr);
        return;
    case 2: {
        InbandChange change{this, old, current, 0, nullptr};
        RunOnWorker(change);
        return;
    }
    default:
        return;
    }
}

BOOL CVxdPort::EscapeFunction(ULONG function) {
    if (function == kEscapeSetConfigHandle) {
        m_configurationHandle.store(true);
        return TRUE;
    }
    if (function < ESC_SETRTS || function > ESC_CLRDTR || m_configurationHandle.load())
        return TRUE;
    switch (m_settings.EffectiveOnFly()) {
    case 1:
        UpdateLineFlags(function);
        PostWorkItem(*this, &COnFlyControl::SyncAllItem, nullptr);
        return TRUE;
    case 2: {
        InbandChange change{this, {}, {}, function, nullptr};
        RunOnWorker(change);
        return TRUE;
    }
    default:
        return TRUE;
    }
}

ULONG CVxdPort::UpdateLineFlags(ULONG escape) {
    CoreLockGuard guard(*m_stateLock);
    switch (escape) {
    case ESC_SETRTS:
        m_lineFlags |= 2;
        break;
    case ESC_CLRRTS:
        m_lineFlags &= ~2u;
        break;
    case ESC_SETDTR:
        m_lineFlags |= 1;
        break;
    default:
        m_lineFlags &= ~1u;
        break;
    }
    return m_lineFlags;
}

void CVxdPort::RunOnWorker(InbandChange& change) {
    WaitWorkerStarted();
    // Without a pipeline there is nobody to send to.
    if (m_status.load() != 0)
        return;
    std::unique_ptr<ICoreSemaphore> done = CreateCoreSemaphore();
    change.done = done.get();
    // The worker runs every item before it ends, so the wait always ends.
    if (PostWorkItem(*this, &CVxdPort::InbandItem, &change))
        done->Wait(kWaitForever);
}

void CVxdPort::InbandItem(CConnection* connection, void* argument) {
    auto* change = static_cast<InbandChange*>(argument);
    if (connection != nullptr)
        change->port->SendInband(*connection, *change);
    change->done->Signal();
}

void CVxdPort::SendInband(CConnection& connection, const InbandChange& change) {
    auto* control = dynamic_cast<COnFlyControl*>(ChannelOf(&connection));
    auto* transport = dynamic_cast<CTransportBase*>(connection.Transport());
    if (control == nullptr || transport == nullptr || HoldsConfigurationHandle())
        return;
    CDestinationInfo* destination = transport->GetDestination();
    if (destination == nullptr)
        return;
    if (change.escape != 0) {
        ULONG flags = UpdateLineFlags(change.escape);
        bool rts = change.escape == ESC_SETRTS || change.escape == ESC_CLRRTS;
        control->SendOnFlyCommand(*destination, rts ? kCommandSetRts : kCommandSetDtr,
                                  LineValue((flags & (rts ? 2u : 1u)) != 0));
        return;
    }
    // The first change after the open connects, which synchronises every setting.
    if (!m_commandsSynced.load()) {
        if (transport->Connect(true))
            m_commandsSynced.store(true);
        return;
    }
    const _DCB& old = change.old;
    const _DCB& now = change.current;
    auto send = [&](std::uint32_t command, std::int32_t value) {
        control->SendOnFlyCommand(*destination, command, value);
        return m_settings.EffectiveOnFly() != 0;
    };
    if (now.BaudRate != old.BaudRate && !send(kCommandBaudRate, DcbBaudToIndex(now.BaudRate)))
        return;
    if (now.Parity != old.Parity && !send(kCommandParity, DcbParityToCode(now.Parity)))
        return;
    if (now.ByteSize != old.ByteSize && !send(kCommandDataBits, DcbByteSizeToCode(now.ByteSize)))
        return;
    std::int32_t flow = DcbFlowToCode(now.BitMask);
    if (flow == DcbFlowToCode(old.BitMask) || !send(kCommandFlowControl, flow))
        return;
    send(kCommandPinReports, flow != 0 ? kPinReportsFlowOn : kPinReportsFlowOff);
}
