// The command port: requests in, replies out, datagrams lost under the knob.

#include "tools/dsemu/command_port.h"

#include <poll.h>

namespace dsemu {

namespace {

// Read room; anything longer than a request may be is recognised by its real length.
constexpr std::size_t kDatagramRoom = 2048;

} // namespace

// The new socket is bound before anything else changes, so when OpenUdp fails the socket already
// in use stays bound and watched.
bool CommandPort::Open(Ipv4 address, std::string& error) {
    std::optional<Socket> socket =
        Socket::OpenUdp(m_core.Scope(), Endpoint{address, kCommandPort}, error);
    if (!socket)
        return false;
    // The old descriptor is unwatched before the move because the move replaces it; the new
    // descriptor is then watched under the same callback.
    if (m_socket.Valid())
        m_core.Loop().Unwatch(m_socket.Descriptor());
    m_socket = std::move(*socket);
    m_core.Loop().Watch(m_socket.Descriptor(), POLLIN, [this](short) { OnReadable(m_socket); });
    return true;
}

bool CommandPort::OpenBroadcast(std::string& error) {
    // Outside host scope, or once the broadcast socket is open, there is nothing to do and the
    // call succeeds, so repeated calls never open a second receiver.
    if (m_core.Scope() != NetworkScope::Host || m_broadcastSocket.Valid())
        return true;
    std::optional<Socket> socket = Socket::OpenBroadcastReceiver(kCommandPort, error);
    if (!socket)
        return false;
    m_broadcastSocket = std::move(*socket);
    m_core.Loop().Watch(m_broadcastSocket.Descriptor(), POLLIN,
                        [this](short) { OnReadable(m_broadcastSocket); });
    return true;
}

void CommandPort::Close() {
    m_socket.Close();
    m_broadcastSocket.Close();
}

bool CommandPort::LoseDatagram() {
    ++m_datagrams;
    unsigned every =
        m_core.Locked([](const SharedState& shared) { return shared.knobs.loseEveryNthDatagram; });
    // Every datagram is counted, lost ones included; with every = 3, datagrams 3, 6, 9 and so on
    // are lost, and 0 loses none.
    return every != 0 && m_datagrams % every == 0;
}

void CommandPort::OnReadable(Socket& socket) {
    // At most kDatagramsPerWake datagrams are read per wake; an empty read ends the loop early.
    for (int i = 0; i < kDatagramsPerWake; ++i) {
        std::optional<Datagram> datagram = socket.ReceiveFrom(kDatagramRoom);
        if (!datagram)
            return;
        if (LoseDatagram())
            continue;
        auto time = std::chrono::steady_clock::now();
        Endpoint sender = datagram->sender;
        // An oversized request is dropped unread, as a fixed receive buffer would drop it.
        Response response;
        // A truncated datagram still gets recorded and passed to Act, but with a default Response.
        if (!datagram->truncated)
            response = m_core.Decide(datagram->bytes, Origin{Channel::Command, sender});
        m_core.Record(Direction::Received, Channel::Command, FormatEndpoint(sender),
                      datagram->bytes, time);
        // Replies go through Send, so a request that came in on the broadcast socket is answered
        // from the unicast socket.
        m_core.Act(response, [this, sender](const std::string& text) { Send(sender, text); });
    }
}

void CommandPort::Send(const Endpoint& destination, const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    IoStatus status = m_socket.SendTo(m_core.Scope(), destination, bytes);
    // Only a completed send is recorded; any other status is reported instead.
    if (status == IoStatus::Done)
        m_core.Record(Direction::Sent, Channel::Command, FormatEndpoint(destination), bytes);
    else
        m_core.Report("reply to " + FormatEndpoint(destination) + " not sent");
}

} // namespace dsemu
