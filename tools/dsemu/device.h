#pragma once
// The device server's own logic, apart from any socket: it takes one command text (framing
// removed) with where it came from and says what to answer and whether to restart. It holds
// the settings, the login session, the status characters, the serial line and pins, the
// firmware loader and the selection made by "W".
//
// Not thread-safe: the emulator calls it under its state lock.

#include "tools/dsemu/dsemu.h"
#include "tools/dsemu/firmware.h"
#include "tools/dsemu/mac.h"
#include "tools/dsemu/request.h"
#include "tools/dsemu/settings.h"
#include "tools/dsemu/socket.h"
#include "tools/dsemu/status_reply.h"

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dsemu {

struct Origin {
    Channel channel = Channel::Command;
    Endpoint sender; // network channels
};

struct Response {
    std::optional<std::string> reply; // with the request's sequence suffix; none: stay silent
    bool reboot = false;              // restart once the reply has gone out
    std::string requestName;          // the request's name ("PBR", "PG2", a setting), for knobs
    bool connect = false;             // a converter connects to its destination
};

struct DeviceSetup {
    MacAddress mac{};
    std::string firmware;
    std::string identification;
    NetworkScope scope = NetworkScope::Loopback;
    std::map<std::string, std::string> settings; // factory values
    bool converter = false;                      // converter.h
};

// The pins: 0, 1, 3 (DTR) and 5 (RTS) are outputs, 2 (DSR) and 4 (CTS) inputs. A level of 0
// is the active (on) state, as the "P" commands count it.
constexpr int kPinCount = 6;

class Device {
public:
    explicit Device(DeviceSetup setup);

    Response Handle(std::span<const std::uint8_t> request, const Origin& origin);

    // A restart: sessions and selections end, the serial line takes the stored settings, a
    // finished network upload takes effect. Booted counts it once the device is up again.
    void Restart();
    void Booted() { ++m_reboots; }

    // Serial side.
    void EnterProgrammingMode();
    void EnterSerialLoader();
    // False when the loader refuses the image (see firmware_image.h).
    bool CommitSerialImage(std::vector<std::uint8_t> image);
    SerialMode GetSerialMode() const { return m_serialMode; }

    // An input pin changed; returns the pin report ("J<n>") when the device reports it.
    std::optional<std::string> SetPin(int pin, int level);
    // Where out-of-band pin reports go: the last sender of an on-the-fly command.
    std::optional<Endpoint> PinReportTarget() const;

    // The data side tells the device about its connection (status character 4 and "U").
    void SetDataConnection(char state, const std::optional<Endpoint>& peer);
    void SetDataPort(std::uint16_t port) { m_dataPort = port; }

    void SetErrorMode(bool on) { m_errorMode = on; }
    void SetLoaderMode(bool on) { m_networkLoader = on; }
    void SetStatusOverride(int position, std::optional<char> character);
    void SetUpgradeOutcome(bool setsErrorMode, std::string firmware);
    void SetStatusReply(std::optional<std::string> data) { m_statusReply = std::move(data); }

    Settings& GetSettings() { return m_settings; }
    const Settings& GetSettings() const { return m_settings; }
    // Passwords seen in requests and the current one, for masking them in written logs.
    std::vector<std::string> Secrets() const;
    void FillState(State& state) const;

private:
    Response Dispatch(const Request& request, const Origin& origin);
    Response HandleLogin(const Request& request, const Origin& origin);
    Response HandleSelect(const Request& request, const Origin& origin);
    Response HandleChangeIp(const Request& request);
    Response HandleGet(const Request& request);
    Response HandleSet(const Request& request);
    Response HandleOnFly(const Request& request, const Origin& origin);
    Response HandleFirmware(const Request& request);

    bool InLoader() const;
    bool SerialSessionActive() const { return m_serialMode == SerialMode::Programming; }
    bool Authorized(const Origin& origin) const;
    bool NeedsLoginHere(RequestKind kind) const;
    bool SilencedBySelection(const Request& request, const Origin& origin) const;
    bool OldFirmware() const;
    std::array<char, 8> StatusFlags() const;
    StatusInfo MakeStatus() const;
    RoutingInfo MakeRouting() const;
    void LoadLineFromSettings();
    bool CommitUpload(std::vector<std::uint8_t> image, bool isFirmware);
    void NoteSecret(const std::string& secret);
    const std::string& Password() const;

    MacAddress m_mac;
    std::string m_firmware;
    std::string m_identification;
    NetworkScope m_scope;
    Settings m_settings;

    // The programming session opened by "L": who holds it and how it reached the device.
    struct Session {
        bool active = false;
        Ipv4 address = 0;
        char kind = '*'; // "U" over UDP, "T" over TCP
    };
    Session m_session;
    SerialMode m_serialMode = SerialMode::Data;

    // Selections made by "W", per sender: true when this device was selected, false when
    // another one was (commands from that sender other than X, W and A then go unanswered).
    std::map<std::pair<Ipv4, std::uint16_t>, bool> m_selections;

    // DHCP as the settings in force say (setting DH, read at start and at every restart).
    bool m_dhcp = false;
    bool m_networkLoader = false;
    bool m_errorMode = false;
    bool m_upgradeSetsErrorMode = false;
    std::string m_upgradeFirmware;
    std::optional<std::string> m_statusReply; // the data status replies carry instead of its own
    FirmwareUpload m_upload;
    std::deque<std::vector<std::uint8_t>> m_images;

    // The serial line as the on-the-fly commands set it; a restart reloads the settings.
    struct Line {
        int baudIndex = 3;
        int parity = 0;
        int dataBits = 1;
        int flow = 0;
        int notifyMask = 20;
    };
    Line m_line;
    std::array<int, kPinCount> m_pins{};
    std::optional<Endpoint> m_lastOnFlySender;

    char m_dataConnection = '*';
    std::optional<Endpoint> m_dataPeer;
    std::uint16_t m_dataPort = 1001;
    std::array<std::optional<char>, 8> m_statusOverrides{};

    std::deque<std::string> m_secrets;
    unsigned m_reboots = 0;
    unsigned m_buzzes = 0;
    unsigned m_ledBlinks = 0;
    bool m_converter = false;
    unsigned m_initializations = 0;
};

} // namespace dsemu
