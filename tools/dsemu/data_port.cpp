// The data port: serial data over UDP datagrams or one TCP connection, as server (talking to
// whoever contacted it last) and/or client (to the destination setting). With in-band
// commands on, data bytes FF are doubled both ways and FF 02 <command> 0D is answered with
// FF 02 <reply> 0D on the same connection or to the same sender.

#include "tools/dsemu/emulator_impl.h"

#include <poll.h>

namespace dsemu {

namespace {

constexpr int kDatagramsPerWake = 64;
constexpr std::size_t kDataDatagramRoom = 65536;
constexpr int kAcceptsPerWake = 8;
// A client that lost its connection tries again after this.
constexpr std::chrono::milliseconds kReconnectDelay{1000};

} // namespace

bool Emulator::Impl::OpenDataSide(std::string& error) {
    CloseDataSide();
    long port = 0;
    long destinationPort = 0;
    std::string destinationText;
    {
        std::lock_guard lock(m_mutex);
        const dsemu::Settings& settings = m_device->GetSettings();
        port = settings.Number(setting::kPort, 1001);
        m_dataTcp = settings.Number(setting::kTransport, 0) == 1;
        m_dataInband = settings.Number(setting::kInband, 0) == 1;
        m_routing = static_cast<int>(settings.Number(setting::kRouting, 0));
        m_connectMode = static_cast<int>(settings.Number(setting::kConnect, 0));
        destinationText = settings.Get(setting::kDestination).value_or("0.0.0.0");
        destinationPort = settings.Number(setting::kDestinationPort, 1001);
    }
    m_destination.reset();
    std::optional<Ipv4> destination = ParseIpv4(destinationText);
    if (m_routing != 0 && destination && *destination != 0)
        m_destination = Endpoint{*destination, static_cast<std::uint16_t>(destinationPort)};

    std::uint16_t bound = 0;
    if (!m_dataTcp) {
        // A pure client sends from any port; a server listens on the data port.
        Endpoint local{m_address, static_cast<std::uint16_t>(m_routing == 2 ? 0 : port)};
        std::optional<Socket> socket = Socket::OpenUdp(m_scope, local, error);
        if (!socket)
            return false;
        m_dataUdp = std::move(*socket);
        m_loop.Watch(m_dataUdp.Descriptor(), POLLIN, [this](short) { OnDataUdpReadable(); });
        bound = m_dataUdp.LocalEndpoint().port;
        m_udpPeer = m_destination;
    } else {
        if (m_routing != 2) {
            std::optional<Socket> listener = Socket::OpenTcpListener(
                m_scope, Endpoint{m_address, static_cast<std::uint16_t>(port)}, error);
            if (!listener)
                return false;
            m_dataListener = std::move(*listener);
            m_loop.Watch(m_dataListener.Descriptor(), POLLIN, [this](short) { OnDataAccept(); });
            bound = m_dataListener.LocalEndpoint().port;
        }
        if (m_destination && m_connectMode == 0)
            ConnectOut();
    }
    {
        std::lock_guard lock(m_mutex);
        m_device->SetDataPort(bound);
        if (port == 0 && bound != 0)
            m_device->GetSettings().SetFactoryValue(setting::kPort, std::to_string(bound));
    }
    return true;
}

void Emulator::Impl::CloseDataSide() {
    StopConverter();
    if (m_dataUdp.Valid())
        m_loop.Unwatch(m_dataUdp.Descriptor());
    m_dataUdp.Close();
    if (m_dataListener.Valid())
        m_loop.Unwatch(m_dataListener.Descriptor());
    m_dataListener.Close();
    m_dataLink.reset();
    m_dataLinkId = 0;
    if (m_reconnectTimer)
        m_loop.Cancel(*m_reconnectTimer);
    m_reconnectTimer.reset();
    m_udpPeer.reset();
    m_udpInband.Reset();
    m_tcpInband.Reset();
    SetDataConnection('*', std::nullopt);
}

void Emulator::Impl::SetDataConnection(char state, const std::optional<Endpoint>& peer) {
    ChangeDevice([&](Device& device) { device.SetDataConnection(state, peer); });
}

void Emulator::Impl::OnDataUdpReadable() {
    for (int i = 0; i < kDatagramsPerWake; ++i) {
        std::optional<Datagram> datagram = m_dataUdp.ReceiveFrom(kDataDatagramRoom);
        if (!datagram)
            return;
        auto time = std::chrono::steady_clock::now();
        Endpoint sender = datagram->sender;
        // Whoever sent last is the peer, an empty datagram included (a client's hello).
        m_udpPeer = sender;
        SetDataConnection('U', sender);
        TakeDataBytes(datagram->bytes, Origin{Channel::DataUdp, sender}, time, m_udpInband,
                      [this, sender](const std::string& text) {
                          SendDataDatagram(sender, InbandFrame(text));
                      });
    }
}

void Emulator::Impl::OnDataAccept() {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        Endpoint peer;
        std::optional<Socket> socket = m_dataListener.Accept(peer);
        if (!socket)
            return;
        if (m_config.converter && !AcceptsPeer(peer)) {
            Report("connection from " + FormatEndpoint(peer) + " refused");
            continue; // the socket closes here
        }
        // The newest connection wins; an earlier one is closed.
        AdoptDataLink(std::move(*socket), peer, false);
    }
}

void Emulator::Impl::ConnectOut() {
    if (m_dataLink || !m_destination)
        return;
    std::string error;
    std::optional<Socket> socket =
        Socket::StartTcpConnect(m_scope, m_address, *m_destination, error);
    if (!socket) {
        Report(error);
        ArmReconnect();
        return;
    }
    AdoptDataLink(std::move(*socket), *m_destination, true);
}

void Emulator::Impl::ArmReconnect() {
    if (m_reconnectTimer || !m_destination || m_connectMode != 0)
        return;
    m_reconnectTimer = m_loop.After(kReconnectDelay, [this] {
        m_reconnectTimer.reset();
        ConnectOut();
    });
}

void Emulator::Impl::AdoptDataLink(Socket socket, const Endpoint& peer, bool connecting) {
    m_dataLink.reset();
    std::uint64_t id = m_nextLinkId++;
    m_dataLinkId = id;
    m_tcpInband.Reset();
    TcpLink::Callbacks callbacks;
    callbacks.received = [this, id](std::span<const std::uint8_t> bytes) {
        OnDataTcpBytes(id, bytes);
    };
    callbacks.transmitted = [this, peer](const std::vector<std::uint8_t>& piece) {
        Record(Direction::Sent, Channel::DataTcp, FormatEndpoint(peer), piece);
    };
    callbacks.connected = [this, id, peer] {
        if (id != m_dataLinkId)
            return;
        SetDataConnection('C', peer);
        if (m_config.converter)
            ConverterLinkStarted(id);
    };
    callbacks.closed = [this, id](const std::string& reason) { OnDataTcpClosed(id, reason); };
    callbacks.readRate = [this] {
        std::lock_guard lock(m_mutex);
        return m_knobs.dataReadRate;
    };
    m_dataLink = std::make_unique<TcpLink>(m_loop, std::move(socket), peer, connecting,
                                           std::move(callbacks));
    SetDataConnection(connecting ? 'O' : 'C', peer);
    if (m_config.converter && !connecting)
        ConverterLinkStarted(id);
}

void Emulator::Impl::OnDataTcpBytes(std::uint64_t linkId, std::span<const std::uint8_t> bytes) {
    if (linkId != m_dataLinkId || !m_dataLink)
        return;
    auto time = std::chrono::steady_clock::now();
    Endpoint peer = m_dataLink->Peer();
    // A copy: a reply or a reboot on the way may close the link whose buffer `bytes` is.
    Bytes copy(bytes.begin(), bytes.end());
    TakeDataBytes(copy, Origin{Channel::DataTcp, peer}, time, m_tcpInband,
                  [this, linkId](const std::string& text) {
                      if (linkId == m_dataLinkId && m_dataLink)
                          m_dataLink->Send(InbandFrame(text), Shape());
                  });
}

void Emulator::Impl::OnDataTcpClosed(std::uint64_t linkId, const std::string& reason) {
    if (linkId != m_dataLinkId)
        return;
    Report("data connection: " + reason);
    m_dataLink.reset();
    m_dataLinkId = 0;
    SetDataConnection('*', std::nullopt);
    ArmReconnect();
}

void Emulator::Impl::TakeDataBytes(std::span<const std::uint8_t> bytes, const Origin& origin,
                                   std::chrono::steady_clock::time_point time,
                                   InbandDecoder& decoder, SendText sendReply) {
    std::vector<Response> responses;
    std::vector<std::uint8_t> decodedData;
    if (m_dataInband) {
        DecodedStream decoded = decoder.Feed(bytes);
        for (const Bytes& command : decoded.commands)
            responses.push_back(Decide(command, origin));
        decodedData = std::move(decoded.data);
    }
    Record(Direction::Received, origin.channel, FormatEndpoint(origin.sender), bytes, time);
    for (const Response& response : responses)
        Act(response, sendReply);
    DeliverData(m_dataInband ? std::span<const std::uint8_t>(decodedData) : bytes);
}

void Emulator::Impl::DeliverData(std::span<const std::uint8_t> received) {
    std::span<const std::uint8_t> data = received;
    std::vector<std::uint8_t> converted;
    if (m_config.converter) {
        converted.assign(received.begin(), received.end());
        if (!ConverterNetworkData(converted))
            return;
        data = converted;
    }
    if (data.empty())
        return;
    bool echo = false;
    bool toSerial = false;
    {
        std::lock_guard lock(m_mutex);
        echo = m_knobs.echoData;
        toSerial = m_device && m_device->GetSerialMode() == SerialMode::Data;
    }
    if (echo)
        SendToDataPeer(m_dataInband ? EscapeData(data) : Bytes(data.begin(), data.end()));
    // The device's job: network data go out on its serial line.
    if (toSerial && m_pty.MasterDescriptor() >= 0)
        WriteSerial(Bytes(data.begin(), data.end()));
}

bool Emulator::Impl::SendToDataPeer(std::vector<std::uint8_t> bytes) {
    if (m_dataTcp) {
        // Only the connection modes "at once" and "on data" connect for data to send.
        if (!m_dataLink && m_connectMode <= 1)
            ConnectOut();
        if (!m_dataLink)
            return false;
        m_dataLink->Send(std::move(bytes), Shape());
        return true;
    }
    if (!m_udpPeer && m_config.converter)
        return BroadcastSerialData(bytes);
    if (!m_udpPeer || !m_dataUdp.Valid())
        return false;
    return SendDataDatagram(*m_udpPeer, std::move(bytes));
}

bool Emulator::Impl::SendDataDatagram(const Endpoint& destination,
                                      std::vector<std::uint8_t> bytes) {
    if (m_dataUdp.SendTo(m_scope, destination, bytes) != IoStatus::Done) {
        Report("data to " + FormatEndpoint(destination) + " not sent");
        return false;
    }
    Record(Direction::Sent, Channel::DataUdp, FormatEndpoint(destination), bytes);
    return true;
}

} // namespace dsemu
