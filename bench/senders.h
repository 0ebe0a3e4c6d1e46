#pragma once
// The senders the benchmark compares: an application writing to a port, a plain socket that
// sends each packet with a call of its own, and a batched plain socket that does the best a
// program could with the same bytes; and the stream that drives one of them to a device server.

#include "bench/bench_ports.h"
#include "platform/net/socket.h"

#include <cstdint>
#include <functional>
#include <span>

namespace bench {

// Sends one piece of a stream; false when the send failed.
using Sender = std::function<bool(std::span<const std::uint8_t>)>;

const char* LinkName(Link link);

// Sends `chunk`-sized pieces until `total` bytes went to `server` over `link`; over UDP never
// more than a window of datagrams of `packetSize` bytes ahead of what the server received, so
// that none is lost to a full receive buffer (TCP holds its sender back by itself). Then waits
// for the rest. False when the server stopped receiving.
bool Stream(dsemu::Emulator& server, Link link, std::uint64_t total, std::size_t chunk,
            std::uint32_t packetSize, const Sender& send);

// An application's writes to a port (opened without overlapping).
Sender PortWriter(HANDLE port);
// A plain socket to a device server over `link`: UDP, or a TCP connection made to its data
// port; not open when the connection could not be made.
vsp::net::Socket OpenPlainSocket(Link link, const dsemu::Emulator& server);
// A plain socket sends what the port would, one call per packet of at most `packetSize`
// bytes: a datagram, or a write on the connection.
Sender PlainWriter(vsp::net::Socket& socket, const dsemu::Emulator& server, Link link,
                   std::uint32_t packetSize);
// The best a program could do with the same bytes: the datagrams of a write in one sendmmsg,
// or a write on the connection in one call.
Sender BatchedWriter(vsp::net::Socket& socket, const dsemu::Emulator& server, Link link,
                     std::uint32_t packetSize);
// The device server's data address.
vsp::net::Endpoint DataEndpoint(const dsemu::Emulator& server);

} // namespace bench
