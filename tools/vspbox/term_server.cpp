// `vspbox term --dsemu`: an emulated device server in this process, and the port pointed at it
// for the session.
#include "tools/vspbox/term_server.h"

#include "platform/base/text.h"
#include "platform/net/policy.h"
#include "tools/dsemu/mac.h"
#include "tools/vspbox/automation.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/port_finder.h"
#include "tools/vspbox/printable.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace vspbox {

namespace {

// The address-and-mode form that both error messages quote; the items that set the kind of device
// server are listed apart in kKindUsage.
constexpr char kSpecUsage[] = "IP[,echo][,tcp][,inband][,port=N]";
// The items that make it another kind of device server.
constexpr char kKindUsage[] =
    "the kind of device server: reply=echo|letter|N, delay=MS, ignore=N, lose=N, rate=BYTES";

// The number after `name` in "name=N", from 0 to `largest`; none when the item is another or
// its number is not whole digits in range.
std::optional<unsigned long> NumberAfter(const std::string& item, const std::string& name,
                                         unsigned long largest) {
    // Up to 9 digits are let through, so std::stoul always fits in unsigned long. "name=" with
    // nothing after it is refused. For example, "delay=600001" reads as 600001, which is above
    // 600000, so it returns none and the item ends in the error.
    if (!item.starts_with(name) || item.size() == name.size() || item.size() > name.size() + 9 ||
        item.find_first_not_of("0123456789", name.size()) != std::string::npos)
        return std::nullopt;
    unsigned long number = std::stoul(item.substr(name.size()));
    if (number > largest)
        return std::nullopt;
    return number;
}

// Always eight hex digits after "0x", so 255 becomes "0x000000FF".
std::string HexNumber(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

} // namespace

bool ParseDeviceServer(const std::string& text, DeviceServerSpec* spec, std::string* error) {
    dsemu::Config& config = spec->config;
    config.dataPort = 0;       // a free one: the port is pointed at whichever it is
    config.keepFrames = false; // --verbose prints the frames as they pass; none is read back
    // Everything before the first comma is the IP. With no comma at all, substr takes the whole
    // text and the item loop never runs.
    std::size_t comma = text.find(',');
    config.ip = text.substr(0, comma);
    std::uint32_t address = 0;
    if (!vsp::net::ParseAddress(config.ip, &address)) {
        *error = "--dsemu takes " + std::string(kSpecUsage) + " with a dotted IP address, not \"" +
                 Printable(config.ip) + "\"";
        return false;
    }
    // The MAC comes from the IP text, so one address always gives the same MAC.
    config.mac = dsemu::MacFromAddress(config.ip);
    while (comma != std::string::npos) {
        std::size_t start = comma + 1;
        comma = text.find(',', start);
        // An empty item, from ",," or a trailing comma, matches no branch and fails the parse.
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        unsigned long number = 0;
        dsemu::Knobs& knobs = config.knobs;
        std::optional<unsigned long> value;
        if (item == "echo") {
            spec->echo = true;
        } else if (item == "tcp") {
            config.transport = dsemu::Transport::Tcp;
        } else if (item == "inband") {
            config.inband = true;
        } else if (item.starts_with("port=") && item.size() > 5 && item.size() <= 10 &&
                   item.find_first_not_of("0123456789", 5) == std::string::npos &&
                   (number = std::stoul(item.substr(5))) >= 1 && number <= 65534) {
            config.dataPort = static_cast<std::uint16_t>(number);
        } else if (item == "reply=echo" || item == "reply=letter") {
            knobs.replyForm =
                item == "reply=echo" ? dsemu::ReplyForm::Echo : dsemu::ReplyForm::BareLetter;
        } else if ((value = NumberAfter(item, "reply=", 65535))) {
            knobs.replyForm = dsemu::ReplyForm::FixedNumber;
            knobs.fixedReplyNumber = static_cast<long>(*value);
        } else if ((value = NumberAfter(item, "delay=", 600000))) {
            knobs.replyDelay = std::chrono::milliseconds(*value);
        } else if ((value = NumberAfter(item, "ignore=", 1000))) {
            knobs.ignoreFirstCommands = static_cast<unsigned>(*value);
        } else if ((value = NumberAfter(item, "lose=", 1000000))) {
            knobs.loseEveryNthDatagram = static_cast<unsigned>(*value);
        } else if ((value = NumberAfter(item, "rate=", 100000000))) {
            knobs.dataReadRate = *value;
        } else {
            *error = "--dsemu takes " + std::string(kSpecUsage) +
                     " (port from 1 to 65534), not \"" + Printable(item) + "\" in \"" +
                     Printable(text) + "\" (" + kKindUsage + ")";
            return false;
        }
    }
    // In-band commands travel on the data connection, which only TCP has.
    if (config.inband)
        config.transport = dsemu::Transport::Tcp;
    return true;
}

// The echo choice is not part of Config. It is set through the running emulator's knobs, which are
// read back first so that every other knob from the text is kept.
std::unique_ptr<dsemu::Emulator> StartDeviceServer(const std::string& text, bool verbose,
                                                   std::string* error) {
    DeviceServerSpec spec;
    if (!ParseDeviceServer(text, &spec, error))
        return nullptr;
    spec.config.verbose = verbose;
    auto emulator = std::make_unique<dsemu::Emulator>(spec.config);
    if (!emulator->Start(error))
        return nullptr;
    dsemu::Knobs knobs = emulator->GetKnobs();
    knobs.echoData = spec.echo;
    emulator->SetKnobs(knobs);
    return emulator;
}

PortPointer::PortPointer(BootedMachine& machine, const std::string& portName,
                         const dsemu::Emulator& server, std::string* error) {
    // On any early return m_port is null, so Pointed stays false and the destructor restores
    // nothing.
    IDispatch* manager = machine.Automation().Manager(error);
    if (manager == nullptr)
        return;
    m_port = FindPort(manager, portName).port;
    if (!m_port) {
        *error = "there is no port " + Printable(portName) + " (vspbox port add " +
                 Printable(portName) + " makes one)";
        return;
    }
    // Each read of Config is a copy of the port's settings, so the first one is what the port
    // gets back when the session ends.
    m_saved = PortConfig(m_port.Get());
    // This second copy is the one that gets edited; m_saved stays untouched.
    vsp::com::ComPtr<IDispatch> config = PortConfig(m_port.Get());
    if (!m_saved || !config) {
        *error = "the settings of " + Printable(portName) + " could not be read";
        // Clearing m_port stops the destructor from putting back a configuration that was never
        // fully read.
        m_port = nullptr;
        return;
    }

    const dsemu::Config& settings = server.Configuration();
    // The bound port comes from Snapshot, not from the config, because a config port of 0 only
    // means "pick a free one". The server must already be started for this to hold the real port.
    std::uint16_t dataPort = server.Snapshot().dataPort;
    bool tcp = settings.transport == dsemu::Transport::Tcp;
    const std::pair<const char*, vsp::com::Variant> values[] = {
        {"Address", vsp::com::Variant(vsp::FromAnsi(settings.ip))},
        {"Port", vsp::com::Variant(static_cast<LONG>(dataPort))},
        {"TransportProtocol", vsp::com::Variant(static_cast<LONG>(tcp ? 1 : 0))},
        {"OnTheFlyCommands", vsp::com::Variant(static_cast<LONG>(settings.inband ? 2 : 1))},
        // A port of several destinations sends nowhere until the data name one; the session's
        // bytes are all for this device server.
        {"DestinationMode", vsp::com::Variant(static_cast<LONG>(0))},
    };
    // The first property the copy refuses stops the setup. The port itself is still unchanged at
    // that point, because the copy only takes effect when it is put back as Config below.
    for (const auto& [name, value] : values) {
        Automation::Result put = Automation::Put(config.Get(), name, value);
        if (!put.Ok()) {
            *error = std::string(name) + ": " + put.error;
            return;
        }
    }
    Automation::Result applied =
        Automation::Put(m_port.Get(), "Config", vsp::com::Variant(config.Get()));
    if (!applied.Ok()) {
        *error =
            Printable(portName) + " did not take the device server's address: " + applied.error;
        return;
    }
    Automation::Result status = Automation::Call(m_port.Get(), "LastError");
    // A failed LastError call counts as -1, which is 0xFFFFFFFF, so it is reported as a failed
    // start like any nonzero code.
    auto code = static_cast<std::uint32_t>(status.Ok() ? status.value.Get()->lVal : -1);
    if (code != 0) {
        *error = Printable(portName) + " did not start with the device server's address (" +
                 "LastError " + HexNumber(code) + ")";
        return;
    }
    // This is set only after every property, the apply and the LastError check have succeeded.
    m_pointed = true;
    m_description = Printable(portName) + " points at the device server " + settings.ip + ":" +
                    std::to_string(dataPort) + " over " + (tcp ? "TCP" : "UDP") +
                    (settings.inband ? " with in-band commands" : "") + " for this session";
}

PortPointer::~PortPointer() {
    // This runs after any failure past the reads as well, so a port left half-pointed still gets
    // its saved settings back. The result of the Put is ignored.
    if (m_port && m_saved)
        Automation::Put(m_port.Get(), "Config", vsp::com::Variant(m_saved.Get()));
}

} // namespace vspbox
