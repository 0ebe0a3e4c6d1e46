// The applets' port settings object: defaults, the one exchange routine for the device key, the
// settings files and the pages, and the checks that keep invalid values out.

#include "applet/ports/port_config.h"

#include "applet/common/mac_text.h"
#include "applet/ports/port_devices.h"
#include "platform/win32/file_api.h"

#include <cctype>
#include <cstring>

IMPLEMENT_DYNCREATE(CPortConfig, CConfig)

namespace {

// Destination entries taken from a medium, at most; loading stops there.
constexpr int kMaximumDestinations = 256;
// Stale destination groups deleted after a save, at most.
constexpr int kMaximumStaleGroups = 4096;
// Settings files larger than this are refused before they are read.
constexpr DWORD kMaximumFileSize = 1024 * 1024;
constexpr int kMaximumPortName = 64;

CString GroupName(int index) {
    CString name;
    name.Format("%s%d", "Destination", index);
    return name;
}

void ExchangeAddress(CConfigExchange* exchange, LPCSTR mapping, LPCSTR ip, LPCSTR ethernet,
                     LPCSTR port, DestinationAddress* address) {
    CFX_Int(exchange, mapping, &address->MacIpMapping);
    CFX_DWord(exchange, ip, &address->Ip);
    CFX_String(exchange, ethernet, &address->Ethernet);
    CFX_Int(exchange, port, &address->Port);
}

// A byte list as a binary setting: stored from the vector; loaded into it only when the medium
// has the value (TRUE then).
BOOL ExchangeBytes(CConfigExchange* exchange, LPCSTR name, std::vector<BYTE>* bytes) {
    CByteBuffer buffer(bytes->data(), static_cast<DWORD>(bytes->size()));
    if (!CFX_Binary(exchange, name, &buffer) || exchange->IsStoring())
        return FALSE;
    bytes->assign(buffer.Data(), buffer.Data() + buffer.Length());
    return TRUE;
}

void ExchangeEndChars(CConfigExchange* exchange, std::vector<EndChar>* endChars) {
    std::vector<BYTE> packed;
    for (const EndChar& end : *endChars) {
        BYTE entry[kEndCharSize];
        entry[0] = end.Character;
        const DWORD count = static_cast<DWORD>(end.PostCharCount);
        for (int i = 0; i < 4; ++i)
            entry[1 + i] = static_cast<BYTE>(count >> (8 * i));
        packed.insert(packed.end(), entry, entry + kEndCharSize);
    }
    if (!ExchangeBytes(exchange, portkey::kEndChars, &packed))
        return;
    // One entry per whole 5 bytes; a shorter remainder is no entry.
    endChars->clear();
    for (size_t at = 0; at + kEndCharSize <= packed.size(); at += kEndCharSize) {
        DWORD count = 0;
        for (int i = 0; i < 4; ++i)
            count |= static_cast<DWORD>(packed[at + 1 + i]) << (8 * i);
        endChars->push_back({packed[at], static_cast<LONG>(count)});
    }
}

// The values of one destination group, in the order they are stored.
void ExchangeEntry(CConfigExchange* exchange, DestinationEntry* entry) {
    CFX_Int(exchange, "MacIpMapping", &entry->Address.MacIpMapping);
    CFX_Binary(exchange, "SwitchID", &entry->SwitchID);
    CFX_Binary(exchange, "SubstID", &entry->SubstID);
    CFX_DWord(exchange, "Ip", &entry->Address.Ip);
    CFX_String(exchange, "Ethernet", &entry->Address.Ethernet);
    CFX_Int(exchange, "Port", &entry->Address.Port);
}

void ExchangeTable(CConfigExchange* exchange, DestinationTable* table) {
    if (exchange->IsStoring()) {
        int written = 0;
        for (DestinationEntry& entry : table->Entries) {
            if (!exchange->OpenGroup(GroupName(written), TRUE))
                break;
            ExchangeEntry(exchange, &entry);
            ++written;
        }
        exchange->OpenGroup(nullptr, TRUE);
        for (int stale = written; stale < written + kMaximumStaleGroups; ++stale)
            if (!exchange->DeleteGroup(GroupName(stale)))
                break;
    } else {
        table->Entries.clear();
        for (int index = 0; index < kMaximumDestinations; ++index) {
            if (!exchange->OpenGroup(GroupName(index), FALSE))
                break;
            DestinationEntry entry = NewDestinationEntry();
            ExchangeEntry(exchange, &entry);
            table->Entries.push_back(std::move(entry));
        }
    }
    exchange->OpenGroup(nullptr, TRUE);
}

bool InRange(long value, long low, long high) {
    return value >= low && value <= high;
}

bool IsFlag(int value) {
    return value == 0 || value == 1;
}

// Why an address cannot be used, or empty.
CString CheckAddress(const DestinationAddress& address, LPCSTR what) {
    CString why;
    BYTE mac[6];
    if (!IsFlag(address.MacIpMapping))
        why.Format("the MAC mapping of %s is not 0 or 1", what);
    else if (address.Ethernet.GetLength() > 31 || !TextToMac(address.Ethernet, mac))
        why.Format("the MAC address of %s is not six dotted numbers", what);
    else if (!InRange(address.Port, 0, portkey::kHighestDataPort))
        why.Format("the data port of %s is not 0 to 65534", what);
    return why;
}

CString CheckByteList(DWORD length, LPCSTR what) {
    CString why;
    if (length > kMaximumByteList)
        why.Format("%s holds %u bytes; at most %u can be kept", what, static_cast<unsigned>(length),
                   static_cast<unsigned>(kMaximumByteList));
    return why;
}

bool IsPortNameText(const CString& name) {
    if (name.IsEmpty() || name.GetLength() > kMaximumPortName)
        return false;
    for (char c : name.Str())
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

DestinationEntry NewDestinationEntry() {
    return DestinationEntry{};
}

void CPortConfig::SetDefaults(BOOL pickName) {
    if (pickName) {
        PortName = FindFreeComName(1, 254);
        m_serialCommName = PortName;
        m_substituting = 0;
        m_substitutedName.Empty();
    }
    // Without a new name the port keeps what it substitutes.
    const int subst = Subst;
    portkey::Numbers<int>::SetDefaults();
    if (!pickName)
        Subst = subst;
    LastError = 0;
    Destination = DestinationAddress{};
}

void CPortConfig::Exchange(CConfigExchange* exchange) {
    const BOOL storing = exchange->IsStoring();
    if (!storing)
        SetDefaults(FALSE);
    CFX_DWord(exchange, portkey::kLastError, &LastError);
    CFX_String(exchange, portkey::kPortName, &PortName);
    ExchangeNumbers(exchange, NumberGroup::PortAndConnection);
    // Any mode above the two the pages offer reads as 2, which the driver takes for neither
    // one destination nor the table (the sheet shows it so).
    CFV_MinMax(exchange, &DestinationMode, 0, kDestinationModeNeither);

    // What is loaded has its own byte lists, or none: a source without them (a settings file
    // that names only some values) does not keep the ones the object held before.
    if (!storing) {
        Table.SwitchPrefix.Empty();
        StartChars.clear();
        EndChars.clear();
    }
    ExchangeAddress(exchange, portkey::kDestinationMacIpMapping, portkey::kDestinationIp,
                    portkey::kDestinationEthernet, portkey::kRemoteDataPort, &Destination);
    CFX_Binary(exchange, portkey::kSwitchPrefix, &Table.SwitchPrefix);
    ExchangeTable(exchange, &Table);

    ExchangeNumbers(exchange, NumberGroup::Packets);
    // The pages offer sending at once or packets; any non-zero value is sending at once.
    if (!storing)
        SendImmediatly = SendImmediatly != 0 ? 1 : 0;
    CFV_MinMax(exchange, &StartOnAny, 0, 1);

    ExchangeBytes(exchange, portkey::kStartChars, &StartChars);
    ExchangeEndChars(exchange, &EndChars);
}

void CPortConfig::ExchangeNumbers(CConfigExchange* exchange, NumberGroup group) {
    const BOOL storing = exchange->IsStoring();
    // The packet options are the list's rows from SendImmediatly on; the rows before them are
    // the port's and its connection's.
    const portkey::NumberValue* firstPacketRow = portkey::FindNumber("SendImmediatly");
    ForEach([&](const portkey::NumberValue& row, int& field) {
        if ((&row >= firstPacketRow) != (group == NumberGroup::Packets))
            return;
        const std::string name(row.name);
        if (row.form == portkey::NumberForm::Signed) {
            CFX_Int(exchange, name.c_str(), &field);
            return;
        }
        DWORD value = static_cast<DWORD>(field);
        CFX_DWord(exchange, name.c_str(), &value);
        if (!storing)
            field = static_cast<int>(value);
    });
}

BOOL CPortConfig::Validate(CString* why) const {
    CString reason;
    auto fail = [&reason](LPCSTR text) { reason = text; };
    if (!IsPortNameText(PortName))
        fail("the port name must be 1 to 64 letters and digits");
    else if (!IsFlag(Subst) || !IsFlag(RXTXLogging) || !IsFlag(AutoDiscard) ||
             !IsFlag(UseMaxDelay) || !IsFlag(UseStartStopChars) || !IsFlag(ForceNewPacket) ||
             !IsFlag(StartOnAny) || !IsFlag(SendImmediatly))
        fail("a switch setting is not 0 or 1");
    else if (!IsFlag(TransportProtocol))
        fail("the transport protocol is not UDP (0) or TCP (1)");
    else if (!InRange(OnFly, 0, TransportProtocol == 1 ? 3 : 1))
        fail("the on-the-fly command mode does not exist for this transport");
    else if (!InRange(RoutingMode, 0, 2))
        fail("the routing mode is not 0 to 2");
    else if (!IsFlag(ConnectMode))
        fail("the connection mode is not 0 or 1");
    else if (!InRange(DestinationMode, 0, kDestinationModeNeither))
        fail("the destination mode is not 0 to 2");
    else if (!InRange(LocalDataPort, 0, portkey::kHighestDataPort))
        fail("the listening port is not 0 to 65534");
    else if (MaxDelay > 2550)
        fail("the maximum delay is not 0 to 2550 milliseconds");
    else if (MaxLength < 1 || MaxLength > 255)
        fail("the maximum packet length is not 1 to 255 bytes");
    else if (StartChars.size() > kMaximumStartChars)
        fail("there are more than 3 start characters");
    else if (EndChars.size() > kMaximumEndChars)
        fail("there are more than 3 stop characters");
    // Whatever the checks above do not say in words, the list's range does. Destination mode 2
    // is none the tools offer, but a load makes it of every mode above 1 and it stays until a
    // mode is chosen.
    ForEach([this, &reason](const portkey::NumberValue& row, const int& field) {
        if (&field == &DestinationMode)
            return;
        if (reason.IsEmpty() && !portkey::InRange(row, field))
            reason.Format("%s is not %lld to %lld", std::string(row.name).c_str(),
                          static_cast<long long>(row.lowest), static_cast<long long>(row.highest));
    });
    if (reason.IsEmpty())
        reason = CheckAddress(Destination, "the destination");
    if (reason.IsEmpty())
        reason = CheckByteList(Table.SwitchPrefix.Length(), "The switch prefix");
    for (size_t i = 0; reason.IsEmpty() && i < Table.Entries.size(); ++i) {
        const DestinationEntry& entry = Table.Entries[i];
        CString what;
        what.Format("destination entry %d", static_cast<int>(i));
        if (entry.SwitchID.IsEmpty())
            reason.Format("the switch ID of %s is empty", static_cast<LPCSTR>(what));
        if (reason.IsEmpty())
            reason = CheckByteList(entry.SwitchID.Length(), "A switch ID");
        if (reason.IsEmpty())
            reason = CheckByteList(entry.SubstID.Length(), "A substitute ID");
        if (reason.IsEmpty())
            reason = CheckAddress(entry.Address, what);
    }
    if (why != nullptr)
        *why = reason;
    return reason.IsEmpty();
}

CString CPortConfig::FriendlyName() const {
    CString name;
    name.Format("Virtual Serial Port (%s)", static_cast<LPCSTR>(PortName));
    return name;
}

BOOL SavePortConfigFile(const CPortConfig& config, LPCSTR file, CString* why) {
    if (!config.Validate(why))
        return FALSE;
    CPortConfig copy;
    copy.CopyFrom(config);
    if (!copy.ExchangeIni(TRUE, file, "main", TRUE)) {
        *why = "the file could not be written";
        return FALSE;
    }
    return TRUE;
}

BOOL LoadPortConfigFile(CPortConfig* config, LPCSTR file, CString* why) {
    HANDLE handle =
        CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *why = "the file could not be opened";
        return FALSE;
    }
    DWORD size = GetFileSize(handle, nullptr);
    CloseHandle(handle);
    if (size == INVALID_FILE_SIZE || size > kMaximumFileSize) {
        *why = "the file is too large to be a port settings file";
        return FALSE;
    }
    CPortConfig loaded;
    loaded.CopyFrom(*config);
    if (!loaded.ExchangeIni(FALSE, file, "main", TRUE)) {
        *why = "a value of the file is not in its form";
        return FALSE;
    }
    if (!loaded.Validate(why))
        return FALSE;
    config->CopyFrom(loaded);
    return TRUE;
}

CString DefaultPortConfigFile() {
    // A name without a folder: the profile functions keep it in the Windows folder.
    return "default.vsp";
}
