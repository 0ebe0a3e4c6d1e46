/*
 * Sends on-the-fly requests as unframed text in UDP datagrams from a socket the control opens when
 * it is built. Only datagrams whose source equals the address of the last request reach the reply
 * parser; Send stores that address and the receive callback compares against it, both under the
 * peer lock.
 */
#include "driver/core/onfly/onfly_udp_control.h"

#include "driver/core/monitor/monitor_record.h"
#include "driver/core/onfly/onfly_commands.h"
#include "driver/core/settings/devnode_port_config.h"
#include "driver/core/settings/port_status.h"

COnFlyUdpControl::COnFlyUdpControl(IPortCore& port, CTransport& transport,
                                   ICoreSocketFactory& sockets)
    : COnFlyControl(port, transport), m_peerLock(CreateCoreLock()),
      m_socket(sockets.CreateUdpSocket(*this)) {
    // If the socket cannot be created or opened, the control keeps no socket, so Send sends
    // nothing, and the error is stored for LastErrorAtStart and the settings.
    if (m_socket && m_socket->Open(0))
        return;
    m_socket.reset();
    auto localPort = LittleEndian16(0);
    PostPortRecord(port, MON_SOCKET_FAILED, localPort);
    m_lastError = kLastErrorControlPortInUse;
    port.Settings().WriteLastError(m_lastError);
}

COnFlyUdpControl::~COnFlyUdpControl() {
    m_socket.reset();
}

std::size_t COnFlyUdpControl::Format(std::span<std::uint8_t> out, const char* name,
                                     std::int32_t value) {
    return FormatOnFlyText(std::span<char>(reinterpret_cast<char*>(out.data()), out.size()), name,
                           value);
}

void COnFlyUdpControl::Send(const IpEndpoint& commandAddress, std::span<const std::uint8_t> bytes) {
    {
        CoreLockGuard guard(*m_peerLock);
        // The address is set before the datagram goes out, so a reply that arrives at once already
        // matches.
        m_commandPeer = commandAddress;
        m_peerKnown = true;
    }
    if (m_socket)
        m_socket->SendTo(commandAddress, bytes, kSendLimit);
}

bool COnFlyUdpControl::OnReceiveDatagram(const IpEndpoint& source,
                                         std::span<const std::uint8_t> bytes) {
    bool fromDeviceServer = false;
    {
        CoreLockGuard guard(*m_peerLock);
        fromDeviceServer = m_peerKnown && source == m_commandPeer;
    }
    if (fromDeviceServer)
        ParseOnFlyReply(bytes);
    return true;
}
