#include "driver/core/transport/transport_base.h"

#include "driver/core/monitor/monitor_record.h"
#include "driver/core/onfly/onfly_channel.h"
#include "driver/core/pipeline/connection.h"
#include "driver/core/port_core.h"
#include "driver/core/settings/devnode_port_config.h"
#include "driver/core/settings/port_status.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {

// Generations are handed out in steps of 16: the low 4 bits of an item's argument carry its
// work code.
constexpr std::uintptr_t kWorkCodeBits = 4;
constexpr std::uintptr_t kWorkCodeMask = (std::uintptr_t{1} << kWorkCodeBits) - 1;
std::atomic<std::uintptr_t> g_nextGeneration = 1;

std::uintptr_t NewGeneration() {
    return g_nextGeneration.fetch_add(1) << kWorkCodeBits;
}

} // namespace

std::uint32_t IdleTimeoutMilliseconds(std::uint32_t minutes) {
    constexpr std::uint64_t kLongest = 0xFFFFFFFE; // 0xFFFFFFFF would mean "for ever"
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(minutes) * 60000u, kLongest));
}

CTransportBase::CTransportBase(IPortCore& port, ICoreSocketFactory& sockets)
    : m_port(port), m_sockets(sockets), m_generation(NewGeneration()), m_lock(CreateCoreLock()),
      m_resolver(sockets), m_timer(port) {
    if (!m_resolver.Open())
        FailConstruction(m_resolver.Status(), 0);
}

CTransportBase::~CTransportBase() {
    m_timer.Cancel();
}

CDevnodePortConfig& CTransportBase::Settings() {
    return m_port.Settings();
}

void CTransportBase::FailConstruction(PortStatus status, std::uint16_t localPort) {
    m_status = status;
    CloseSockets();
    auto port = LittleEndian16(localPort);
    PostPortRecord(m_port, MON_SOCKET_FAILED, port);
    Settings().WriteLastError(kLastErrorDataPortInUse);
}

void CTransportBase::CloseSockets() {
    m_resolver.Close();
}

void* CTransportBase::ItemArgument(WorkCode code) const {
    return reinterpret_cast<void*>(m_generation | code);
}

bool CTransportBase::PostItem(WorkCode code) {
    return PostWorkItem(m_port, &CTransportBase::RunItem, ItemArgument(code));
}

void CTransportBase::ArmTimer(WorkCode code, std::uint32_t milliseconds) {
    m_timer.Arm(&CTransportBase::RunItem, ItemArgument(code), milliseconds);
}

void CTransportBase::RunItem(CConnection* connection, void* argument) {
    if (connection == nullptr)
        return;
    auto* transport = dynamic_cast<CTransportBase*>(connection->Transport());
    auto tag = reinterpret_cast<std::uintptr_t>(argument);
    // An item of a pipeline that was torn down meanwhile is dropped.
    if (transport == nullptr || (tag & ~kWorkCodeMask) != transport->m_generation)
        return;
    transport->RunWork(static_cast<WorkCode>(tag & kWorkCodeMask));
}

void CTransportBase::RunWork(WorkCode code) {
    switch (code) {
    case kWorkConnectByTimer:
        // The way to a connect is a disconnect by the timer, which connects again when the port
        // is open. A write may have connected after the timer posted this item: that connection
        // stays (dropping it would cut the link the write just made and announce it twice), and
        // only its idle time is looked at.
        if (HasConnection())
            CheckIdle();
        else
            Disconnect(true);
        break;
    case kWorkReportConnectionState:
        ReportConnectionState();
        break;
    case kWorkIdleCheck:
        CheckIdle();
        break;
    default:
        break;
    }
}

IpEndpoint CTransportBase::CommandAddressOf(const CDestinationInfo& destination) {
    CoreLockGuard guard(*m_lock);
    return destination.commandAddress;
}

IpEndpoint CTransportBase::DataAddressOf(const CDestinationInfo& destination) {
    CoreLockGuard guard(*m_lock);
    return destination.dataAddress;
}

CDestinationInfo* CTransportBase::GetDestination() {
    CDestinationInfo* destination = nullptr;
    {
        CoreLockGuard guard(*m_lock);
        bool newlyChosen = false;
        if (m_current == nullptr && Settings().RoutingMode() != 0 &&
            Settings().DestinationMode() == 0) {
            m_current = &Settings().Destination();
            newlyChosen = true;
        }
        destination = m_current;
        if (destination == nullptr || destination->MacIpMapping == 0)
            return destination;
        if (!newlyChosen && destination->dataAddress.ip != 0)
            return destination;
    }
    if (m_failure)
        return nullptr;
    IpEndpoint found;
    if (!ResolveMacToIp(destination->Mac, found))
        return nullptr;
    CoreLockGuard guard(*m_lock);
    destination->dataAddress.ip = found.ip;
    destination->commandAddress.ip = found.ip;
    return destination;
}

bool CTransportBase::ResolveMacToIp(const MacAddress& mac, IpEndpoint& found) {
    // A port that is closing looks once: its close's bound leaves no time for more.
    int tries = m_port.CloseDeadline().Active() ? 1 : 3;
    for (;;) {
        for (int attempt = 0; attempt < tries; ++attempt) {
            if (m_resolver.Query(mac, found)) {
                auto address = TdiAddressIpBytes(found);
                const MonitorPiece pieces[] = {{mac.data(), mac.size()},
                                               {address.data(), address.size()}};
                PostPortRecord(m_port, MON_MAC_RESOLVED, pieces);
                return true;
            }
            PostPortRecord(m_port, MON_RESOLVE_TIMEOUT, mac);
        }
        PostPortRecord(m_port, MON_RESOLVE_FAILED, mac);
        if (AskUser(m_port, ASK_RESOLVE_FAILED, kStyleRetryCancelQuestion, kQuestionTimeout) !=
            kAnswerRetry)
            break;
    }
    // Without the automatic discard, no further lookup until the port is opened again or a
    // connection is reported.
    if (Settings().AutoDiscard() == 0)
        m_failure = true;
    return false;
}

void CTransportBase::SetDestination(CDestinationInfo* entry) {
    {
        CoreLockGuard guard(*m_lock);
        if (entry == m_current)
            return;
        if (entry != nullptr && entry->MacIpMapping != 0) {
            entry->dataAddress.ip = 0;
            entry->commandAddress.ip = 0;
        }
        m_current = entry;
    }
    Disconnect(false);
    if (entry == nullptr)
        return;
    if (entry->MacIpMapping != 0) {
        const MonitorPiece pieces[] = {{entry->Mac.data(), entry->Mac.size()},
                                       {entry->SwitchID.Data(), entry->SwitchID.Length()}};
        PostPortRecord(m_port, MON_DESTINATION_MAC, pieces);
    } else {
        auto address = TdiAddressIpBytes(DataAddressOf(*entry));
        const MonitorPiece pieces[] = {{address.data(), address.size()},
                                       {entry->SwitchID.Data(), entry->SwitchID.Length()}};
        PostPortRecord(m_port, MON_DESTINATION_IP, pieces);
    }
}

void CTransportBase::RestartIdleTimer() {
    std::uint32_t minutes = Settings().ConnectionTimeout();
    if (minutes == 0)
        return;
    // Only the time is stored per packet: the timer is set when it is not set for the idle
    // check already (then its expiry looks at the time). Sequentially consistent, with the
    // timer's check of its pair and the check's read of the time: a timer that this still
    // finds set has not expired before the store, so its check sees the time.
    m_lastActivity.store(CoreTickCount(), std::memory_order_seq_cst);
    m_timer.ArmUnlessPending(&CTransportBase::RunItem, ItemArgument(kWorkIdleCheck),
                             IdleTimeoutMilliseconds(minutes));
}

void CTransportBase::CheckIdle() {
    // The timer was set again after this check was posted (for a later check, a reconnect or
    // the first connect): that expiry decides, not this one.
    if (m_timer.IsPending())
        return;
    std::uint32_t minutes = Settings().ConnectionTimeout();
    if (minutes == 0)
        return;
    std::uint32_t idle = IdleTimeoutMilliseconds(minutes);
    std::uint32_t elapsed = CoreTickCount() - m_lastActivity.load(std::memory_order_seq_cst);
    // The tick count moves in whole milliseconds, so a gap of exactly `idle` ticks may be up
    // to one millisecond shorter in fact: only a longer one is surely the idle time.
    if (elapsed > idle) {
        Disconnect(true);
        return;
    }
    m_timer.ArmUnlessPending(&CTransportBase::RunItem, ItemArgument(kWorkIdleCheck),
                             std::max<std::uint32_t>(idle - elapsed, 1));
}

void CTransportBase::OnConnectionChanged(bool connected) {
    if (connected) {
        if (m_onFly != nullptr)
            m_onFly->OnConnected();
        m_failure = false;
        RestartIdleTimer();
        return;
    }
    m_timer.Cancel();
    if (m_portOpen.load() && !m_port.HoldsConfigurationHandle() && Settings().ConnectMode() == 0 &&
        !Connect(true))
        ArmTimer(kWorkConnectByTimer, kReconnectDelay);
}

CTransportBase::ConnectStart CTransportBase::BeginConnect(Slot slot, bool mayConnect) {
    bool report = false;
    {
        CoreLockGuard guard(*m_lock);
        if (m_connection == Slot::None) {
            if (!mayConnect)
                return ConnectStart::Refused;
            m_connection = slot;
            return ConnectStart::Started;
        }
        report = !m_reported;
        m_reported = true;
    }
    if (report)
        OnConnectionChanged(true);
    return ConnectStart::Existing;
}

void CTransportBase::EndConnect(const IpEndpoint& address, std::uint32_t protocol) {
    {
        CoreLockGuard guard(*m_lock);
        m_reported = true;
    }
    PostAddressRecord(MON_CONNECTED, address, protocol);
    OnConnectionChanged(true);
}

bool CTransportBase::HasConnection() {
    CoreLockGuard guard(*m_lock);
    return m_connection != Slot::None;
}

bool CTransportBase::ReportedDataAddress(IpEndpoint* address) {
    CoreLockGuard guard(*m_lock);
    if (m_connection == Slot::None || !m_reported || m_current == nullptr)
        return false;
    if (m_current->MacIpMapping != 0 && m_current->dataAddress.ip == 0)
        return false;
    *address = m_current->dataAddress;
    return true;
}

CTransportBase::Slot CTransportBase::ReportedConnection() {
    CoreLockGuard guard(*m_lock);
    return m_reported ? m_connection : Slot::None;
}

void CTransportBase::UndoConnect(Slot slot) {
    CoreLockGuard guard(*m_lock);
    if (m_connection == slot)
        m_connection = Slot::None;
}

void CTransportBase::ReportConnectionState() {
    bool connected = false;
    {
        CoreLockGuard guard(*m_lock);
        if (m_reported)
            return;
        m_reported = true;
        connected = m_connection != Slot::None;
    }
    OnConnectionChanged(connected);
}

void CTransportBase::OnPortOpened() {
    m_portOpen.store(true);
    m_failure = false;
    m_undelivered = {};
    if (Settings().ConnectMode() == 0)
        ArmTimer(kWorkConnectByTimer, kFirstConnectDelay);
}

UndeliveredData CTransportBase::OnPortClosed(std::uint32_t deadline) {
    m_portOpen.store(false);
    m_closing = true;
    m_closeDeadline = deadline;
    Disconnect(false);
    m_closing = false;
    {
        CoreLockGuard guard(*m_lock);
        m_current = nullptr;
    }
    PostPortRecord(m_port, MON_PORT_CLOSED, std::span<const std::uint8_t>());
    return std::exchange(m_undelivered, UndeliveredData{});
}

void CTransportBase::PrepareSend() {
    if (!HasConnection())
        Connect(false);
}

bool CTransportBase::DataEscaped() const {
    return m_onFly != nullptr && m_onFly->TransmitStage() != nullptr;
}

std::uint32_t CTransportBase::WaitLimit(std::uint32_t usual) {
    std::uint32_t left = m_port.CloseDeadline().Remaining();
    return std::max<std::uint32_t>(std::min(usual, left), 1);
}

void CTransportBase::CountNotSent(std::size_t bytes) {
    std::uint64_t total = std::uint64_t{m_undelivered.notSent} + bytes;
    m_undelivered.notSent = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
}

void CTransportBase::CountUnconfirmed(std::uint32_t bytes) {
    std::uint64_t total = std::uint64_t{m_undelivered.unconfirmed} + bytes;
    m_undelivered.unconfirmed =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
}

void CTransportBase::LearnPeerLocked(const IpEndpoint& source) {
    m_peer.MacIpMapping = 0;
    m_peer.dataAddress = source;
    m_peer.commandAddress = {source.ip, kCommandPort};
    m_current = &m_peer;
    m_reported = false;
}

bool CTransportBase::IsConfiguredDestinationLocked(const IpEndpoint& source) const {
    const CDevnodePortConfig& settings = m_port.Settings();
    if (settings.DestinationMode() == 0)
        return settings.Destination().dataAddress == source;
    const CDestinationList& table = settings.Destinations();
    for (std::size_t i = 0; i < table.Count(); ++i)
        if (table[i].dataAddress == source)
            return true;
    return false;
}

void CTransportBase::PostAddressRecord(std::uint32_t kind, const IpEndpoint& address,
                                       std::uint32_t word) {
    auto addressBytes = TdiAddressIpBytes(address);
    auto wordBytes = LittleEndian32(word);
    const MonitorPiece pieces[] = {{addressBytes.data(), addressBytes.size()},
                                   {wordBytes.data(), wordBytes.size()}};
    PostPortRecord(m_port, kind, pieces);
}

void CTransportBase::PostDisconnected(std::uint32_t reason) {
    auto payload = LittleEndian32(reason);
    PostPortRecord(m_port, MON_DISCONNECTED, payload);
}

std::uint32_t CTransportBase::CTransportWriter::Write(std::span<const std::uint8_t> bytes) {
    m_transport.RestartIdleTimer();
    m_transport.SendPacket(bytes);
    return static_cast<std::uint32_t>(bytes.size());
}

void CTransportBase::SendPacket(std::span<const std::uint8_t> bytes) {
    // The bytes are the application's: what cannot be sent is counted for the close's report.
    if (Send(bytes) < 0)
        CountNotSent(bytes.size());
}
