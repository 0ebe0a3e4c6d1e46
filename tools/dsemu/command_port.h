#pragma once
// The command port, UDP 65535 on the emulator's own address: every datagram is one request,
// every reply one datagram back to its sender. On a real network (host scope) the limited
// broadcast reaches a second socket bound to 255.255.255.255; its requests are answered from
// the unicast socket, so the reply carries the device's own address. The knob of lost
// datagrams is this port's. Loop thread only.

#include "tools/dsemu/core.h"

#include <cstdint>
#include <string>

namespace dsemu {

class CommandPort {
public:
    explicit CommandPort(Core& core) : m_core(core) {}

    // (Re)binds the unicast socket to `address`; the socket in use stays when it cannot.
    bool Open(Ipv4 address, std::string& error);
    // Host scope: the broadcasts of the segment arrive on a socket of their own.
    bool OpenBroadcast(std::string& error);
    void Close();
    // A reply, pin report or registration, from the unicast socket.
    void Send(const Endpoint& destination, const std::string& text);

private:
    // Requests from a socket of the command port; replies leave from the unicast socket.
    void OnReadable(Socket& socket);
    // Counts a datagram arriving; true when the knob says it is lost.
    bool LoseDatagram();

    Core& m_core;
    Socket m_socket;
    Socket m_broadcastSocket;      // host scope only
    std::uint64_t m_datagrams = 0; // datagrams that reached the port
};

} // namespace dsemu
