// The Telnet-framed TCP port: management commands as 02 <text> 0D, replies alike; bytes
// outside a frame are ignored. One connection at a time, the newest wins.

#include "tools/dsemu/emulator_impl.h"

#include <poll.h>

namespace dsemu {

bool Emulator::Impl::OpenTelnet(std::string& error) {
    CloseTelnet();
    // The port chosen at the first start is kept across reboots.
    std::uint16_t port = *m_config.telnetPort;
    {
        std::lock_guard lock(m_mutex);
        if (m_publishedTelnetPort)
            port = *m_publishedTelnetPort;
    }
    std::optional<Socket> listener =
        Socket::OpenTcpListener(m_scope, Endpoint{m_address, port}, error);
    if (!listener)
        return false;
    m_telnetListener = std::move(*listener);
    m_loop.Watch(m_telnetListener.Descriptor(), POLLIN, [this](short) { OnTelnetAccept(); });
    std::lock_guard lock(m_mutex);
    m_publishedTelnetPort = m_telnetListener.LocalEndpoint().port;
    return true;
}

void Emulator::Impl::CloseTelnet() {
    if (m_telnetListener.Valid())
        m_loop.Unwatch(m_telnetListener.Descriptor());
    m_telnetListener.Close();
    m_telnetLink.reset();
    m_telnetLinkId = 0;
    m_telnetDecoder.Reset();
}

void Emulator::Impl::OnTelnetAccept() {
    Endpoint peer;
    std::optional<Socket> socket = m_telnetListener.Accept(peer);
    if (!socket)
        return;
    m_telnetLink.reset();
    m_telnetDecoder.Reset();
    std::uint64_t id = m_nextLinkId++;
    m_telnetLinkId = id;
    TcpLink::Callbacks callbacks;
    callbacks.received = [this, id](std::span<const std::uint8_t> bytes) {
        OnTelnetBytes(id, bytes);
    };
    callbacks.transmitted = [this, peer](const std::vector<std::uint8_t>& piece) {
        Record(Direction::Sent, Channel::Telnet, FormatEndpoint(peer), piece);
    };
    callbacks.closed = [this, id](const std::string&) {
        if (id == m_telnetLinkId) {
            m_telnetLink.reset();
            m_telnetLinkId = 0;
        }
    };
    m_telnetLink =
        std::make_unique<TcpLink>(m_loop, std::move(*socket), peer, false, std::move(callbacks));
}

void Emulator::Impl::OnTelnetBytes(std::uint64_t linkId, std::span<const std::uint8_t> bytes) {
    if (linkId != m_telnetLinkId || !m_telnetLink)
        return;
    auto time = std::chrono::steady_clock::now();
    Endpoint peer = m_telnetLink->Peer();
    DecodedStream decoded = m_telnetDecoder.Feed(bytes);
    std::vector<Response> responses;
    for (const Bytes& command : decoded.commands)
        responses.push_back(Decide(command, Origin{Channel::Telnet, peer}));
    Record(Direction::Received, Channel::Telnet, FormatEndpoint(peer), bytes, time);
    for (const Response& response : responses) {
        Act(response, [this, linkId](const std::string& text) {
            if (linkId == m_telnetLinkId && m_telnetLink)
                m_telnetLink->Send(PrefixFrame(text), Shape());
        });
    }
}

} // namespace dsemu
