#pragma once
// The settings of one virtual port, read from its device key each time the port starts, and
// the port status code (`LastError`) written back into that key.
//
// Concurrency: loaded only while the port's worker is stopped (device start, reload); every
// other part of the port reads the settings without a lock and never writes them, except the
// effective on-the-fly mode, which the open path and the worker change (an atomic word).
// `LastError` is written from the start path and the worker; each write is one registry call.

#include "driver/core/byte_list.h"
#include "driver/core/settings/destination_info.h"
#include "driver/core/settings/packet_options.h"
#include "driver/core/settings/settings_base.h"
#include "portkey/port_key_values.h"

#include <atomic>
#include <cstdint>
#include <string>

// Windows 2000/XP reads the port name from the key; on Windows 9x the communications layer
// assigns it and the key's value is not read.
enum class PortNameSource { DeviceKey, Assigned };

// The packet length the tools write by default; a `MaxLength` of 0 is read as this.
constexpr std::uint32_t kDefaultMaxLength = 255;
// The longest packet buffer a port allocates; larger `MaxLength` values are read as this.
constexpr std::uint32_t kLargestMaxLength = 65535;

class CDevnodePortConfig : public CSettingsBase {
public:
    explicit CDevnodePortConfig(PortNameSource nameSource = PortNameSource::DeviceKey);
    CDevnodePortConfig(const CDevnodePortConfig&) = delete;
    CDevnodePortConfig& operator=(const CDevnodePortConfig&) = delete;

    // Where the device key comes from (the physical device object's key on 2000/XP).
    void SetKeySource(IDeviceKeySource* source) { m_keySource = source; }
    // The name the communications layer gave the port (PortNameSource::Assigned).
    void AssignPortName(std::u16string name);

    void SetDefaults() override;
    std::unique_ptr<IRegistryKey> OpenKey(ExchangeDirection direction) override;
    void Exchange(CRegValueExchange& exchange) override;
    // Writes `LastError` as REG_DWORD; nothing when the key cannot be opened.
    void WriteLastError(std::uint32_t code);

    const std::u16string& PortName() const { return m_portName; }
    // `PortName` as ANSI text, made at the end of every load; used in monitor records.
    const std::string& AnsiPortName() const { return m_ansiPortName; }
    std::uint8_t Subst() const { return static_cast<std::uint8_t>(m_numbers.Subst); }
    std::uint8_t RXTXLogging() const { return static_cast<std::uint8_t>(m_numbers.RXTXLogging); }
    std::uint8_t AutoDiscard() const { return static_cast<std::uint8_t>(m_numbers.AutoDiscard); }
    std::uint32_t OnFly() const { return m_numbers.OnFly; }
    std::uint32_t EffectiveOnFly() const { return m_effectiveOnFly.load(); }
    void SetEffectiveOnFly(std::uint32_t mode) { m_effectiveOnFly.store(mode); }
    std::uint32_t TransportProtocol() const { return m_numbers.TransportProtocol; }
    std::uint32_t ConnectionTimeout() const { return m_numbers.ConnectionTimeout; }
    std::uint32_t DisconnectTimeout() const { return m_numbers.DisconnectTimeout; }
    std::uint32_t RoutingMode() const { return m_numbers.RoutingMode; }
    std::uint32_t ConnectMode() const { return m_numbers.ConnectMode; }
    std::uint32_t DestinationMode() const { return m_numbers.DestinationMode; }
    // The single destination and the destination table. The transport writes looked-up IP
    // addresses into them from the port's worker.
    CDestinationInfo& Destination() { return m_destination; }
    const CDestinationInfo& Destination() const { return m_destination; }
    CDestinationList& Destinations() { return m_destinations; }
    const CDestinationList& Destinations() const { return m_destinations; }
    const CByteList& SwitchPrefix() const { return m_switchPrefix; }
    std::uint16_t LocalDataPort() const {
        return static_cast<std::uint16_t>(m_numbers.LocalDataPort);
    }
    const PacketOptions& Packet() const { return m_packet; }

private:
    void LoadDestinationTable(CRegValueExchange& exchange);
    void TakePacketOptions();

    PortNameSource m_nameSource;
    IDeviceKeySource* m_keySource = nullptr;
    std::u16string m_portName;
    std::string m_ansiPortName;
    // The plain numbers as read, each cut to what the driver keeps of it. The packet options
    // are copied from them at the end of every load.
    portkey::Numbers<std::uint32_t> m_numbers;
    std::atomic<std::uint32_t> m_effectiveOnFly = 0;
    CDestinationInfo m_destination;
    CByteList m_switchPrefix;
    CDestinationList m_destinations;
    PacketOptions m_packet;
};
