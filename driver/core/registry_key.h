#pragma once
// The registry as the port core sees it: an open key whose values it reads as raw data and
// whose subkeys it opens. The binding wraps the platform's key (ZwQueryValueKey on Windows
// 2000/XP, the VMM registry services on Windows 9x).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// Registry value types as the platform numbers them.
enum class RegistryType : std::uint32_t {
    None = 0,
    String = 1,       // REG_SZ
    ExpandString = 2, // REG_EXPAND_SZ
    Binary = 3,       // REG_BINARY
    Dword = 4,        // REG_DWORD
    MultiString = 7,  // REG_MULTI_SZ
};

// How the platform stores text in values: UTF-16 on Windows 2000/XP, ANSI on Windows 9x.
enum class TextForm { Utf16, Ansi };

enum class ValueResult {
    Read,     // the data were copied; `length` bytes
    Absent,   // no such value
    TooLarge, // the data do not fit the buffer; `length` is the size they need
    Failed,   // any other failure of the platform call
};

struct ValueRead {
    ValueResult result = ValueResult::Absent;
    RegistryType type = RegistryType::None;
    std::size_t length = 0;
};

class IRegistryKey {
public:
    // Closes the key.
    virtual ~IRegistryKey() = default;
    virtual TextForm ValueTextForm() const = 0;
    // Reads the value's type and data into `buffer`. An empty buffer asks only for the size
    // (result TooLarge with the length, or Read for an empty value).
    virtual ValueRead ReadValue(std::string_view name, std::span<std::uint8_t> buffer) = 0;
    virtual bool WriteDword(std::string_view name, std::uint32_t value) = 0;
    // Opens a subkey for reading; null when it does not exist or cannot be opened.
    virtual std::unique_ptr<IRegistryKey> OpenSubkey(std::string_view name) = 0;
};

enum class KeyAccess {
    Read,
    ReadWrite, // reading and setting values (to write `LastError`)
};

// Opens a port's device key (on Windows 2000/XP the device's hardware key through its
// physical device object, on Windows 9x the device node's hardware key).
class IDeviceKeySource {
public:
    virtual std::unique_ptr<IRegistryKey> OpenDeviceKey(KeyAccess access) = 0;

protected:
    ~IDeviceKeySource() = default;
};
