// The data port over UDP or TCP, with in-band commands when they are on.

#include "tools/dsemu/data_port.h"

#include "tools/dsemu/converter_port.h"
#include "tools/dsemu/serial_port.h"

#include <poll.h>

namespace dsemu {

namespace {

// Room for one datagram of up to 65536 bytes per receive.
constexpr std::size_t kDataDatagramRoom = 65536;
// Bounds how many pending connections one wake of the loop accepts.
constexpr int kAcceptsPerWake = 8;
// A client that lost its connection tries again after this.
constexpr std::chrono::milliseconds kReconnectDelay{1000};

} // namespace

bool DataPort::Open(std::string& error) {
    // Opening again after a reboot first releases the sockets, the timer and the link of the last
    // configuration.
    Close();
    long port = 0;
    long destinationPort = 0;
    std::string destinationText;
    m_core.Locked([&](const SharedState& shared) {
        const dsemu::Settings& settings = shared.device->GetSettings();
        port = settings.Number(setting::kPort, 1001);
        m_tcp = settings.Number(setting::kTransport, 0) == 1;
        m_inband = settings.Number(setting::kInband, 0) == 1;
        m_routing = static_cast<int>(settings.Number(setting::kRouting, 0));
        m_connectMode = static_cast<int>(settings.Number(setting::kConnect, 0));
        destinationText = settings.Get(setting::kDestination).value_or("0.0.0.0");
        destinationPort = settings.Number(setting::kDestinationPort, 1001);
    });
    m_destination.reset();
    std::optional<Ipv4> destination = ParseIpv4(destinationText);
    if (m_routing != 0 && destination && *destination != 0)
        m_destination = Endpoint{*destination, static_cast<std::uint16_t>(destinationPort)};

    std::uint16_t bound = 0;
    if (!m_tcp) {
        // A pure client sends from any port; a server listens on the data port.
        Endpoint local{m_core.Address(), static_cast<std::uint16_t>(m_routing == 2 ? 0 : port)};
        std::optional<Socket> socket = Socket::OpenUdp(m_core.Scope(), local, error);
        if (!socket)
            return false;
        m_udp = std::move(*socket);
        m_core.Loop().Watch(m_udp.Descriptor(), POLLIN, [this](short) { OnUdpReadable(); });
        bound = m_udp.LocalEndpoint().port;
        // The UDP peer starts as the destination, so a client can send before it hears from
        // anyone. Without a destination there is no peer until a datagram arrives.
        m_udpPeer = m_destination;
    } else {
        // Routing 2 opens no listener, so `bound` stays 0 on TCP.
        if (m_routing != 2) {
            std::optional<Socket> listener = Socket::OpenTcpListener(
                m_core.Scope(), Endpoint{m_core.Address(), static_cast<std::uint16_t>(port)},
                error);
            if (!listener)
                return false;
            m_listener = std::move(*listener);
            m_core.Loop().Watch(m_listener.Descriptor(), POLLIN, [this](short) { OnAccept(); });
            bound = m_listener.LocalEndpoint().port;
        }
        // Connect mode 0 connects at once. The other modes wait for data or a command.
        if (m_destination && m_connectMode == 0)
            ConnectOut();
    }
    m_core.Locked([&](SharedState& shared) {
        // With port 0 the system picks the port. For example, if it picks 40000, "40000" becomes
        // the factory value of the port setting.
        shared.device->SetDataPort(bound);
        if (port == 0 && bound != 0)
            shared.device->GetSettings().SetFactoryValue(setting::kPort, std::to_string(bound));
    });
    return true;
}

void DataPort::DropLink() {
    m_link.reset();
    // Link ids start at 1, so 0 matches no live callback, and every late callback of the dropped
    // link is ignored.
    m_linkId = 0;
    SetConnection('*', std::nullopt);
}

bool DataPort::SendSerialData(std::vector<std::uint8_t> bytes) {
    return SendToPeer(m_inband ? EscapeData(bytes) : std::move(bytes));
}

void DataPort::SerialDrained() {
    if (m_link)
        m_link->ResumeReading();
}

bool DataPort::SendInbandReport(const std::string& report) {
    // A report goes in-band only over a connected TCP link, or over UDP once a peer is known.
    if (!m_inband || !((m_link && m_link->Connected()) || (!m_tcp && m_udpPeer)))
        return false;
    SendToPeer(InbandFrame(report));
    return true;
}

void DataPort::Close() {
    // The loop stops watching each descriptor before its socket closes.
    m_converter.Stop();
    if (m_udp.Valid())
        m_core.Loop().Unwatch(m_udp.Descriptor());
    m_udp.Close();
    if (m_listener.Valid())
        m_core.Loop().Unwatch(m_listener.Descriptor());
    m_listener.Close();
    m_link.reset();
    m_linkId = 0;
    if (m_reconnectTimer)
        m_core.Loop().Cancel(*m_reconnectTimer);
    m_reconnectTimer.reset();
    m_udpPeer.reset();
    m_udpInband.Reset();
    m_tcpInband.Reset();
    SetConnection('*', std::nullopt);
}

void DataPort::SetConnection(char state, const std::optional<Endpoint>& peer) {
    m_core.ChangeDevice([&](Device& device) { device.SetDataConnection(state, peer); });
}

void DataPort::OnUdpReadable() {
    // Reading stops at the first empty receive, or after kDatagramsPerWake datagrams so other work
    // on the loop gets a turn.
    for (int i = 0; i < kDatagramsPerWake; ++i) {
        std::optional<Datagram> datagram = m_udp.ReceiveFrom(kDataDatagramRoom);
        if (!datagram)
            return;
        auto time = std::chrono::steady_clock::now();
        Endpoint sender = datagram->sender;
        // Whoever sent last is the peer, an empty datagram included (a client's hello).
        m_udpPeer = sender;
        SetConnection('U', sender);
        Take(datagram->bytes, Origin{Channel::DataUdp, sender}, time, m_udpInband,
             [this, sender](const std::string& text) { SendDatagram(sender, InbandFrame(text)); });
    }
}

void DataPort::OnAccept() {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        Endpoint peer;
        std::optional<Socket> socket = m_listener.Accept(peer);
        if (!socket)
            return;
        if (m_core.GetConfig().converter && !m_converter.AcceptsPeer(peer)) {
            m_core.Report("connection from " + FormatEndpoint(peer) + " refused");
            continue; // the socket closes here
        }
        // The newest connection wins; an earlier one is closed.
        Adopt(std::move(*socket), peer, false);
    }
}

void DataPort::ConnectOut() {
    // A standing link, even one still connecting, blocks a second connection. A connect that fails
    // to start schedules another try.
    if (m_link || !m_destination)
        return;
    std::string error;
    std::optional<Socket> socket =
        Socket::StartTcpConnect(m_core.Scope(), m_core.Address(), *m_destination, error);
    if (!socket) {
        m_core.Report(error);
        ArmReconnect();
        return;
    }
    Adopt(std::move(*socket), *m_destination, true);
}

void DataPort::ArmReconnect() {
    // Only connect mode 0 with a destination retries, and only one timer runs at a time. The timer
    // clears itself before calling ConnectOut, which may arm it again.
    if (m_reconnectTimer || !m_destination || m_connectMode != 0)
        return;
    m_reconnectTimer = m_core.Loop().After(kReconnectDelay, [this] {
        m_reconnectTimer.reset();
        ConnectOut();
    });
}

void DataPort::Adopt(Socket socket, const Endpoint& peer, bool connecting) {
    // The old link is destroyed first. The new id makes the old link's callbacks stale, and the
    // decoder is reset so a half-read command from the old connection cannot join the new stream.
    m_link.reset();
    std::uint64_t id = m_core.NewLinkId();
    m_linkId = id;
    m_tcpInband.Reset();
    TcpLink::Callbacks callbacks;
    callbacks.received = [this, id](std::span<const std::uint8_t> bytes) { OnTcpBytes(id, bytes); };
    callbacks.transmitted = [this, peer](const std::vector<std::uint8_t>& piece) {
        m_core.Record(Direction::Sent, Channel::DataTcp, FormatEndpoint(peer), piece);
    };
    callbacks.connected = [this, id, peer] {
        if (id != m_linkId)
            return;
        SetConnection('C', peer);
        if (m_core.GetConfig().converter)
            m_converter.LinkStarted(id);
    };
    callbacks.closed = [this, id](const std::string& reason) { OnTcpClosed(id, reason); };
    // When the serial line has no room, the link can hold back reading; SerialDrained resumes it.
    callbacks.hasRoom = [this] { return SerialHasRoom(); };
    callbacks.readRate = [this] {
        return m_core.Locked([](const SharedState& shared) { return shared.knobs.dataReadRate; });
    };
    m_link = std::make_unique<TcpLink>(m_core.Loop(), std::move(socket), peer, connecting,
                                       std::move(callbacks));
    // An outgoing connection shows 'O' until its connected callback sets 'C'. For it, the
    // converter learns of the link only then; an accepted link is announced at once.
    SetConnection(connecting ? 'O' : 'C', peer);
    if (m_core.GetConfig().converter && !connecting)
        m_converter.LinkStarted(id);
}

void DataPort::OnTcpBytes(std::uint64_t linkId, std::span<const std::uint8_t> bytes) {
    if (linkId != m_linkId || !m_link)
        return;
    auto time = std::chrono::steady_clock::now();
    Endpoint peer = m_link->Peer();
    // A copy: a reply or a reboot on the way may close the link whose buffer `bytes` is.
    Bytes copy(bytes.begin(), bytes.end());
    Take(copy, Origin{Channel::DataTcp, peer}, time, m_tcpInband,
         [this, linkId](const std::string& text) {
             if (linkId == m_linkId && m_link)
                 m_link->Send(InbandFrame(text), m_core.Shape());
         });
}

void DataPort::OnTcpClosed(std::uint64_t linkId, const std::string& reason) {
    // A close from a replaced link is ignored, so it cannot drop the current one.
    if (linkId != m_linkId)
        return;
    m_core.Report("data connection: " + reason);
    DropLink();
    ArmReconnect();
}

// In-band commands are decided before the frame is recorded and answered after it, then the
// remaining data bytes are delivered. For example, with in-band on, a command framed FF 02 … 0D is
// answered through sendReply, and the data around it goes on with each doubled FF made single.
// With in-band off, all bytes are data.
void DataPort::Take(std::span<const std::uint8_t> bytes, const Origin& origin,
                    std::chrono::steady_clock::time_point time, InbandDecoder& decoder,
                    SendText sendReply) {
    std::vector<Response> responses;
    std::vector<std::uint8_t> decodedData;
    if (m_inband) {
        DecodedStream decoded = decoder.Feed(bytes);
        for (const Bytes& command : decoded.commands)
            responses.push_back(m_core.Decide(command, origin));
        decodedData = std::move(decoded.data);
    }
    m_core.Record(Direction::Received, origin.channel, FormatEndpoint(origin.sender), bytes, time);
    for (const Response& response : responses)
        m_core.Act(response, sendReply);
    Deliver(m_inband ? std::span<const std::uint8_t>(decodedData) : bytes);
}

void DataPort::Deliver(std::span<const std::uint8_t> received) {
    std::span<const std::uint8_t> data = received;
    std::vector<std::uint8_t> converted;
    // The converter works on a copy, may change it, and returns false to withhold it, for example
    // before its data login.
    if (m_core.GetConfig().converter) {
        converted.assign(received.begin(), received.end());
        if (!m_converter.NetworkData(converted))
            return;
        data = converted;
    }
    if (data.empty())
        return;
    bool echo = false;
    bool toSerial = false;
    m_core.Locked([&](const SharedState& shared) {
        echo = shared.knobs.echoData;
        toSerial = shared.device && shared.device->GetSerialMode() == SerialMode::Data;
    });
    if (echo)
        SendToPeer(m_inband ? EscapeData(data) : Bytes(data.begin(), data.end()));
    // The device's job: network data go out on its serial line.
    if (toSerial && m_serial.IsOpen())
        m_serial.Write(Bytes(data.begin(), data.end()));
}

bool DataPort::SerialHasRoom() {
    // Only a device in data mode with an open serial line can lack room. Otherwise reading is
    // never held back.
    bool toSerial = m_core.Locked([](const SharedState& shared) {
        return shared.device && shared.device->GetSerialMode() == SerialMode::Data;
    });
    return !toSerial || !m_serial.IsOpen() || m_serial.HasRoom(kTcpReadChunk);
}

bool DataPort::SendToPeer(std::vector<std::uint8_t> bytes) {
    if (m_tcp) {
        // Only the connection modes "at once" and "on data" connect for data to send.
        if (!m_link && m_connectMode <= 1)
            ConnectOut();
        if (!m_link)
            return false;
        m_link->Send(std::move(bytes), m_core.Shape());
        return true;
    }
    // On UDP with no peer yet, the converter may broadcast the data instead.
    if (!m_udpPeer && m_core.GetConfig().converter)
        return m_converter.BroadcastSerialData(bytes);
    if (!m_udpPeer || !m_udp.Valid())
        return false;
    return SendDatagram(*m_udpPeer, std::move(bytes));
}

bool DataPort::SendDatagram(const Endpoint& destination, std::vector<std::uint8_t> bytes) {
    // A datagram is recorded only when the send completes.
    if (m_udp.SendTo(m_core.Scope(), destination, bytes) != IoStatus::Done) {
        m_core.Report("data to " + FormatEndpoint(destination) + " not sent");
        return false;
    }
    m_core.Record(Direction::Sent, Channel::DataUdp, FormatEndpoint(destination), bytes);
    return true;
}

} // namespace dsemu
