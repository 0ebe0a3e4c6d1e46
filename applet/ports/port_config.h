#pragma once
// CPortConfig: one virtual port's settings as the applets keep them. One exchange routine binds
// every setting by name and type, so the same object is stored into and loaded from the port's
// device key (device_key_exchange.h), a port settings file (*.vsp, an INI file with the section
// "main" and one section "main.Destination<n>" per destination entry), and the property pages.
//
// The values, their registry types and defaults are the port driver's: numbers are REG_DWORD,
// texts REG_SZ, byte lists REG_BINARY; EndChars packs each end character into 5 bytes (the
// character, then its post-character count as 32-bit little-endian).
//
// Settings objects live on the user-interface thread.

#include "applet/common/byte_buffer.h"
#include "applet/common/config_object.h"
#include "portkey/port_key_values.h"

#include <vector>

// Where a port's data go: one device server by IP, or by MAC with the IP looked up.
struct DestinationAddress {
    int MacIpMapping = 0;
    DWORD Ip = portkey::kDefaultIp; // first octet most significant
    CString Ethernet = "0.0.0.0.0.0";
    int Port = static_cast<int>(portkey::kDefaultRemoteDataPort);
};

// One destination of the multi-destination table, chosen by SwitchID behind the switch prefix.
struct DestinationEntry {
    CByteBuffer SwitchID;
    CByteBuffer SubstID;
    DestinationAddress Address;
};

struct DestinationTable {
    CByteBuffer SwitchPrefix;
    std::vector<DestinationEntry> Entries;
};

// One end character and the bytes that still belong to the packet after it.
struct EndChar {
    BYTE Character = 0;
    LONG PostCharCount = 0;
};

// The destination mode a load makes of every mode above 1: the driver then uses neither the
// single destination (mode 0) nor the table (mode 1).
constexpr int kDestinationModeNeither = 2;
// What the tools allow, and what every reader of the values can take back: the automation
// library reads byte lists into 256 bytes, so a longer list would come back empty there. The
// post-character count's spin stops at portkey::kMostPostCharacters; a count typed past it is
// kept as typed.
constexpr DWORD kMaximumByteList = 256;
constexpr DWORD kEndCharSize = 5;
constexpr int kMaximumStartChars = 3;
constexpr int kMaximumEndChars = 3;

// The values, apart from the settings-object machinery, so that they copy as a whole. The
// device key's plain numbers (portkey/port_key_values.h) are fields under their value names;
// a new object holds their defaults.
struct PortConfigValues : portkey::Numbers<int> {
    PortConfigValues() : portkey::Numbers<int>(Defaults()) {}

    int m_substituting = 0;    // Subst as it was at the last load or store
    CString m_substitutedName; // PortName then, when substituting; else empty
    CString PortName;
    CString m_serialCommName; // the name last written to (or found in) SERIALCOMM
    DWORD LastError = 0;
    DestinationAddress Destination;
    DestinationTable Table;
    std::vector<BYTE> StartChars;
    std::vector<EndChar> EndChars;
};

class CPortConfig : public CConfig, public PortConfigValues {
    DECLARE_DYNCREATE(CPortConfig)
public:
    CPortConfig() = default;

    // Copies every value (the settings-object part has none).
    void CopyFrom(const CPortConfig& other) { static_cast<PortConfigValues&>(*this) = other; }

    // The defaults of a new port. With pickName the name becomes the first "COM<n>" (n = 1 to
    // 254) that no port holds (empty when none is free), which is also the name in SERIALCOMM,
    // and the port substitutes nothing. The destination table and the start and end characters
    // are left as they are.
    void SetDefaults(BOOL pickName);
    void Exchange(CConfigExchange* exchange) override;

    // TRUE when every value is one the tools can offer and every reader can take back; else
    // FALSE with why (a text for the user). Nothing invalid is stored or taken from a file.
    BOOL Validate(CString* why) const;

    // "Virtual Serial Port (<name>)".
    CString FriendlyName() const;

private:
    enum class NumberGroup { PortAndConnection, Packets };
    // The device key's plain numbers of one group, in the list's order.
    void ExchangeNumbers(CConfigExchange* exchange, NumberGroup group);
};

// Port settings files. Load reads into a copy, with the modes brought into their ranges as every
// load does, and takes it only when the file's values are valid, so a file that cannot be read
// or holds a value no reader can take changes nothing; why says what was wrong.
BOOL SavePortConfigFile(const CPortConfig& config, LPCSTR file, CString* why);
BOOL LoadPortConfigFile(CPortConfig* config, LPCSTR file, CString* why);

// The file every save to a device key leaves the settings in: "default.vsp" in the Windows
// folder. Nothing reads it back; it is the last port's settings for a person to copy.
CString DefaultPortConfigFile();

// The next entry of a new destination: empty IDs, the default address.
DestinationEntry NewDestinationEntry();
