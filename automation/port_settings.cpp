// The settings record: defaults, and its exchange with the device key.

#include "automation/port_settings.h"

#include "automation/port_device.h"
#include "platform/base/text.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"

#include <cstring>

namespace portman {

namespace {

// Binary values (SwitchID, SubstID, start and end characters) are read into at most 256 bytes. A
// larger value fails to read and counts as absent.
constexpr DWORD kListBuffer = 256;
constexpr REGSAM kSaveAccess = 0x2001F; // read, set value, create subkey
// FirstFreeComName tries COM1 through COM254 in that order.
constexpr int kHighestComNumber = 254;

std::string Ansi(std::u16string_view text) {
    return vsp::ToAnsi(text);
}

// value is written only on success, so callers preload the default they want kept. The value's
// type is not checked, and anything larger than 4 bytes fails.
bool ReadNumber(HKEY key, const char* name, DWORD* value) {
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) !=
        ERROR_SUCCESS)
        return false;
    *value = data;
    return true;
}

// The DWORD is narrowed by static_cast to the field's type. The field is left untouched when the
// value is absent.
template <typename Field> void ReadField(HKEY key, const char* name, Field* field) {
    DWORD value = 0;
    if (ReadNumber(key, name, &value))
        *field = static_cast<Field>(value);
}

// The buffer has one byte more than the query is offered, so a string stored without its NUL still
// ends in one. For example, "COM5" with its NUL returns size 5, and strnlen gives COM5.
bool ReadText(HKEY key, const char* name, std::string* text) {
    char buffer[kTextBuffer + 1] = {};
    DWORD size = kTextBuffer;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return false;
    *text = std::string(buffer, strnlen(buffer, size));
    return true;
}

bool ReadBytes(HKEY key, const char* name, std::vector<BYTE>* bytes) {
    BYTE buffer[kListBuffer];
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key, name, nullptr, nullptr, buffer, &size) != ERROR_SUCCESS)
        return false;
    bytes->assign(buffer, buffer + size);
    return true;
}

void WriteNumber(HKEY key, const char* name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void WriteText(HKEY key, const char* name, const std::string& text) {
    // The size counts the NUL: "COM5" is written as 5 bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
}

void WriteBytes(HKEY key, const char* name, const std::vector<BYTE>& bytes) {
    RegSetValueExA(key, name, 0, REG_BINARY, bytes.empty() ? nullptr : bytes.data(),
                   static_cast<DWORD>(bytes.size()));
}

std::string DestinationKeyName(size_t index) {
    return "Destination" + std::to_string(index);
}

// Entry i goes to the subkey Destination<i>, opened or else created. If a subkey cannot be made,
// writing stops, and keys from that index on are deleted. For example, 3 entries over an older
// table of 5 keep Destination0..2 and delete 3 and 4.
void SaveDestinations(HKEY key, const std::vector<DestinationEntry>& entries) {
    size_t written = 0;
    for (; written < entries.size(); ++written) {
        const DestinationEntry& entry = entries[written];
        std::string name = DestinationKeyName(written);
        HKEY subkey = nullptr;
        if (RegOpenKeyExA(key, name.c_str(), 0, KEY_ALL_ACCESS, &subkey) != ERROR_SUCCESS &&
            RegCreateKeyExA(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &subkey,
                            nullptr) != ERROR_SUCCESS)
            break;
        WriteNumber(subkey, "MacIpMapping", entry.address.macIpMapping ? 1 : 0);
        WriteBytes(subkey, "SwitchID", entry.switchId);
        WriteBytes(subkey, "SubstID", entry.substId);
        WriteNumber(subkey, "Ip", entry.address.ip);
        WriteText(subkey, "Ethernet", MacRegistryText(entry.address.ethernet));
        WriteNumber(subkey, "Port", static_cast<DWORD>(entry.address.port));
        RegCloseKey(subkey);
    }
    // Entries of a longer table saved before go, up to the first gap.
    for (size_t stale = written;; ++stale)
        if (RegDeleteKeyA(key, DestinationKeyName(stale).c_str()) != ERROR_SUCCESS)
            break;
}

// The results of the writes are not checked, so a Save that reached the key writes what it can.
void Save(const PortSettings& record, HKEY key) {
    WriteNumber(key, portkey::kLastError, record.lastError);
    WriteText(key, portkey::kPortName, Ansi(record.portName));
    record.ForEach([key](const portkey::NumberValue& row, DWORD value) {
        WriteNumber(key, std::string(row.name).c_str(), value);
    });
    WriteNumber(key, portkey::kDestinationMacIpMapping, record.destination.macIpMapping ? 1 : 0);
    WriteNumber(key, portkey::kDestinationIp, record.destination.ip);
    WriteText(key, portkey::kDestinationEthernet, MacRegistryText(record.destination.ethernet));
    WriteNumber(key, portkey::kRemoteDataPort, static_cast<DWORD>(record.destination.port));
    WriteBytes(key, portkey::kSwitchPrefix, record.switchPrefix);
    SaveDestinations(key, record.destinations);
    WriteBytes(key, portkey::kStartChars, record.startChars);
    std::vector<BYTE> endChars;
    for (const EndChar& end : record.endChars) {
        // Each end character takes 5 bytes: the character, then its count low byte first. For
        // example, 0x0D with count 2 gives 0D 02 00 00 00, and count -1 gives 0D FF FF FF FF.
        auto count = static_cast<std::uint32_t>(end.postCharCount);
        endChars.push_back(end.character);
        for (int shift = 0; shift < 32; shift += 8)
            endChars.push_back(static_cast<BYTE>(count >> shift));
    }
    WriteBytes(key, portkey::kEndChars, endChars);
}

// The destination address of a MAC text of the registry: a dotted MAC, else a dotted IPv4
// address; anything else leaves `address` alone.
void ParseRegistryAddress(HKEY key, const char* name, DestinationAddress* address) {
    std::string text;
    if (ReadText(key, name, &text))
        ParseAddress(text, address);
}

// Destination0, 1, ... are read until the first subkey that cannot be opened, so a gap ends the
// table. An absent Ip reads as kLoopbackIp, and an absent Port or MacIpMapping reads as 0.
void LoadDestinations(HKEY key, std::vector<DestinationEntry>* entries) {
    entries->clear();
    for (size_t index = 0;; ++index) {
        HKEY subkey = nullptr;
        if (RegOpenKeyExA(key, DestinationKeyName(index).c_str(), 0, KEY_READ, &subkey) !=
            ERROR_SUCCESS)
            break;
        DestinationEntry entry;
        entry.address.port = 0;
        ParseRegistryAddress(subkey, "Ethernet", &entry.address);
        DWORD mapping = 0;
        ReadNumber(subkey, "MacIpMapping", &mapping);
        entry.address.macIpMapping = mapping != 0;
        if (!ReadBytes(subkey, "SwitchID", &entry.switchId))
            entry.switchId.clear();
        if (!ReadBytes(subkey, "SubstID", &entry.substId))
            entry.substId.clear();
        DWORD ip = kLoopbackIp;
        ReadNumber(subkey, "Ip", &ip);
        entry.address.ip = ip;
        DWORD port = 0;
        ReadNumber(subkey, "Port", &port);
        entry.address.port = static_cast<LONG>(port);
        entries->push_back(std::move(entry));
        RegCloseKey(subkey);
    }
}

void Load(PortSettings* record, HKEY key, HDEVINFO set, SP_DEVINFO_DATA* device) {
    // Every value absent from the key keeps its default. Subst keeps what the record held before
    // the call.
    SetDefaults(record, PickName::No);
    ReadField(key, portkey::kLastError, &record->lastError);
    record->ForEach([key](const portkey::NumberValue& row, DWORD& field) {
        ReadField(key, std::string(row.name).c_str(), &field);
    });
    ReadField(key, portkey::kRemoteDataPort, &record->destination.port);
    std::string name;
    if (ReadText(key, portkey::kPortName, &name))
        record->portName = vsp::FromAnsi(name);
    // The RemoteDataPort read above is saved and put back after the Ethernet text is parsed, so
    // whatever the parse does to port is undone.
    LONG port = record->destination.port;
    ParseRegistryAddress(key, portkey::kDestinationEthernet, &record->destination);
    record->destination.port = port;
    DWORD mapping = 0;
    if (ReadNumber(key, portkey::kDestinationMacIpMapping, &mapping))
        record->destination.macIpMapping = mapping != 0;
    ReadField(key, portkey::kDestinationIp, &record->destination.ip);
    if (!ReadBytes(key, portkey::kSwitchPrefix, &record->switchPrefix))
        record->switchPrefix.clear();
    LoadDestinations(key, &record->destinations);
    if (!ReadBytes(key, portkey::kStartChars, &record->startChars))
        record->startChars.clear();
    std::vector<BYTE> endChars;
    record->endChars.clear();
    if (ReadBytes(key, portkey::kEndChars, &endChars)) {
        // Only whole 5-byte groups are read, and a short tail is ignored: 11 bytes give 2 entries.
        for (size_t at = 0; at + 5 <= endChars.size(); at += 5) {
            std::uint32_t count = 0;
            for (int i = 0; i < 4; ++i)
                count |= static_cast<std::uint32_t>(endChars[at + 1 + i]) << (8 * i);
            record->endChars.push_back({endChars[at], static_cast<LONG>(count)});
        }
    }
    // One byte is held back for the NUL. An unreadable property gives "?", as in PortNode.
    char friendly[kTextBuffer + 1] = {};
    if (SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_FRIENDLYNAME, nullptr,
                                          reinterpret_cast<BYTE*>(friendly), kTextBuffer, nullptr))
        record->friendlyName = vsp::FromAnsi(friendly);
    else
        record->friendlyName = u"?";
}

} // namespace

// "COM5" becomes "Virtual Serial Port (COM5)".
std::u16string DefaultFriendlyName(std::u16string_view portName) {
    return u"Virtual Serial Port (" + std::u16string(portName) + u")";
}

// A name is free only when opening it fails with ERROR_FILE_NOT_FOUND. An open that succeeds, or
// fails for any other reason, means the name is taken and the search goes on. The result is empty
// when none of the 254 names is free.
std::u16string FirstFreeComName() {
    for (int number = 1; number <= kHighestComNumber; ++number) {
        std::string name = "COM" + std::to_string(number);
        HANDLE port = OpenVspPort(name, Door::No);
        if (port != INVALID_HANDLE_VALUE) {
            CloseHandle(port);
            continue;
        }
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return vsp::FromAnsi(name);
    }
    return {};
}

// With PickName::Yes, the name is the first free COM name and the friendly name is built from it.
// With No, both stay as they were. The destination, its table and the start and end characters are
// cleared in both cases.
void SetDefaults(PortSettings* record, PickName pick) {
    if (pick == PickName::Yes) {
        record->portName = FirstFreeComName();
        record->friendlyName = DefaultFriendlyName(record->portName);
    }
    // Without a new name the port keeps what it substitutes.
    const DWORD subst = record->Subst;
    record->SetDefaults();
    if (pick == PickName::No)
        record->Subst = subst;
    record->lastError = 0;
    record->destination = DestinationAddress();
    record->switchPrefix.clear();
    record->destinations.clear();
    record->startChars.clear();
    record->endChars.clear();
}

// Load opens the device key read-only and fails when it is missing. Save asks for kSaveAccess and
// creates the key when it cannot be opened. The friendly name goes to the device property, and its
// write is not checked; the return only tells whether the key was reached.
bool ExchangeDeviceRegistry(PortSettings* record, Exchange mode, HDEVINFO set,
                            SP_DEVINFO_DATA* device) {
    HKEY invalid = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    REGSAM access = mode == Exchange::Load ? KEY_READ : kSaveAccess;
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, access);
    if (key == invalid && mode == Exchange::Save)
        key =
            SetupDiCreateDevRegKeyA(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    if (key == invalid)
        return false;
    if (mode == Exchange::Load) {
        Load(record, key, set, device);
    } else {
        Save(*record, key);
        std::string friendly = Ansi(record->friendlyName);
        SetupDiSetDeviceRegistryPropertyA(set, device, SPDRP_FRIENDLYNAME,
                                          reinterpret_cast<const BYTE*>(friendly.c_str()),
                                          static_cast<DWORD>(friendly.size() + 1));
    }
    RegCloseKey(key);
    return true;
}

} // namespace portman
