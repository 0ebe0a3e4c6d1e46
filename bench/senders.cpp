/*
 * Pushes benchmark streams to a device server emulator and builds the senders being compared.
 * Stream feeds a buffer of 0x55 bytes, in chunk-sized pieces, to a Sender, and reads the server's
 * received-byte count on the link's data channel. Over UDP it holds back whenever it is more than
 * a window of datagrams ahead of that count, and at the end it waits for every byte. PortWriter,
 * PlainWriter and BatchedWriter each return a Sender closure: writes to a port handle, one socket
 * call per packet, or a batched SendMany or a single stream write. The plain and batched closures
 * hold the socket by reference, so a socket from OpenPlainSocket must outlive them, and they look
 * up DataEndpoint only when they are built.
 */
#include "bench/senders.h"

#include "platform/win32/file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

// Datagrams a UDP sender may have on the way to its device server: the receive buffer of the
// server's socket counts each datagram with its overhead, so the window is counted in them.
constexpr std::uint64_t kWindowDatagrams = 32;
// The longest pause in the server's received count that WaitForReceived accepts before the stream
// is reported lost; the loss message prints it too.
constexpr std::chrono::seconds kReceiveLimit{20};

std::uint64_t ReceivedBytes(const dsemu::Emulator& server, Link link) {
    return server.ByteCount(DataChannel(link), dsemu::Direction::Received);
}

// Waits until `server` has received `target` bytes in all, for as long as they keep coming: a
// port takes a stream's writes long before its device server has them all, and many streams
// share the machine, so only a stream that stops for kReceiveLimit has lost bytes.
bool WaitForReceived(dsemu::Emulator& server, Link link, std::uint64_t target) {
    const dsemu::Channel channel = DataChannel(link);
    // The count is taken before the first wait, so a stream that makes no progress over a whole
    // wait returns false, and one that made some progress waits again. Example: target 1000, count
    // 400 at the start and 700 after 20 s, so it waits again; still 700 after the next 20 s, so it
    // returns false.
    for (std::uint64_t before = ReceivedBytes(server, link);;) {
        if (server.WaitForBytes(channel, dsemu::Direction::Received, target, kReceiveLimit))
            return true;
        std::uint64_t now = ReceivedBytes(server, link);
        if (now == before)
            return false;
        before = now;
    }
}

// Writes all of `length` bytes on a stream.
bool WriteAll(vsp::net::Socket& socket, const std::uint8_t* bytes, std::size_t length) {
    // Send may take fewer bytes than it is given, so the loop moves past what it took. A result of
    // zero or less stops at once with false and leaves the rest unsent.
    while (length != 0) {
        long sent = socket.Send(bytes, length);
        if (sent <= 0)
            return false;
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

const char* LinkName(Link link) {
    switch (link) {
    case Link::Udp:
        return "UDP";
    case Link::Tcp:
        return "TCP";
    case Link::TcpInband:
        return "TCP in-band";
    }
    return "";
}

bool Stream(dsemu::Emulator& server, Link link, std::uint64_t total, std::size_t chunk,
            std::uint32_t packetSize, const Sender& send) {
    // The window in bytes is 32 datagrams of packetSize, so a packetSize of 1024 gives 32768. Zero
    // for TCP turns off the wait at the top of the loop.
    const std::uint64_t window = link == Link::Udp ? kWindowDatagrams * packetSize : 0;
    std::vector<std::uint8_t> bytes(chunk, 0x55);
    // The server may already have counted bytes from earlier streams, so every target and the
    // printed count are taken relative to this starting count.
    std::uint64_t base = ReceivedBytes(server, link);
    std::uint64_t sent = 0;
    // Prints how many of `wanted` bytes arrived since `base`, then returns false so the caller can
    // return it as the failure.
    auto lost = [&](std::uint64_t wanted) {
        std::fprintf(stderr,
                     "port_bench: %s received %llu of the %llu bytes sent, then nothing for "
                     "%lld s\n",
                     server.Configuration().ip.c_str(),
                     static_cast<unsigned long long>(ReceivedBytes(server, link) - base),
                     static_cast<unsigned long long>(wanted),
                     static_cast<long long>(kReceiveLimit.count()));
        return false;
    };
    while (sent < total) {
        // Once more than a window has gone out over UDP, each piece first waits until the server
        // has `sent - window` new bytes. Example: window 32768 and sent 40000 means it waits for
        // base + 7232. The first window goes out without any wait.
        if (window != 0 && sent > window && !WaitForReceived(server, link, base + sent - window))
            return lost(sent);
        // Only the last piece can be shorter: total 10000 with chunk 4096 sends 4096, 4096, then
        // 1808.
        std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, total - sent));
        if (!send(std::span(bytes.data(), length))) {
            std::fprintf(stderr, "port_bench: a send failed\n");
            return false;
        }
        sent += length;
    }
    // The final wait runs for both links, so TCP also fails if the server stops short of `total`.
    if (!WaitForReceived(server, link, base + total))
        return lost(total);
    return true;
}

Sender PortWriter(HANDLE port) {
    return [port](std::span<const std::uint8_t> bytes) {
        // No OVERLAPPED is passed, so the write is synchronous. A write counts only when it
        // succeeds and writes every byte; a short write fails and is not retried.
        DWORD written = 0;
        return WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    };
}

vsp::net::Endpoint DataEndpoint(const dsemu::Emulator& server) {
    // The port comes from the server's current snapshot and the address is parsed from its
    // configured IP text.
    vsp::net::Endpoint destination{0, server.Snapshot().dataPort};
    vsp::net::ParseAddress(server.Configuration().ip, &destination.address);
    return destination;
}

vsp::net::Socket OpenPlainSocket(Link link, const dsemu::Emulator& server) {
    // UDP makes no connection: the writers address each datagram to DataEndpoint themselves.
    if (link == Link::Udp) {
        vsp::net::Socket socket = vsp::net::Socket::Open(vsp::net::Kind::Udp, vsp::net::Blocking::Yes);
        // The batched sender is one sendmmsg of a write's datagrams, each its own message.
        socket.SetSegmentation(false);
        return socket;
    }
    vsp::net::Socket socket = vsp::net::Socket::Open(vsp::net::Kind::Tcp, vsp::net::Blocking::Yes);
    vsp::net::Policy policy;
    // When the TCP connect returns nonzero, the message is printed and a default-constructed
    // socket is returned, which the header describes as not open.
    if (socket.Connect(policy, DataEndpoint(server)) != 0) {
        std::fprintf(stderr, "port_bench: cannot connect to %s\n",
                     server.Configuration().ip.c_str());
        return {};
    }
    return socket;
}

Sender PlainWriter(vsp::net::Socket& socket, const dsemu::Emulator& server, Link link,
                   std::uint32_t packetSize) {
    vsp::net::Endpoint destination = DataEndpoint(server);
    return [&socket, destination, link, packetSize](std::span<const std::uint8_t> bytes) {
        vsp::net::Policy policy;
        // Cuts the piece into packetSize slices: 4096 bytes with packetSize 1000 gives 1000, 1000,
        // 1000, 1000, 96. Over TCP each slice goes through WriteAll. Over UDP each slice is one
        // SendTo, and a datagram sent short fails the piece.
        for (std::size_t offset = 0; offset < bytes.size(); offset += packetSize) {
            std::size_t length = std::min<std::size_t>(packetSize, bytes.size() - offset);
            if (link != Link::Udp) {
                if (!WriteAll(socket, bytes.data() + offset, length))
                    return false;
            } else if (socket.SendTo(policy, bytes.data() + offset, length, destination) !=
                       static_cast<long>(length)) {
                return false;
            }
        }
        return true;
    };
}

Sender BatchedWriter(vsp::net::Socket& socket, const dsemu::Emulator& server, Link link,
                     std::uint32_t packetSize) {
    vsp::net::Endpoint destination = DataEndpoint(server);
    // The lambda keeps a copy of this vector and is mutable, so clear() keeps the capacity it grew
    // on earlier calls.
    std::vector<vsp::net::OutgoingDatagram> datagrams; // kept for its capacity
    return [&socket, destination, link, packetSize,
            datagrams](std::span<const std::uint8_t> bytes) mutable {
        // Over TCP the whole piece goes in one WriteAll, with no slicing into packets.
        if (link != Link::Udp)
            return WriteAll(socket, bytes.data(), bytes.size());
        datagrams.clear();
        for (std::size_t offset = 0; offset < bytes.size(); offset += packetSize)
            datagrams.push_back({bytes.data() + offset,
                                 std::min<std::size_t>(packetSize, bytes.size() - offset),
                                 destination});
        std::size_t next = 0;
        while (next < datagrams.size()) {
            // SendMany may send fewer messages than it is given. `next` moves past the count it
            // reports, and a result of zero or less fails the piece.
            long sent = socket.SendMany(datagrams.data() + next, datagrams.size() - next);
            if (sent <= 0)
                return false;
            next += static_cast<std::size_t>(sent);
        }
        return true;
    };
}

} // namespace bench
