#include "devices/data_port.h"

#include "devices/port_devices.h"
#include "portkey/port_key_values.h"

namespace vspdevices {

namespace {

constexpr std::uint32_t kRoutingClientOnly = 2;

// A number of the device key as the port driver takes it: its default when the key lacks it
// or holds it in another form.
std::uint32_t StoredNumber(HKEY key, std::string_view name) {
    const portkey::NumberValue& row = *portkey::FindNumber(name);
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    std::string valueName(name);
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return row.defaultValue;
    return portkey::Kept(row, value);
}

// The data port the device's stored settings hold; none when its key cannot be read.
ListeningPort StoredListeningPort(HDEVINFO set, SP_DEVINFO_DATA* device) {
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
        return {};
    ListeningPort listening =
        ListeningPortOf(StoredNumber(key, "TransportProtocol"), StoredNumber(key, "RoutingMode"),
                        StoredNumber(key, "LocalDataPort"));
    RegCloseKey(key);
    return listening;
}

} // namespace

ListeningPort ListeningPortOf(std::uint32_t transportProtocol, std::uint32_t routingMode,
                              std::uint32_t localDataPort) {
    if (routingMode == kRoutingClientOnly)
        return {transportProtocol, 0};
    return {transportProtocol, localDataPort & 0xFFFFu};
}

std::string PortHoldingDataPort(const ListeningPort& wanted, DWORD own) {
    if (wanted.port == 0)
        return {};
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return {};
    std::string holder;
    bool ownHoldsIt = false;
    SP_DEVINFO_DATA device{};
    for (DWORD index = 0; !ownHoldsIt; ++index) {
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, index, &device))
            break;
        if (!IsVirtualPortDevice(set, &device))
            continue;
        ListeningPort listening = StoredListeningPort(set, &device);
        if (listening.port != wanted.port ||
            listening.transportProtocol != wanted.transportProtocol)
            continue;
        if (device.DevInst == own) {
            ownHoldsIt = true;
        } else if (holder.empty()) {
            holder = ReadDevicePortName(set, &device, KEY_READ);
            if (holder.empty())
                holder = "another virtual port";
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    // A port that holds the data port already (beside another one, as an older state left them)
    // takes nothing from anyone by keeping it.
    return ownHoldsIt ? std::string() : holder;
}

std::string DataPortTakenText(const ListeningPort& wanted, const std::string& holder) {
    return holder + " listens on " + (wanted.transportProtocol == 1 ? "TCP" : "UDP") + " port " +
           std::to_string(wanted.port) +
           " already; give this port another listening port, or 0 for any";
}

std::string DataPortConflict(const ListeningPort& wanted, DWORD own) {
    std::string holder = PortHoldingDataPort(wanted, own);
    return holder.empty() ? std::string() : DataPortTakenText(wanted, holder);
}

} // namespace vspdevices
