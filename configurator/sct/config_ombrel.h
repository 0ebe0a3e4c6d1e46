#pragma once
// The converter configuration record that travels between the configurator and Sct: the
// fields of a converter in the component's order. Texts are the program's own strings (the
// component's wide strings); numbers keep their widths: 32-bit flags and codes, 16-bit ports,
// bytes where the converter keeps a byte.

#include <cstdint>
#include <string>

struct TConfigOmbrel {
    std::string OwnerName;
    std::string DeviceName;
    std::string MacAddress; // six decimal numbers joined by dots
    std::int32_t Dhcp = 0;
    std::string IpAddress;
    std::uint16_t Port = 0;
    std::int32_t Protocol = 0; // 0 UDP, 1 TCP
    std::int32_t BroadcastUdp = 0;
    std::int32_t InbandCommands = 0;
    std::int32_t DataLogin = 0;
    std::int32_t ConnectionTimeout = 0; // minutes
    std::int32_t RoutingMode = 0;
    std::int32_t ConnectionMode = 0;
    std::string DestinationIp;
    std::uint16_t DestinationPort = 0;
    std::string Gateway;
    std::string SubnetMask;
    std::uint16_t EdnsServer = 0;
    std::string Password;
    std::int32_t SerialInterface = 0;
    std::int32_t RtsCtsFlowControl = 0;
    std::int32_t DtrMode = 0;
    std::int32_t BaudCode = 0; // the baud-rate index plus one
    std::int32_t Parity = 0;
    std::int32_t BitsPerByte = 0;
    std::int32_t SoftEntry = 0;
    std::int32_t OnFlyCommands = 0;
    std::int32_t FlyPassword = 0;
    std::uint8_t NotificationBitMask = 0;
    std::uint8_t MaxPacketLength = 0;
    std::uint8_t InterCharDelay = 0;
    std::int32_t StartOnAnyChar = 0;
    std::int32_t UseStartChar = 0;
    std::uint8_t StartChar = 0;
    std::int32_t UseStopChar = 0;
    std::uint8_t StopChar = 0;
    std::int32_t PostCharCount = 0;
    std::string PassThroughText;
    std::string FirmwareVersion;
    std::int32_t AcceptConnectionFrom = 0;

    bool operator==(const TConfigOmbrel&) const = default;
};
