#pragma once
// The converter's behaviours on the emulator's channels: serial data cut into packets for the
// network, broadcast UDP, accepting connections only from the destination, the data login and
// the pass-through text of a new connection, the connection time-out, connecting while DSR is
// active, the soft entry and the EDNS registration. It reads its settings at every (re)start;
// the knob of a converter's minute is its own. Loop thread only.

#include "tools/dsemu/converter.h"
#include "tools/dsemu/core.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace dsemu {

class CommandPort;
class DataPort;
class SerialPort;

class ConverterPort {
public:
    ConverterPort(Core& core, CommandPort& command, DataPort& data, SerialPort& serial)
        : m_core(core), m_command(command), m_data(data), m_serial(serial) {}

    // At a (re)start: the settings are read, the EDNS server learns where the converter is.
    void LoadSettings();
    void RegisterWithEdns();
    void Stop();

    // Data the device sends to the converter on the serial line.
    void SerialData(const std::vector<std::uint8_t>& bytes);
    // Whether a connection from `peer` is taken (accept-from on: only from the destination).
    bool AcceptsPeer(const Endpoint& peer);
    void LinkStarted(std::uint64_t linkId);
    // False when the data may not pass (the data login has not been made, or failed).
    bool NetworkData(std::vector<std::uint8_t>& data);
    void PinsChanged();
    // Serial data with no UDP peer: to the broadcast targets, when broadcasting is on.
    bool BroadcastSerialData(const std::vector<std::uint8_t>& bytes);

private:
    void SendSerialPacket(std::vector<std::uint8_t> packet);
    void TouchIdle();

    Core& m_core;
    CommandPort& m_command;
    DataPort& m_data;
    SerialPort& m_serial;
    // The packetiser and its gap timer, the data login of the current TCP connection, the soft
    // entry, the connection time-out.
    SerialPacketiser m_packetiser;
    std::optional<EventLoop::TimerId> m_packetTimer;
    DataLogin m_dataLogin;
    SoftEntry m_softEntry;
    std::optional<EventLoop::TimerId> m_idleTimer;
    std::chrono::milliseconds m_idleLimit{0};
};

} // namespace dsemu
