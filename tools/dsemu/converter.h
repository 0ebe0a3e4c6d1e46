#pragma once
// The converter: a device server of the kind the converter configurator sets up. Its data port
// (3000, TCP, server) is bridged both ways to its serial line, and it keeps one setting for
// every field of the configurator's configuration record. This file holds its settings table
// and the pieces of its behaviour that need no socket: the serial-to-network packetiser, the
// data login and the soft entry into programming mode. The emulator (converter_port.cpp) wires
// them to its channels.
//
// Settings of the converter besides the device server's own (names as "G"/"S" use them):
//
// | name | field                | values | default | behaviour |
// | BU   | broadcast UDP        | 0, 1   | 1   | UDP transport without a data peer: serial data go
// to the broadcast address | | DL   | data login           | 0, 1   | 0   | with a password, a data
// connection first sends the password and CR | | CT   | connection time-out  | 0-255  | 0   |
// minutes without data before a data connection is closed (0 never) | | AC   | accept from | 0, 1
// | 0   | TCP connections are accepted only from the destination IP (DI) | | ES   | EDNS server |
// 0-65535| 0   | at each start, a registration datagram to DI at this UDP port | | SI   | serial
// interface     | 0-2    | 0   | full duplex, half duplex, automatic ("U" reply: F, H, A) | | DM |
// DTR mode             | 0, 1   | 0   | 1: DTR (pin 3) is active while a data connection is up | |
// SE   | soft entry           | 0-2    | 0   | three "+" (type 1) or three ESC (type 2) on the
// serial line enter programming mode | | FP   | on-the-fly password  | 0, 1   | 0   | with a
// password, on-the-fly commands need a login | | ML   | maximum packet length| 1-255  | 255 |
// serial data leave in packets of at most this many bytes | | CD   | inter-character delay| 0-255
// | 1   | a gap of this many 10 ms ends a packet (0: none) | | SA   | start on any char    | 0, 1
// | 1   | a packet starts with any byte | | UA   | use start char       | 0, 1   | 0   | without
// SA, a packet starts only at the start character | | SC   | start char           | 0-255  | 0   |
// | | UO   | use stop char        | 0, 1   | 0   | the stop character (and PC bytes after it) ends
// a packet | | EC   | stop char            | 0-255  | 0   | | | PC   | post-character count | 0-255
// | 0   | | | PT   | pass-through text    | text   | ""  | written to the serial line when a data
// connection opens |
//
// The device server's own settings serve the other fields (ON, DN, DH, IP, PN, TP, IB, RM, CM,
// DI, DP, GI, NM, PW, FC, BR, PR, BB, RC, NB); CM takes 2 (connect on the "C" command) and 3
// (connected while DSR is active) as well.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dsemu {

namespace converter {
inline constexpr const char* kBroadcastUdp = "BU";
inline constexpr const char* kDataLogin = "DL";
inline constexpr const char* kConnectionTimeout = "CT";
inline constexpr const char* kAcceptFrom = "AC";
inline constexpr const char* kEdnsServer = "ES";
inline constexpr const char* kSerialInterface = "SI";
inline constexpr const char* kDtrMode = "DM";
inline constexpr const char* kSoftEntry = "SE";
inline constexpr const char* kFlyPassword = "FP";
inline constexpr const char* kMaxPacketLength = "ML";
inline constexpr const char* kInterCharDelay = "CD";
inline constexpr const char* kStartOnAny = "SA";
inline constexpr const char* kUseStartChar = "UA";
inline constexpr const char* kStartChar = "SC";
inline constexpr const char* kUseStopChar = "UO";
inline constexpr const char* kStopChar = "EC";
inline constexpr const char* kPostCharCount = "PC";
inline constexpr const char* kPassThroughText = "PT";

inline constexpr std::uint16_t kDataPort = 3000;
inline constexpr const char* kFirmware = "V03.51";
// The unit of the inter-character delay.
inline constexpr std::chrono::milliseconds kDelayUnit{10};
} // namespace converter

// The converter's own settings at their factory values.
std::map<std::string, std::string> ConverterSettings();
// Whether `value` suits a converter setting; none when `name` is not one of them.
std::optional<bool> IsValidConverterSetting(const std::string& name, const std::string& value);

// Cuts what arrives on the serial line into packets for the network.
class SerialPacketiser {
public:
    struct Rules {
        std::size_t maxLength = 255;
        std::chrono::milliseconds gap{10}; // 0: no gap ends a packet
        bool startOnAny = true;
        bool useStartChar = false;
        std::uint8_t startChar = 0;
        bool useStopChar = false;
        std::uint8_t stopChar = 0;
        std::size_t postCount = 0;
    };

    void SetRules(const Rules& rules);
    const Rules& GetRules() const { return m_rules; }
    // The packets the bytes complete; a packet still open waits for more bytes or for Flush.
    std::vector<std::vector<std::uint8_t>> Feed(const std::vector<std::uint8_t>& bytes);
    // The open packet, when the gap has passed; empty when none is open.
    std::vector<std::uint8_t> Flush();
    bool Open() const { return m_open; }
    void Reset();

private:
    Rules m_rules;
    bool m_open = false;
    std::vector<std::uint8_t> m_packet;
    std::optional<std::size_t> m_postLeft; // after the stop character
};

// The data login of a new data connection: the password and a CR before any data pass.
class DataLogin {
public:
    enum class Outcome { Waiting, Open, Refused };
    // No password: the connection is open at once.
    void Start(const std::string& password);
    // The data that may pass; Refused closes the connection.
    Outcome Feed(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& data);
    bool IsOpen() const { return m_outcome == Outcome::Open; }

private:
    std::string m_password;
    std::string m_typed;
    Outcome m_outcome = Outcome::Open;
};

// The soft entry: three "+" (type 1) or three ESC (type 2) in a row on the serial line.
class SoftEntry {
public:
    void SetType(int type);
    // True when the bytes complete the entry sequence.
    bool Feed(const std::vector<std::uint8_t>& bytes);

private:
    int m_type = 0;
    int m_run = 0;
};

} // namespace dsemu
