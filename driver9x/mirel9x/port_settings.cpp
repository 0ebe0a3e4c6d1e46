// Settings changes of a port: the ring-0 DCB that VCOMM sets, the escape functions, and the
// device-server commands they become. Out-of-band, a change posts the synchronisation work
// item. In-band, the commands travel in the data stream; the worker sends them (so that the
// commands of two callers never mix on the port) while the caller waits for them.
#include "driver/core/onfly/onfly_commands.h"
#include "driver/core/onfly/onfly_control.h"
#include "driver/core/pipeline/connection.h"
#include "driver/core/settings/destination_info.h"
#include "driver/core/transport/transport_base.h"
#include "driver9x/mirel9x/dcb_translation.h"
#include "driver9x/mirel9x/vxd_port.h"

namespace {

IOnFlyChannel* ChannelOf(CConnection* connection) {
    return connection != nullptr ? connection->OnFlyControl() : nullptr;
}

} // namespace

BOOL CVxdPort::SetCommState(const _DCB* dcb, ULONG actionMask) {
    if (dcb == nullptr || dcb->DCBLength < sizeof(_DCB))
        return Fail(IE_INVALIDPARAM);
    _DCB old;
    ULONG oldLines = 0;
    {
        CoreLockGuard guard(*m_stateLock);
        old = m_dcb;
        TakeDcbFields(m_dcb, *dcb, actionMask);
        oldLines = (actionMask & fBitMask) != 0 ? FollowDcbLines() : m_lineFlags;
    }
    ApplyDcb(old, oldLines);
    return TRUE;
}

BOOL CVxdPort::SetCommConfig(const COMMCONFIG* config, ULONG size) {
    if (config == nullptr || size < kCommConfigSize)
        return Fail(IE_INVALIDPARAM);
    _DCB old;
    ULONG oldLines = 0;
    {
        CoreLockGuard guard(*m_stateLock);
        old = m_dcb;
        _VCOMM_Map_Win32DCB_To_Ring0(&config->dcb, &m_dcb);
        oldLines = FollowDcbLines();
    }
    ApplyDcb(old, oldLines);
    return TRUE;
}

// An application sets DTR and RTS through the DCB as much as through the escapes (SetCommState
// with DTR_CONTROL_DISABLE drops DTR), and the device server's lines must follow it as they do
// on Windows 2000. As with the escapes, a configuration handle leaves them alone.
ULONG CVxdPort::FollowDcbLines() {
    ULONG old = m_lineFlags;
    if (m_configurationHandle.load())
        return old;
    auto follow = [this](ULONG flowBit, ULONG disableBit, ULONG lineBit) {
        if ((m_dcb.BitMask & flowBit) != 0)
            return;
        if ((m_dcb.BitMask & disableBit) != 0)
            m_lineFlags &= ~lineBit;
        else
            m_lineFlags |= lineBit;
    };
    follow(DCB_DTR_FLOW, DCB_DTR_DISABLE, 1);
    follow(DCB_RTS_FLOW, DCB_RTS_DISABLE, 2);
    return old;
}

SerialLineState CVxdPort::SerialLine() {
    CoreLockGuard guard(*m_stateLock);
    SerialLineState line;
    line.baudRate = DcbBaudRate(m_dcb.BaudRate);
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

void CVxdPort::ApplyDcb(const _DCB& old, ULONG oldLines) {
    _DCB current;
    ULONG lines = 0;
    {
        CoreLockGuard guard(*m_stateLock);
        m_dataMask = static_cast<UCHAR>(
            m_dcb.ByteSize >= 1 && m_dcb.ByteSize <= 8 ? 0xFF >> (8 - m_dcb.ByteSize) : 0xFF);
        current = m_dcb;
        lines = m_lineFlags;
    }
    switch (m_settings.EffectiveOnFly()) {
    case 1:
        PostWorkItem(*this, &COnFlyControl::SyncAllItem, nullptr);
        return;
    case 2: {
        InbandChange change{this, old, current, 0, nullptr, oldLines, lines};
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
    if (flow != DcbFlowToCode(old.BitMask) && !control->SendFlowControl(*destination, flow))
        return;
    // The lines last, as SetCommState sets them on Windows 2000.
    ULONG changed = change.oldLines ^ change.lines;
    if ((changed & 1) != 0 && !send(kCommandSetDtr, LineValue((change.lines & 1) != 0)))
        return;
    if ((changed & 2) != 0)
        send(kCommandSetRts, LineValue((change.lines & 2) != 0));
}
