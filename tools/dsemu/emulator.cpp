// The emulator's frame: start and stop, the device built from the configuration, reboots, and
// the public calls handed to the channel they concern.

#include "tools/dsemu/emulator_impl.h"

#include <cctype>

namespace dsemu {

namespace {

// Accepts a firmware or identification text only when it is non-empty, at most kMaxTextLength
// characters, printable ASCII (0x20 to 0x7E) and free of '|' and '/', the two characters the
// password rule also refuses; "V3.51b" passes, "V3|51" does not.
bool IsReplyText(const std::string& text) {
    if (text.empty() || text.size() > kMaxTextLength)
        return false;
    for (char c : text) {
        if (c < 0x20 || c > 0x7E || c == '|' || c == '/')
            return false;
    }
    return true;
}

} // namespace

// The core gets two callbacks: one makes the data channel connect out, the other schedules a
// reboot, so the core can start either without knowing the channels.
Emulator::Impl::Impl(Config config)
    : m_core(std::move(config)), m_command(m_core), m_data(m_core, m_serial, m_converter),
      m_telnet(m_core), m_serial(m_core, m_data, m_converter),
      m_converter(m_core, m_command, m_data, m_serial) {
    m_core.SetConsequences([this] { m_data.ConnectOut(); }, [this] { ScheduleReboot(); });
}

// Stop returns at once when the emulator never started, so destroying an unstarted emulator only
// releases memory.
Emulator::Impl::~Impl() {
    Stop();
}

// Checks the configuration, then builds the settings in layers, each overwriting the one before:
// built-in settings for the firmware generation, the configured address, port and transport,
// converter defaults, routing, in-band and password, the destination, and finally
// Config::settings. The first failed check writes `error` and returns false before any device
// exists.
bool Emulator::Impl::BuildDevice(std::string& error) {
    const Config& config = m_core.GetConfig();
    std::optional<Ipv4> address = ParseIpv4(config.ip);
    if (!address) {
        error = "invalid IP address \"" + config.ip + "\"";
        return false;
    }
    if (!IsLoopback(*address) && !config.allowNonLoopback) {
        error = "IP address " + config.ip + " is outside 127.0.0.0/8";
        return false;
    }
    // A loopback address keeps the device in loopback scope; any other address (allowed only with
    // allowNonLoopback) puts it in host scope, and later address and setting checks use that
    // scope.
    NetworkScope scope = IsLoopback(*address) ? NetworkScope::Loopback : NetworkScope::Host;
    if (!IsAllowedAddress(scope, *address)) {
        error = "IP address " + config.ip + " cannot be a device's own address";
        return false;
    }
    std::optional<MacAddress> mac = ParseMacStrict(config.mac);
    if (!mac) {
        error = "invalid MAC address \"" + config.mac + "\" (six numbers 0-255 joined by dots)";
        return false;
    }
    std::optional<Endpoint> destination;
    if (!config.destination.empty()) {
        destination = ParseEndpoint(config.destination);
        if (!destination || !IsAllowedAddress(scope, destination->address)) {
            error = "invalid destination \"" + config.destination + "\"";
            return false;
        }
    }
    if (!IsValidSetting(scope, setting::kPassword, config.password)) {
        error = "invalid password (at most 6 printable characters, no \"/\" or \"|\")";
        return false;
    }
    if (!IsReplyText(config.firmware) || !IsReplyText(config.identification)) {
        error = "invalid firmware or identification text";
        return false;
    }

    // A converter swaps in its own firmware only when the configured text is still the default:
    // converter with "V3.51b" gets converter::kFirmware, converter with "V3.60" keeps "V3.60".
    std::string firmware = config.firmware;
    if (config.converter && firmware == Config{}.firmware)
        firmware = converter::kFirmware;
    FirmwareGeneration generation = GenerationOf(firmware);
    std::map<std::string, std::string> settings = BuiltInSettings(generation);
    settings[setting::kIp] = config.ip;
    settings[setting::kPort] = std::to_string(config.dataPort);
    settings[setting::kTransport] = config.transport == Transport::Tcp ? "1" : "0";
    if (config.converter) {
        // The converter's own defaults where the configuration kept the device server's.
        settings.merge(ConverterSettings());
        // The port follows the converter only while the configuration kept the default 1001; an
        // explicit data port stays.
        if (config.dataPort == Config{}.dataPort)
            settings[setting::kPort] = std::to_string(converter::kDataPort);
        settings[setting::kTransport] = "1";
    }
    settings[setting::kRouting] = std::to_string(static_cast<int>(config.routing));
    // Firmware before V3 has no in-band commands to switch.
    if (IsOffered(generation, setting::kInband) || config.inband)
        settings[setting::kInband] = config.inband ? "1" : "0";
    settings[setting::kPassword] = config.password;
    if (destination) {
        settings[setting::kDestination] = FormatIpv4(destination->address);
        settings[setting::kDestinationPort] = std::to_string(destination->port);
    }
    for (const std::string& target : config.broadcastTargets) {
        std::optional<Ipv4> address = ParseIpv4(target);
        if (!address || !IsLoopback(*address)) {
            error = "invalid broadcast target \"" + target + "\" (a 127.x.y.z address is needed)";
            return false;
        }
    }
    // Extra settings come last, so they override everything above, the configured data port
    // included; a name must be exactly kSettingNameLength characters with alphanumeric first and
    // second characters, and the value must pass the scope's rule.
    for (const auto& [name, value] : config.settings) {
        bool nameOk = name.size() == kSettingNameLength &&
                      std::isalnum(static_cast<unsigned char>(name[0])) &&
                      std::isalnum(static_cast<unsigned char>(name[1]));
        if (!nameOk || !IsValidSetting(scope, name, value)) {
            error = "invalid setting " + name + "=\"" + value + "\"";
            return false;
        }
        settings[name] = value;
    }

    DeviceSetup setup;
    setup.mac = *mac;
    setup.firmware = firmware;
    setup.converter = config.converter;
    setup.identification = config.identification;
    setup.scope = scope;
    setup.settings = std::move(settings);
    // Knobs set before Start reach no device, because SetKnobs pushes them only into an existing
    // one, so the new device takes the current upgrade and status-reply knobs here; `silent` turns
    // on mute from the start.
    m_core.Locked([&](SharedState& shared) {
        shared.device = std::make_unique<Device>(std::move(setup));
        if (config.silent)
            shared.knobs.mute = true;
        shared.device->SetUpgradeOutcome(shared.knobs.upgradeSetsErrorMode,
                                         shared.knobs.upgradeFirmware);
        shared.device->SetStatusReply(shared.knobs.statusReply);
        shared.booting = false;
    });
    m_core.SetNetwork(scope, *address);
    return true;
}

// Opens in order: run, command socket on the device's address, broadcast socket, data port, Telnet
// port if configured, and the pseudo-terminal for serial or converter. The && chain stops at the
// first failure, whose reason is already in `error`, and CloseChannels then closes every channel,
// opened or not.
bool Emulator::Impl::Start(std::string& error) {
    if (m_started) {
        error = "the emulator is already running";
        return false;
    }
    if (!BuildDevice(error))
        return false;
    const Config& config = m_core.GetConfig();
    bool opened = m_core.BeginRun(error) && m_command.Open(m_core.Address(), error) &&
                  m_command.OpenBroadcast(error) && m_data.Open(error) &&
                  (!config.telnetPort || m_telnet.Open(error)) &&
                  ((!config.serial && !config.converter) || m_serial.Open(error));
    // When every open succeeded but the loop thread did not start, `error` still holds nothing
    // useful, so the reason is set here.
    if (!opened || !m_core.Loop().Start()) {
        if (opened)
            error = "cannot start the emulator's thread";
        CloseChannels();
        return false;
    }
    m_started = true;
    // The converter reads its settings and registers on the loop thread, which now owns the
    // sockets.
    if (config.converter)
        m_core.Loop().Run([this] {
            m_converter.LoadSettings();
            m_converter.RegisterWithEdns();
        });
    return true;
}

// Channels close in reverse of the order Start opens them, with the run ended last.
void Emulator::Impl::CloseChannels() {
    m_serial.Close();
    m_telnet.Close();
    m_data.Close();
    m_command.Close();
    m_core.EndRun();
}

// The loop stops first, so no handler runs while its sockets close; the final notification wakes
// any WaitUntil so its predicate sees the stopped state.
void Emulator::Impl::Stop() {
    if (!m_started)
        return;
    m_core.Loop().Stop();
    CloseChannels();
    m_started = false;
    m_core.NotifyChange();
}

bool Emulator::Impl::Running() const {
    return m_started;
}

bool Emulator::Impl::WaitUntil(const std::function<bool()>& predicate,
                               std::chrono::milliseconds timeout) {
    return m_core.WaitUntil(predicate, timeout);
}

void Emulator::Impl::ScheduleReboot() {
    // Deaf from now on, so nothing that arrives meanwhile is answered by the old run; the
    // restart itself comes later, never inside the handler of the connection that asked for
    // it, which closes.
    m_core.Locked([](SharedState& shared) { shared.booting = true; });
    // A zero delay queues the restart for a later turn of the loop instead of running it inside
    // the current handler.
    m_core.Loop().After(std::chrono::milliseconds(0), [this] { RebootNow(); });
}

// The device restarts under the lock; `booting` stays set only while a reboot time is configured,
// leaving the device deaf. Data and Telnet ports close, and FinishBoot reopens them after that
// time, or at once when it is zero: rebootTime 500 ms means 500 ms without data or Telnet ports.
// With no device nothing closes.
void Emulator::Impl::RebootNow() {
    std::optional<std::chrono::milliseconds> bootTime =
        m_core.Locked([](SharedState& shared) -> std::optional<std::chrono::milliseconds> {
            if (!shared.device)
                return std::nullopt;
            shared.device->Restart();
            shared.booting = shared.knobs.rebootTime.count() > 0;
            return shared.knobs.rebootTime;
        });
    if (!bootTime)
        return;
    m_data.Close();
    m_telnet.Close();
    m_serial.ResetDecoder();
    m_serial.StopLoaderCalls();
    m_core.NotifyChange();
    if (bootTime->count() > 0)
        m_core.Loop().After(*bootTime, [this] { FinishBoot(); });
    else
        FinishBoot();
}

// When the IP setting now names another address, the command socket moves there; if it cannot
// open, the old address stays and is written back into the IP setting so settings and socket
// agree. Then data and Telnet reopen, a converter reloads, `booting` clears and the device counts
// one more reboot.
void Emulator::Impl::FinishBoot() {
    std::string ipText = m_core.Locked([](const SharedState& shared) {
        return shared.device->GetSettings().Get(setting::kIp).value_or("");
    });
    std::optional<Ipv4> address = ParseIpv4(ipText);
    if (address && *address != m_core.Address()) {
        std::string error;
        if (m_command.Open(*address, error)) {
            m_core.SetAddress(*address);
        } else {
            std::string kept = FormatIpv4(m_core.Address());
            m_core.Report("keeping " + kept + ": " + error);
            m_core.Locked(
                [&](SharedState& shared) { shared.device->GetSettings().Set(setting::kIp, kept); });
        }
    }
    // Failures to reopen are reported, not returned: the device comes up without that port.
    std::string error;
    if (!m_data.Open(error))
        m_core.Report(error);
    if (m_core.GetConfig().telnetPort && !m_telnet.Open(error))
        m_core.Report(error);
    if (m_core.GetConfig().converter) {
        m_converter.LoadSettings();
        m_converter.RegisterWithEdns();
    }
    m_core.Locked([](SharedState& shared) {
        shared.booting = false;
        shared.device->Booted();
    });
    m_core.NotifyChange();
}

// Mute drops every pin report. Otherwise an in-band report on the data connection wins, and the
// command port is the fallback; with neither a data connection taking it nor a target, the report
// is lost.
void Emulator::Impl::SendPinReport(const std::string& report,
                                   const std::optional<Endpoint>& target) {
    if (m_core.Locked([](const SharedState& shared) { return shared.knobs.mute; }))
        return;
    // With in-band commands on, reports travel inside the data connection when there is one.
    if (m_data.SendInbandReport(report))
        return;
    if (target)
        m_command.Send(*target, report);
}

void Emulator::Impl::ChangeDevice(const std::function<void(Device&)>& change) {
    m_core.ChangeDevice(change);
}

// Without a device the snapshot keeps State's defaults; the Telnet port comes from the shared
// state, not the device.
State Emulator::Impl::Snapshot() const {
    return m_core.Locked([](const SharedState& shared) {
        State state;
        if (shared.device)
            shared.device->FillState(state);
        state.telnetPort = shared.telnetPort;
        return state;
    });
}

std::optional<std::string> Emulator::Impl::Setting(const std::string& name) const {
    return m_core.Locked([&](const SharedState& shared) {
        return shared.device ? shared.device->GetSettings().Get(name) : std::nullopt;
    });
}

std::map<std::string, std::string> Emulator::Impl::Settings() const {
    return m_core.Locked([](const SharedState& shared) {
        return shared.device ? shared.device->GetSettings().All()
                             : std::map<std::string, std::string>{};
    });
}

// `stored` stays false unless the device's settings report Stored, including when no change runs.
bool Emulator::Impl::SetSetting(const std::string& name, const std::string& value) {
    bool stored = false;
    ChangeDevice([&](Device& device) {
        stored = device.GetSettings().Set(name, value) == SettingResult::Stored;
    });
    return stored;
}

std::string Emulator::Impl::SerialDevicePath() const {
    return m_core.Locked([](const SharedState& shared) { return shared.serialPath; });
}

Knobs Emulator::Impl::GetKnobs() const {
    return m_core.Locked([](const SharedState& shared) { return shared.knobs; });
}

// The device keeps its own copies of the upgrade outcome and status reply, so new knobs are pushed
// into it as well as stored.
void Emulator::Impl::SetKnobs(const Knobs& knobs) {
    m_core.Locked([&](SharedState& shared) {
        shared.knobs = knobs;
        if (shared.device) {
            shared.device->SetUpgradeOutcome(knobs.upgradeSetsErrorMode, knobs.upgradeFirmware);
            shared.device->SetStatusReply(knobs.statusReply);
        }
    });
    m_core.NotifyChange();
}

// True only when the loop ran the call, the emulator was running and the data channel sent the
// bytes.
bool Emulator::Impl::SendData(const std::vector<std::uint8_t>& bytes) {
    bool sent = false;
    bool ran = m_core.Loop().Run([&] {
        if (m_started)
            sent = m_data.SendSerialData(bytes);
    });
    return ran && sent;
}

// Report and target are read in one locked step so they belong to the same pin change; sending
// happens outside the lock. A converter hears of every pin change, even one that makes no report.
void Emulator::Impl::SetPin(int pin, int level) {
    m_core.Loop().Run([&] {
        std::optional<std::string> report;
        std::optional<Endpoint> target;
        bool present = m_core.Locked([&](SharedState& shared) {
            if (!shared.device)
                return false;
            report = shared.device->SetPin(pin, level);
            target = shared.device->PinReportTarget();
            return true;
        });
        if (!present)
            return;
        m_core.NotifyChange();
        if (report && m_started)
            SendPinReport(*report, target);
        if (m_core.GetConfig().converter && m_started)
            m_converter.PinsChanged();
    });
}

void Emulator::Impl::SerialInput(const std::vector<std::uint8_t>& bytes) {
    m_core.Loop().Run([&] {
        if (m_started && m_core.GetConfig().converter)
            m_converter.SerialData(bytes);
    });
}

// The setup button puts the device in programming mode; a running emulator also restarts its
// serial decoder for the new mode.
void Emulator::Impl::PressSetupButton() {
    m_core.Loop().Run([&] {
        m_core.ChangeDevice([](Device& device) { device.EnterProgrammingMode(); });
        if (m_started)
            m_serial.ResetDecoder();
    });
}

// Powering up with the button restarts straight into the serial loader: no reboot time is waited,
// FinishBoot reopens the ports and counts a reboot, and the loader starts last.
void Emulator::Impl::PowerUpWithSetupButton() {
    m_core.Loop().Run([&] {
        bool present = m_core.Locked([](SharedState& shared) {
            if (!shared.device)
                return false;
            shared.device->Restart();
            shared.device->EnterSerialLoader();
            return true;
        });
        if (!present || !m_started)
            return;
        m_data.Close();
        m_telnet.Close();
        FinishBoot();
        m_serial.StartLoader();
    });
}

// A reboot asked for while stopped does nothing.
void Emulator::Impl::Reboot() {
    m_core.Loop().Run([&] {
        if (m_started)
            RebootNow();
    });
}

Emulator::Emulator(Config config) : m_impl(std::make_unique<Impl>(std::move(config))) {}

Emulator::~Emulator() {
    m_impl->Stop();
}

// `error` is written only on failure and only when the caller gave one.
bool Emulator::Start(std::string* error) {
    std::string reason;
    bool started = m_impl->Start(reason);
    if (!started && error)
        *error = reason;
    return started;
}

void Emulator::Stop() {
    m_impl->Stop();
}
bool Emulator::Running() const {
    return m_impl->Running();
}
const Config& Emulator::Configuration() const {
    return m_impl->Configuration();
}
State Emulator::Snapshot() const {
    return m_impl->Snapshot();
}

std::optional<std::string> Emulator::Setting(const std::string& name) const {
    return m_impl->Setting(name);
}

std::map<std::string, std::string> Emulator::Settings() const {
    return m_impl->Settings();
}

bool Emulator::SetSetting(const std::string& name, const std::string& value) {
    return m_impl->SetSetting(name, value);
}

std::string Emulator::SerialDevicePath() const {
    return m_impl->SerialDevicePath();
}
Knobs Emulator::GetKnobs() const {
    return m_impl->GetKnobs();
}
void Emulator::SetKnobs(const Knobs& knobs) {
    m_impl->SetKnobs(knobs);
}
std::vector<Frame> Emulator::Frames() const {
    return m_impl->Log().Frames();
}

std::vector<Frame> Emulator::Frames(Channel channel, Direction direction) const {
    return m_impl->Log().Frames(channel, direction);
}

std::uint64_t Emulator::FrameCount(Channel channel, Direction direction) const {
    return m_impl->Log().Count(channel, direction);
}

std::uint64_t Emulator::ByteCount(Channel channel, Direction direction) const {
    return m_impl->Log().Bytes(channel, direction);
}

void Emulator::ClearLog() {
    m_impl->Log().Clear();
}

// The count is re-read each time a frame is recorded or the state changes, until it reaches
// `count` or the time runs out.
bool Emulator::WaitForFrames(Channel channel, Direction direction, std::uint64_t count,
                             std::chrono::milliseconds timeout) {
    return m_impl->WaitUntil([&] { return m_impl->Log().Count(channel, direction) >= count; },
                             timeout);
}

bool Emulator::WaitForBytes(Channel channel, Direction direction, std::uint64_t count,
                            std::chrono::milliseconds timeout) {
    return m_impl->WaitUntil([&] { return m_impl->Log().Bytes(channel, direction) >= count; },
                             timeout);
}

bool Emulator::WaitUntil(const std::function<bool()>& predicate,
                         std::chrono::milliseconds timeout) {
    return m_impl->WaitUntil(predicate, timeout);
}

bool Emulator::SendData(const std::vector<std::uint8_t>& bytes) {
    return m_impl->SendData(bytes);
}
void Emulator::SetPin(int pin, int level) {
    m_impl->SetPin(pin, level);
}
void Emulator::PressSetupButton() {
    m_impl->PressSetupButton();
}
void Emulator::PowerUpWithSetupButton() {
    m_impl->PowerUpWithSetupButton();
}
void Emulator::SerialInput(const std::vector<std::uint8_t>& bytes) {
    m_impl->SerialInput(bytes);
}
void Emulator::Reboot() {
    m_impl->Reboot();
}

// Error mode, loader mode and status overrides go to the device through ChangeDevice, which the
// core runs under its state lock.
void Emulator::SetErrorMode(bool on) {
    m_impl->ChangeDevice([on](Device& device) { device.SetErrorMode(on); });
}

void Emulator::SetLoaderMode(bool on) {
    m_impl->ChangeDevice([on](Device& device) { device.SetLoaderMode(on); });
}

void Emulator::SetStatusFlag(int position, std::optional<char> character) {
    m_impl->ChangeDevice([=](Device& device) { device.SetStatusOverride(position, character); });
}

} // namespace dsemu
