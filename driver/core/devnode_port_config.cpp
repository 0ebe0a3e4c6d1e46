#include "driver/core/devnode_port_config.h"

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
    m_subst = 0;
    m_rxtxLogging = 0;
    m_autoDiscard = 1;
    m_onFly = 1;
    m_transportProtocol = 0;
    m_connectionTimeout = 5;
    m_disconnectTimeout = 5000;
    m_routingMode = 2;
    m_connectMode = 1;
    m_destinationMode = 0;
    m_localDataPort = 0;
    m_destination.MacIpMapping = 0;
    m_destination.dataAddress = {0x7F000001, 1001};
    m_destination.commandAddress = {0x7F000001, kCommandPort};
    m_packet.SendImmediatly = 1;
    m_packet.StartOnAny = 1;
    m_packet.UseStartStopChars = 0;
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
    exchange.Number32("LastError", code);
}

// The driver never writes settings: in store mode nothing is exchanged.
void CDevnodePortConfig::Exchange(CRegValueExchange& exchange) {
    if (exchange.IsStoring())
        return;
    if (m_nameSource == PortNameSource::DeviceKey)
        exchange.String("PortName", m_portName);
    exchange.Number8("Subst", m_subst);
    exchange.Number32("OnFly", m_onFly);
    exchange.Number8("RXTXLogging", m_rxtxLogging);
    exchange.Number8("AutoDiscard", m_autoDiscard);
    exchange.Number32("TransportProtocol", m_transportProtocol);
    exchange.Number32("ConnectionTimeout", m_connectionTimeout);
    exchange.Number16("LocalDataPort", m_localDataPort);
    exchange.Number32("DestinationMode", m_destinationMode);
    exchange.Number32("RoutingMode", m_routingMode);
    exchange.Number32("ConnectMode", m_connectMode);

    exchange.Number32("DestinationMacIpMapping", m_destination.MacIpMapping);
    exchange.Mac("DestinationEthernet", m_destination.Mac);
    exchange.AddressPair("DestinationIp", "RemoteDataPort", m_destination.dataAddress);
    m_destination.DeriveCommandAddress();

    exchange.Bytes("SwitchPrefix", m_switchPrefix);
    if (m_destinationMode == 1) {
        if (m_switchPrefix.Empty())
            m_destinationMode = 0;
        else
            LoadDestinationTable(exchange);
    }

    exchange.Number8("SendImmediatly", m_packet.SendImmediatly);
    exchange.Number8("UseMaxDelay", m_packet.UseMaxDelay);
    exchange.Number8("UseStartStopChars", m_packet.UseStartStopChars);
    exchange.Number32("MaxDelay", m_packet.MaxDelay);
    exchange.Number32("MaxLength", m_packet.MaxLength);
    exchange.Number8("StartOnAny", m_packet.StartOnAny);
    exchange.Number8("ForceNewPacket", m_packet.ForceNewPacket);
    // The packetiser needs at least one byte of packet: 0 (absent at a first start, or written
    // so) is read as the tools' default. An oversized length would ask for a buffer the port
    // cannot have; it is read as the largest one.
    if (m_packet.MaxLength == 0)
        m_packet.MaxLength = kDefaultMaxLength;
    else if (m_packet.MaxLength > kLargestMaxLength)
        m_packet.MaxLength = kLargestMaxLength;

    m_packet.StartChars.Free();
    m_packet.EndChars.Free();
    exchange.Bytes("StartChars", m_packet.StartChars);
    exchange.Bytes("EndChars", m_packet.EndChars);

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
