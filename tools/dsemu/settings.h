#pragma once
// The device server's settings by two-letter name, as "G" reads and "S" writes them: a fixed
// table of known names with their value rules, plus any extra names a configuration adds.
// Values are kept as the text that was written; a reboot applies them.

#include "tools/dsemu/socket.h"

#include <map>
#include <optional>
#include <string>

namespace dsemu {

// Names the emulator itself acts on.
namespace setting {
inline constexpr const char* kIp = "IP";              // own IP address
inline constexpr const char* kGateway = "GI";         // gateway IP
inline constexpr const char* kNetmask = "NM";         // netmask
inline constexpr const char* kPort = "PN";            // data port
inline constexpr const char* kTransport = "TP";       // 0 UDP, 1 TCP
inline constexpr const char* kDestination = "DI";     // destination IP, 0.0.0.0 for none
inline constexpr const char* kDestinationPort = "DP"; // destination port
inline constexpr const char* kRouting = "RM";         // 0 server, 1 server/client, 2 client
inline constexpr const char* kConnect = "CM"; // 0 at once, 1 on data, 2 on "C", 3 DSR active
inline constexpr const char* kOnFly = "RC";           // on-the-fly commands on the command port
inline constexpr const char* kInband = "IB";          // in-band commands on the data connection
inline constexpr const char* kBaud = "BR";            // baud-rate index 0-11
inline constexpr const char* kParity = "PR";          // 0 none, 1 even, 2 odd, 3 mark, 4 space
inline constexpr const char* kFlow = "FC";            // 0 none, 1 RTS/CTS
inline constexpr const char* kDataBits = "BB";        // 0 seven, 1 eight
inline constexpr const char* kNotify = "NB";          // inputs reported in pin reports (bits)
inline constexpr const char* kNotifyPort = "ND";      // 0 last sender's port, 1 port 65535
inline constexpr const char* kDhcp = "DH";
inline constexpr const char* kPassword = "PW";   // login password, at most 6 characters
inline constexpr const char* kOwner = "ON";      // owner name in the status reply
inline constexpr const char* kDeviceName = "DN"; // device name in the status reply
inline constexpr const char* kIdleTime = "IT";   // minutes without data before a disconnect
} // namespace setting

// What a firmware offers, by its version text ("V" major "." minor and an optional letter):
// before V3 (Old) neither in-band commands, pin notifications, DHCP nor names; from V3.51
// (Current) also the idle time. Each generation has a description file of the tools.
enum class FirmwareGeneration { Old, Classic, Current };
FirmwareGeneration GenerationOf(const std::string& firmware);
// (major << 8) | minor of a version text; 0 when it has no "V" followed by digits.
int PackedVersion(const std::string& firmware);

constexpr std::size_t kMaxPasswordLength = 6;
constexpr std::size_t kMaxTextLength = 32;

enum class SettingResult { Stored, UnknownName, InvalidValue };

// A setting's decimal number (at most 9 digits, no sign), or none.
std::optional<long> ParseNumber(const std::string& text);
// Printable ASCII without the two characters that separate fields of replies and sequences,
// at most `limit` characters.
bool IsPlainText(const std::string& text, std::size_t limit);

// The factory table of a firmware generation: every name it offers at its built-in default.
std::map<std::string, std::string>
BuiltInSettings(FirmwareGeneration generation = FirmwareGeneration::Current);
// Whether a built-in name is offered by the generation (names of a configuration's own are).
bool IsOffered(FirmwareGeneration generation, const std::string& name);
// Whether `value` is acceptable for `name` (extra names take printable text).
bool IsValidSetting(NetworkScope scope, const std::string& name, const std::string& value);

class Settings {
public:
    // `defaults` are the factory values that "I" restores.
    Settings(NetworkScope scope, std::map<std::string, std::string> defaults);

    std::optional<std::string> Get(const std::string& name) const;
    SettingResult Set(const std::string& name, const std::string& value);
    // Sets the value and its factory value alike (a data port chosen at start, say).
    void SetFactoryValue(const std::string& name, const std::string& value);
    // Back to the factory values; the IP address stays when `keepIp` is set.
    void RestoreDefaults(bool keepIp);
    // After a firmware change: the built-in names the new firmware offers appear at their
    // defaults, those it does not offer go.
    void AdoptGeneration(FirmwareGeneration generation);
    // A number setting, or `fallback` when it is missing or not a number.
    long Number(const std::string& name, long fallback) const;
    const std::map<std::string, std::string>& All() const { return m_values; }

private:
    NetworkScope m_scope;
    std::map<std::string, std::string> m_defaults;
    std::map<std::string, std::string> m_values;
};

} // namespace dsemu
