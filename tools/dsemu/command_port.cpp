// The command port, UDP 65535 on the emulator's own address: every datagram is one request,
// every reply one datagram back to its sender. On a real network (host scope) the limited
// broadcast reaches a second socket bound to 255.255.255.255; its requests are answered from
// the unicast socket, so the reply carries the device's own address.

#include "tools/dsemu/emulator_impl.h"

#include <poll.h>

namespace dsemu {

namespace {

// Datagrams taken per readiness, so a flood cannot hold the loop.
constexpr int kDatagramsPerWake = 64;
// Read room; anything longer than a request may be is recognised by its real length.
constexpr std::size_t kDatagramRoom = 2048;

} // namespace

bool Emulator::Impl::OpenCommandPort(Ipv4 address, std::string& error) {
    std::optional<Socket> socket = Socket::OpenUdp(m_scope, Endpoint{address, kCommandPort}, error);
    if (!socket)
        return false;
    if (m_commandSocket.Valid())
        m_loop.Unwatch(m_commandSocket.Descriptor());
    m_commandSocket = std::move(*socket);
    m_loop.Watch(m_commandSocket.Descriptor(), POLLIN,
                 [this](short) { OnCommandReadable(m_commandSocket); });
    return true;
}

bool Emulator::Impl::OpenBroadcastPort(std::string& error) {
    if (m_scope != NetworkScope::Host || m_broadcastSocket.Valid())
        return true;
    std::optional<Socket> socket = Socket::OpenBroadcastReceiver(kCommandPort, error);
    if (!socket)
        return false;
    m_broadcastSocket = std::move(*socket);
    m_loop.Watch(m_broadcastSocket.Descriptor(), POLLIN,
                 [this](short) { OnCommandReadable(m_broadcastSocket); });
    return true;
}

void Emulator::Impl::OnCommandReadable(Socket& socket) {
    for (int i = 0; i < kDatagramsPerWake; ++i) {
        std::optional<Datagram> datagram = socket.ReceiveFrom(kDatagramRoom);
        if (!datagram)
            return;
        {
            std::lock_guard lock(m_mutex);
            if (m_faults.LoseDatagram(m_knobs))
                continue;
        }
        auto time = std::chrono::steady_clock::now();
        Endpoint sender = datagram->sender;
        // An oversized request is dropped unread, as a fixed receive buffer would drop it.
        Response response;
        if (!datagram->truncated)
            response = Decide(datagram->bytes, Origin{Channel::Command, sender});
        Record(Direction::Received, Channel::Command, FormatEndpoint(sender), datagram->bytes,
               time);
        Act(response,
            [this, sender](const std::string& text) { SendCommandDatagram(sender, text); });
    }
}

void Emulator::Impl::SendCommandDatagram(const Endpoint& destination, const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    IoStatus status = m_commandSocket.SendTo(m_scope, destination, bytes);
    if (status == IoStatus::Done)
        Record(Direction::Sent, Channel::Command, FormatEndpoint(destination), bytes);
    else
        Report("reply to " + FormatEndpoint(destination) + " not sent");
}

} // namespace dsemu
