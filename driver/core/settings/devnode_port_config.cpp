#include "driver/core/settings/devnode_port_config.h"

#include "driver/core/ansi_text.h"

#include <string>

CDevnodePortConfig::CDevnodePortConfig(PortNameSource nameSource) : m_nameSource(nameSource) {
    SetDefaults();
}

void CDevnodePortConfig::AssignPortName(std::u16string name) {
    m_portName = std::move(name);
    m_ansiPortName = UnicodeToAnsi(m_portName);
}

// `UseMaxDelay`, `MaxDelay`, `MaxLength` and `ForceNewPacket` are not reset: a start whose key
// lacks them keeps the values of the previous start.
void CDevnodePortConfig::SetDefaults() {
    m_destinations.Clear();
    m_switchPrefix.Free();
    m_packet.StartChars.Free();
    m_packet.EndChars.Free();
    m_ansiPortName.clear();
    if (m_nameSource == PortNameSource::DeviceKey)
        m_portName.clear();
    else
        m_ansiPortName = UnicodeToAnsi(m_portName);
    m_numbers.SetStartDefaults();
    m_destination.MacIpMapping = 0;
    m_destination.dataAddress = {portkey::kDefaultIp,
                                 static_cast<std::uint16_t>(portkey::kDefaultRemoteDataPort)};
    m_destination.commandAddress = {portkey::kDefaultIp, kCommandPort};
    TakePacketOptions();
}

void CDevnodePortConfig::TakePacketOptions() {
    m_packet.SendImmediatly = static_cast<std::uint8_t>(m_numbers.SendImmediatly);
    m_packet.StartOnAny = static_cast<std::uint8_t>(m_numbers.StartOnAny);
    m_packet.ForceNewPacket = static_cast<std::uint8_t>(m_numbers.ForceNewPacket);
    m_packet.UseMaxDelay = static_cast<std::uint8_t>(m_numbers.UseMaxDelay);
    m_packet.MaxDelay = m_numbers.MaxDelay;
    m_packet.MaxLength = m_numbers.MaxLength;
    m_packet.UseStartStopChars = static_cast<std::uint8_t>(m_numbers.UseStartStopChars);
}

// A key opened for reading only would refuse the `LastError` write, so the store direction
// asks for the right to set values too.
std::unique_ptr<IRegistryKey> CDevnodePortConfig::OpenKey(ExchangeDirection direction) {
    if (m_keySource == nullptr)
        return nullptr;
    return m_keySource->OpenDeviceKey(direction == ExchangeDirection::Store ? KeyAccess::ReadWrite
                                                                            : KeyAccess::Read);
}

void CDevnodePortConfig::WriteLastError(std::uint32_t code) {
    std::unique_ptr<IRegistryKey> key = OpenKey(ExchangeDirection::Store);
    if (!key)
        return;
    CRegValueExchange exchange(*key, ExchangeDirection::Store);
    exchange.Number32(portkey::kLastError, code);
}

// The driver never writes settings: in store mode nothing is exchanged.
void CDevnodePortConfig::Exchange(CRegValueExchange& exchange) {
    if (exchange.IsStoring())
        return;
    if (m_nameSource == PortNameSource::DeviceKey)
        exchange.String(portkey::kPortName, m_portName);
    m_numbers.ForEach([&exchange](const portkey::NumberValue& row, std::uint32_t& field) {
        if (row.kept != portkey::DriverKeeps::Nothing && exchange.Number32(row.name, field))
            field = portkey::Kept(row, field);
    });

    exchange.Number32(portkey::kDestinationMacIpMapping, m_destination.MacIpMapping);
    exchange.Mac(portkey::kDestinationEthernet, m_destination.Mac);
    exchange.AddressPair(portkey::kDestinationIp, portkey::kRemoteDataPort,
                         m_destination.dataAddress);
    m_destination.DeriveCommandAddress();

    exchange.Bytes(portkey::kSwitchPrefix, m_switchPrefix);
    if (m_numbers.DestinationMode == 1) {
        if (m_switchPrefix.Empty())
            m_numbers.DestinationMode = 0;
        else
            LoadDestinationTable(exchange);
    }

    // The packetiser needs at least one byte of packet: 0 (absent at a first start, or written
    // so) is read as the tools' default. An oversized length would ask for a buffer the port
    // cannot have; it is read as the largest one.
    if (m_numbers.MaxLength == 0)
        m_numbers.MaxLength = kDefaultMaxLength;
    else if (m_numbers.MaxLength > kLargestMaxLength)
        m_numbers.MaxLength = kLargestMaxLength;
    TakePacketOptions();

    m_packet.StartChars.Free();
    m_packet.EndChars.Free();
    exchange.Bytes(portkey::kStartChars, m_packet.StartChars);
    exchange.Bytes(portkey::kEndChars, m_packet.EndChars);

    if (m_nameSource == PortNameSource::DeviceKey)
        m_ansiPortName = UnicodeToAnsi(m_portName);
}

void CDevnodePortConfig::LoadDestinationTable(CRegValueExchange& exchange) {
    m_destinations.Clear();
    for (unsigned number = 0;; ++number) {
        std::unique_ptr<IRegistryKey> subkey =
            exchange.Key().OpenSubkey("Destination" + std::to_string(number));
        if (!subkey)
            return;
        CDestinationInfo* entry = m_destinations.AppendNew();
        if (entry == nullptr)
            return;
        CRegValueExchange entryExchange(*subkey, ExchangeDirection::Load);
        entryExchange.Bytes("SwitchID", entry->SwitchID);
        entryExchange.Bytes("SubstID", entry->SubstID);
        if (entry->SubstID.Empty())
            entry->SubstID.Assign(entry->SwitchID.Bytes());
        entryExchange.Number32("MacIpMapping", entry->MacIpMapping);
        entryExchange.Mac("Ethernet", entry->Mac);
        entryExchange.AddressPair("Ip", "Port", entry->dataAddress);
        entry->DeriveCommandAddress();
    }
}
