// The Telnet port: a listener, the newest connection, and its framed commands.

#include "tools/dsemu/telnet_port.h"

#include <poll.h>

namespace dsemu {

// Calls Close first, so opening again drops any earlier listener, link and half-read frame before
// listening. The port is the one published in the shared state when there is one; otherwise it is
// the configured port.
bool TelnetPort::Open(std::string& error) {
    Close();
    // The port chosen at the first start is kept across reboots.
    std::uint16_t port = m_core.Locked([&](const SharedState& shared) {
        return shared.telnetPort.value_or(*m_core.GetConfig().telnetPort);
    });
    std::optional<Socket> listener =
        Socket::OpenTcpListener(m_core.Scope(), Endpoint{m_core.Address(), port}, error);
    if (!listener)
        return false;
    m_listener = std::move(*listener);
    m_core.Loop().Watch(m_listener.Descriptor(), POLLIN, [this](short) { OnAccept(); });
    // Publishes the port the socket actually bound to, read back from its local endpoint, so later
    // Opens listen on that same port rather than on the configured value.
    std::uint16_t bound = m_listener.LocalEndpoint().port;
    m_core.Locked([&](SharedState& shared) { shared.telnetPort = bound; });
    return true;
}

// Unwatches before closing, so the loop no longer watches the descriptor once it is closed.
// Zeroing m_linkId makes any callback still tagged with the old link's id return without effect.
void TelnetPort::Close() {
    if (m_listener.Valid())
        m_core.Loop().Unwatch(m_listener.Descriptor());
    m_listener.Close();
    m_link.reset();
    m_linkId = 0;
    m_decoder.Reset();
}

// A failed accept leaves the current link untouched. Otherwise the newest connection wins: the old
// link and any partial frame in the decoder are discarded before the new link is built.
void TelnetPort::OnAccept() {
    Endpoint peer;
    std::optional<Socket> socket = m_listener.Accept(peer);
    if (!socket)
        return;
    m_link.reset();
    m_decoder.Reset();
    // Each link gets a fresh id, captured by its callbacks. A close arriving from a link that has
    // already been replaced carries an old id and leaves the current link alone.
    std::uint64_t id = m_core.NewLinkId();
    m_linkId = id;
    TcpLink::Callbacks callbacks;
    callbacks.received = [this, id](std::span<const std::uint8_t> bytes) { OnBytes(id, bytes); };
    callbacks.transmitted = [this, peer](const std::vector<std::uint8_t>& piece) {
        m_core.Record(Direction::Sent, Channel::Telnet, FormatEndpoint(peer), piece);
    };
    callbacks.closed = [this, id](const std::string&) {
        if (id == m_linkId) {
            m_link.reset();
            m_linkId = 0;
        }
    };
    // Passes false because an accepted socket is already connected. With no readRate or hasRoom
    // set, the link reads without limit.
    m_link = std::make_unique<TcpLink>(m_core.Loop(), std::move(*socket), peer, false,
                                       std::move(callbacks));
}

// Bytes from a link that is no longer current are dropped. The time is taken before decoding and
// deciding, so the log entry carries the arrival time.
void TelnetPort::OnBytes(std::uint64_t linkId, std::span<const std::uint8_t> bytes) {
    if (linkId != m_linkId || !m_link)
        return;
    auto time = std::chrono::steady_clock::now();
    Endpoint peer = m_link->Peer();
    DecodedStream decoded = m_decoder.Feed(bytes);
    std::vector<Response> responses;
    for (const Bytes& command : decoded.commands)
        responses.push_back(m_core.Decide(command, Origin{Channel::Telnet, peer}));
    // Record comes after every Decide but before any Act, so the received bytes are logged ahead
    // of the replies that Act sends.
    m_core.Record(Direction::Received, Channel::Telnet, FormatEndpoint(peer), bytes, time);
    for (const Response& response : responses) {
        // The send callback checks the id and the link again, so a reply is dropped if the
        // connection has been replaced or closed by the time Act hands over the text.
        m_core.Act(response, [this, linkId](const std::string& text) {
            if (linkId == m_linkId && m_link)
                m_link->Send(PrefixFrame(text), m_core.Shape());
        });
    }
}

} // namespace dsemu
