/*
 * Writes numbers straight into a virtual port's device key. OpenDeviceKey finds the present port
 * device by its name through the setup API and opens its device key for reading and setting.
 * ReadNumber reads one DWORD. WriteKeyNumbers records each old value into `before`, then sets or
 * deletes the new one.
 */
#include "tools/vspbox/port_key_numbers.h"

#include "devices/port_devices.h"
#include "tools/vspbox/printable.h"

namespace vspbox {

namespace {

// The device key of the virtual port named `portName`, open for reading and writing; null
// when there is no such port or its key cannot be opened.
HKEY OpenDeviceKey(const std::string& portName) {
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return nullptr;
    HKEY found = nullptr;
    SP_DEVINFO_DATA device{sizeof device};
    if (vspdevices::FindVirtualPortDevice(portName, set, &device)) {
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV,
                                        KEY_READ | KEY_SET_VALUE);
        if (key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
            found = key;
    }
    // The info list is destroyed on each path that created it; the key handle in `found` is the
    // caller's to close.
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

std::optional<std::uint32_t> ReadNumber(HKEY key, const std::string& name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    // A missing value, or one of another type or size, reads as none, so `before` records it as
    // absent and putting it back deletes it.
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

} // namespace

bool WriteKeyNumbers(const std::string& portName, const std::vector<KeyNumber>& numbers,
                     std::vector<KeyNumber>* before, std::string* error) {
    // An empty list succeeds without opening the key and leaves `before` untouched.
    if (numbers.empty())
        return true;
    HKEY key = OpenDeviceKey(portName);
    if (key == nullptr) {
        *error = "the device key of " + Printable(portName) + " cannot be opened";
        return false;
    }
    bool written = true;
    for (const KeyNumber& number : numbers) {
        if (before != nullptr)
            before->push_back({number.name, ReadNumber(key, number.name)});
        DWORD value = number.value.value_or(0);
        // A number without a value is deleted rather than written as zero; the `value_or(0)` above
        // only fills `value` for the set branch.
        LONG result = number.value
                          ? RegSetValueExA(key, number.name.c_str(), 0, REG_DWORD,
                                           reinterpret_cast<const BYTE*>(&value), sizeof value)
                          : RegDeleteValueA(key, number.name.c_str());
        // A failed delete is not reported, so removing a number the key already lacks still counts
        // as written.
        if (result != ERROR_SUCCESS && number.value) {
            *error =
                number.name + " cannot be written into the device key of " + Printable(portName);
            written = false;
            break;
        }
    }
    RegCloseKey(key);
    return written;
}

} // namespace vspbox
