#pragma once
// The data port: serial data over UDP datagrams or one TCP connection, as server (talking to
// whoever contacted it last) and/or client (to the destination setting). With in-band
// commands on, data bytes FF are doubled both ways and FF 02 <command> 0D is answered with
// FF 02 <reply> 0D on the same connection or to the same sender. It is configured from the
// settings at start and at every reboot; the knobs of the read rate and of echoed data are
// its own. Loop thread only.

#include "tools/dsemu/core.h"
#include "tools/dsemu/framing.h"
#include "tools/dsemu/tcp_link.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dsemu {

class SerialPort;
class ConverterPort;

class DataPort {
public:
    DataPort(Core& core, SerialPort& serial, ConverterPort& converter)
        : m_core(core), m_serial(serial), m_converter(converter) {}

    // Reads the data settings and opens the port they describe (closing the one before).
    bool Open(std::string& error);
    void Close();
    // Client routing: connects to the destination unless a connection stands.
    void ConnectOut();
    // Data from the serial line to the data peer, escaped when in-band commands are on; false
    // when there is no peer to send to.
    bool SendSerialData(std::vector<std::uint8_t> bytes);
    // With in-band commands on and a data peer known, a pin report travels inside the data
    // connection; false when it must go another way.
    bool SendInbandReport(const std::string& report);
    // The serial line took some of what waited for it: a connection paused for room reads on.
    void SerialDrained();

    // For the converter, which rides on this port.
    bool Tcp() const { return m_tcp; }
    int ConnectMode() const { return m_connectMode; }
    bool HasLink() const { return m_link != nullptr; }
    std::uint64_t LinkId() const { return m_linkId; }
    void DropLink();
    void ArmReconnect();
    bool UdpOpen() const { return m_udp.Valid(); }
    bool SendDatagram(const Endpoint& destination, std::vector<std::uint8_t> bytes);

private:
    void OnUdpReadable();
    void OnAccept();
    void Adopt(Socket socket, const Endpoint& peer, bool connecting);
    void OnTcpBytes(std::uint64_t linkId, std::span<const std::uint8_t> bytes);
    void OnTcpClosed(std::uint64_t linkId, const std::string& reason);
    // Splits data bytes from in-band commands (when they are on), records the frame, answers
    // the commands through `sendReply` and passes the data on.
    void Take(std::span<const std::uint8_t> bytes, const Origin& origin,
              std::chrono::steady_clock::time_point time, InbandDecoder& decoder,
              SendText sendReply);
    void Deliver(std::span<const std::uint8_t> received);
    // Room on the serial line for one read of the connection (the line drops what it has no
    // room for, and TCP data must not be dropped).
    bool SerialHasRoom();
    bool SendToPeer(std::vector<std::uint8_t> bytes);
    void SetConnection(char state, const std::optional<Endpoint>& peer);

    Core& m_core;
    SerialPort& m_serial;
    ConverterPort& m_converter;

    bool m_tcp = false;
    bool m_inband = false;
    int m_routing = 0;
    int m_connectMode = 0;
    std::optional<Endpoint> m_destination;
    Socket m_udp;
    std::optional<Endpoint> m_udpPeer;
    InbandDecoder m_udpInband;
    Socket m_listener;
    std::unique_ptr<TcpLink> m_link;
    std::uint64_t m_linkId = 0;
    InbandDecoder m_tcpInband;
    std::optional<EventLoop::TimerId> m_reconnectTimer;
};

} // namespace dsemu
