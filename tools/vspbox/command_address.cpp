#include "tools/vspbox/command_address.h"

#include "platform/win32/nls.h"
#include "platform/win32/registry.h"
#include "portkey/port_key_values.h"

#include <cstdio>
#include <optional>

namespace vspbox {

namespace {

constexpr std::uint16_t kCommandPort = 65535;
constexpr char kPortDevices[] = "SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP";
// OnFly 2: the commands travel in band; TransportProtocol 1: over TCP.
constexpr DWORD kInBand = 2;
constexpr DWORD kTcp = 1;
// Ports and destinations looked at, at most.
constexpr DWORD kMostKeys = 1024;

// An open registry key, closed when it goes.
class Key {
public:
    Key(HKEY parent, const std::string& path) {
        if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &m_key) != 0)
            m_key = nullptr;
    }
    ~Key() {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    explicit operator bool() const { return m_key != nullptr; }
    HKEY Get() const { return m_key; }

    std::optional<DWORD> Number(const char* name) const {
        DWORD value = 0;
        DWORD size = sizeof(value);
        DWORD type = 0;
        if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                0 ||
            type != REG_DWORD)
            return std::nullopt;
        return value;
    }
    std::string Text(const char* name) const {
        char text[128] = {};
        DWORD size = sizeof(text) - 1;
        DWORD type = 0;
        if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
                0 ||
            type != REG_SZ)
            return "";
        return text;
    }
    std::string Subkey(DWORD index) const {
        char name[256] = {};
        DWORD length = sizeof(name);
        if (RegEnumKeyExA(m_key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != 0)
            return "";
        return std::string(name, length);
    }

private:
    HKEY m_key = nullptr;
};

// The data port of the device server at `ip` (a number with the first octet highest, as the
// key keeps it): the one destination's, or that of the destination of the port's list at it.
std::uint16_t DataPortAt(const Key& parameters, DWORD ip) {
    if (parameters.Number("DestinationMode").value_or(0) != 1)
        return static_cast<std::uint16_t>(
            parameters.Number(portkey::kRemoteDataPort).value_or(portkey::kDefaultRemoteDataPort));
    for (DWORD number = 0; number < kMostKeys; ++number) {
        Key entry(parameters.Get(), "Destination" + std::to_string(number));
        if (!entry)
            break;
        if (entry.Number("Ip") == ip)
            return static_cast<std::uint16_t>(
                entry.Number("Port").value_or(portkey::kDefaultRemoteDataPort));
    }
    return kCommandPort;
}

// Where the commands of `portName` go: its command port, or its data port when in band.
std::uint16_t CommandPort(const std::string& portName, DWORD ip, bool* inBand) {
    Key devices(HKEY_LOCAL_MACHINE, kPortDevices);
    if (!devices)
        return kCommandPort;
    for (DWORD index = 0; index < kMostKeys; ++index) {
        std::string instance = devices.Subkey(index);
        if (instance.empty())
            break;
        Key parameters(devices.Get(), instance + "\\Device Parameters");
        if (!parameters || lstrcmpiA(parameters.Text("PortName").c_str(), portName.c_str()) != 0)
            continue;
        *inBand = parameters.Number("OnFly").value_or(1) == kInBand &&
                  parameters.Number("TransportProtocol").value_or(0) == kTcp;
        return *inBand ? DataPortAt(parameters, ip) : kCommandPort;
    }
    return kCommandPort;
}

} // namespace

CommandTarget CommandTargetOf(const std::string& portName, const std::uint8_t (&ip)[4]) {
    DWORD number = static_cast<DWORD>(ip[0]) << 24 | static_cast<DWORD>(ip[1]) << 16 |
                   static_cast<DWORD>(ip[2]) << 8 | ip[3];
    CommandTarget target;
    std::uint16_t port = CommandPort(portName, number, &target.inBand);
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", ip[0], ip[1], ip[2], ip[3],
                  static_cast<unsigned>(port));
    target.address = text;
    return target;
}

} // namespace vspbox
