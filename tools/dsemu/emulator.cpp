// The emulator's frame: start and stop, the device built from the configuration, recording,
// replies through the fault knobs, reboots, and the public calls.

#include "tools/dsemu/emulator_impl.h"

#include <cctype>
#include <cstdio>

namespace dsemu {

namespace {

// Serial images and network uploads share one bound.
constexpr std::size_t kMaxSerialImage = kMaxFirmwareBlocks * kFirmwareBlockSize;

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

Emulator::Impl::Impl(Config config)
    : m_config(std::move(config)), m_log(m_config.keepFrames ? kKeptFrameBytes : 0),
      m_xmodem(kMaxSerialImage) {}

Emulator::Impl::~Impl() {
    Stop();
}

bool Emulator::Impl::BuildDevice(std::string& error) {
    std::optional<Ipv4> address = ParseIpv4(m_config.ip);
    if (!address) {
        error = "invalid IP address \"" + m_config.ip + "\"";
        return false;
    }
    if (!IsLoopback(*address) && !m_config.allowNonLoopback) {
        error = "IP address " + m_config.ip + " is outside 127.0.0.0/8";
        return false;
    }
    NetworkScope scope = IsLoopback(*address) ? NetworkScope::Loopback : NetworkScope::Host;
    if (!IsAllowedAddress(scope, *address)) {
        error = "IP address " + m_config.ip + " cannot be a device's own address";
        return false;
    }
    std::optional<MacAddress> mac = ParseMacStrict(m_config.mac);
    if (!mac) {
        error = "invalid MAC address \"" + m_config.mac + "\" (six numbers 0-255 joined by dots)";
        return false;
    }
    std::optional<Endpoint> destination;
    if (!m_config.destination.empty()) {
        destination = ParseEndpoint(m_config.destination);
        if (!destination || !IsAllowedAddress(scope, destination->address)) {
            error = "invalid destination \"" + m_config.destination + "\"";
            return false;
        }
    }
    if (!IsValidSetting(scope, setting::kPassword, m_config.password)) {
        error = "invalid password (at most 6 printable characters, no \"/\" or \"|\")";
        return false;
    }
    if (!IsReplyText(m_config.firmware) || !IsReplyText(m_config.identification)) {
        error = "invalid firmware or identification text";
        return false;
    }

    std::string firmware = m_config.firmware;
    if (m_config.converter && firmware == Config{}.firmware)
        firmware = converter::kFirmware;
    FirmwareGeneration generation = GenerationOf(firmware);
    std::map<std::string, std::string> settings = BuiltInSettings(generation);
    settings[setting::kIp] = m_config.ip;
    settings[setting::kPort] = std::to_string(m_config.dataPort);
    settings[setting::kTransport] = m_config.transport == Transport::Tcp ? "1" : "0";
    if (m_config.converter) {
        // The converter's own defaults where the configuration kept the device server's.
        settings.merge(ConverterSettings());
        if (m_config.dataPort == Config{}.dataPort)
            settings[setting::kPort] = std::to_string(converter::kDataPort);
        settings[setting::kTransport] = "1";
    }
    settings[setting::kRouting] = std::to_string(static_cast<int>(m_config.routing));
    // Firmware before V3 has no in-band commands to switch.
    if (IsOffered(generation, setting::kInband) || m_config.inband)
        settings[setting::kInband] = m_config.inband ? "1" : "0";
    settings[setting::kPassword] = m_config.password;
    if (destination) {
        settings[setting::kDestination] = FormatIpv4(destination->address);
        settings[setting::kDestinationPort] = std::to_string(destination->port);
    }
    for (const std::string& target : m_config.broadcastTargets) {
        std::optional<Ipv4> address = ParseIpv4(target);
        if (!address || !IsLoopback(*address)) {
            error = "invalid broadcast target \"" + target + "\" (a 127.x.y.z address is needed)";
            return false;
        }
    }
    for (const auto& [name, value] : m_config.settings) {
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
    setup.converter = m_config.converter;
    setup.identification = m_config.identification;
    setup.scope = scope;
    setup.settings = std::move(settings);
    std::lock_guard lock(m_mutex);
    m_device = std::make_unique<Device>(std::move(setup));
    if (m_config.silent)
        m_knobs.mute = true;
    m_device->SetUpgradeOutcome(m_knobs.upgradeSetsErrorMode, m_knobs.upgradeFirmware);
    m_device->SetStatusReply(m_knobs.statusReply);
    m_scope = scope;
    m_address = *address;
    m_booting = false;
    return true;
}

bool Emulator::Impl::Start(std::string& error) {
    if (m_started) {
        error = "the emulator is already running";
        return false;
    }
    if (!BuildDevice(error))
        return false;
    m_startTime = std::chrono::steady_clock::now();
    m_log.Clear();
    bool opened = (m_config.logPath.empty() || m_file.Open(m_config.logPath, error)) &&
                  OpenCommandPort(m_address, error) && OpenBroadcastPort(error) &&
                  OpenDataSide(error) && (!m_config.telnetPort || OpenTelnet(error)) &&
                  ((!m_config.serial && !m_config.converter) || OpenSerial(error));
    if (!opened || !m_loop.Start()) {
        if (opened)
            error = "cannot start the emulator's thread";
        CloseSerial();
        CloseTelnet();
        CloseDataSide();
        m_commandSocket.Close();
        m_broadcastSocket.Close();
        m_file.Close();
        return false;
    }
    m_started = true;
    if (m_config.converter)
        m_loop.Run([this] {
            LoadConverterSettings();
            RegisterWithEdns();
        });
    return true;
}

void Emulator::Impl::Stop() {
    if (!m_started)
        return;
    m_loop.Stop();
    CloseSerial();
    CloseTelnet();
    CloseDataSide();
    m_commandSocket.Close();
    m_broadcastSocket.Close();
    m_file.Close();
    m_started = false;
    NotifyChange();
}

bool Emulator::Impl::Running() const {
    return m_started;
}

void Emulator::Impl::Record(Direction direction, Channel channel, const std::string& peer,
                            std::span<const std::uint8_t> bytes,
                            std::chrono::steady_clock::time_point time) {
    bool written = m_file.IsOpen() || m_config.verbose;
    if (!written && !m_log.KeepsFrames()) {
        // Nobody reads the frame: only the counts change.
        m_log.Count(channel, direction, bytes.size());
        NotifyChange();
        return;
    }
    Frame frame{time, direction, channel, peer, {bytes.begin(), bytes.end()}};
    if (written) {
        std::vector<std::string> secrets;
        {
            std::lock_guard lock(m_mutex);
            if (m_device)
                secrets = m_device->Secrets();
        }
        m_file.Write(frame, m_startTime, secrets);
        if (m_config.verbose) {
            std::string line = FormatFrameLine(frame, m_startTime, secrets);
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    m_log.Append(std::move(frame));
    NotifyChange();
}

void Emulator::Impl::Report(const std::string& problem) {
    if (m_config.verbose)
        std::fprintf(stderr, "dsemu %s: %s\n", FormatIpv4(m_address).c_str(), problem.c_str());
}

void Emulator::Impl::NotifyChange() {
    {
        std::lock_guard lock(m_changeMutex);
        ++m_changes;
    }
    m_changed.notify_all();
}

bool Emulator::Impl::WaitUntil(const std::function<bool()>& predicate,
                               std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_changeMutex);
    for (;;) {
        std::uint64_t seen = m_changes;
        lock.unlock();
        // The predicate may call back into the emulator, so it runs without the lock.
        if (predicate())
            return true;
        lock.lock();
        if (!m_changed.wait_until(lock, deadline, [&] { return m_changes != seen; })) {
            lock.unlock();
            return predicate();
        }
    }
}

void Emulator::Impl::Reply(std::string text, const std::string& requestName, SendText send) {
    ReplyPlan plan;
    unsigned lag = 0;
    bool swap = false;
    {
        std::lock_guard lock(m_mutex);
        plan = m_faults.Plan(m_knobs, std::move(text), requestName);
        lag = m_knobs.replyLag;
        swap = m_knobs.swapReplies;
    }
    if (!plan.send)
        return;
    m_heldReplies.push_back(HeldReply{std::move(plan), std::move(send)});
    if (swap) {
        // The first of a pair waits for the second, which then goes out first.
        if (m_heldReplies.size() < 2)
            return;
        std::swap(m_heldReplies[0], m_heldReplies[1]);
        lag = 0;
    }
    while (m_heldReplies.size() > lag) {
        HeldReply held = std::move(m_heldReplies.front());
        m_heldReplies.pop_front();
        SendPlanned(held.plan, held.send);
    }
}

void Emulator::Impl::SendPlanned(const ReplyPlan& plan, const SendText& send) {
    for (unsigned copy = 0; copy < plan.copies; ++copy) {
        if (plan.delay.count() <= 0)
            send(plan.text);
        else
            m_loop.After(plan.delay, [send, text = plan.text] { send(text); });
    }
}

Response Emulator::Impl::Decide(std::span<const std::uint8_t> bytes, const Origin& origin) {
    std::lock_guard lock(m_mutex);
    if (m_booting || !m_device)
        return Response{};
    return m_device->Handle(bytes, origin);
}

void Emulator::Impl::Act(const Response& response, SendText send) {
    if (response.reply)
        Reply(*response.reply, response.requestName, std::move(send));
    if (response.connect)
        ConnectOut();
    if (response.reboot)
        ScheduleReboot();
    NotifyChange();
}

TcpShape Emulator::Impl::Shape() const {
    std::lock_guard lock(m_mutex);
    return TcpShape{m_knobs.tcpSplitSize, m_knobs.tcpSplitGap, m_knobs.tcpJoinCount,
                    m_knobs.tcpJoinWindow};
}

void Emulator::Impl::ScheduleReboot() {
    // Deaf from now on, so nothing that arrives meanwhile is answered by the old run; the
    // restart itself comes later, never inside the handler of the connection that asked for
    // it, which closes.
    {
        std::lock_guard lock(m_mutex);
        m_booting = true;
    }
    m_loop.After(std::chrono::milliseconds(0), [this] { RebootNow(); });
}

void Emulator::Impl::RebootNow() {
    std::chrono::milliseconds bootTime{0};
    {
        std::lock_guard lock(m_mutex);
        if (!m_device)
            return;
        m_device->Restart();
        bootTime = m_knobs.rebootTime;
        m_booting = bootTime.count() > 0;
    }
    CloseDataSide();
    CloseTelnet();
    m_serialDecoder.Reset();
    if (m_loaderCallTimer)
        m_loop.Cancel(*m_loaderCallTimer);
    m_loaderCallTimer.reset();
    NotifyChange();
    if (bootTime.count() > 0)
        m_loop.After(bootTime, [this] { FinishBoot(); });
    else
        FinishBoot();
}

void Emulator::Impl::FinishBoot() {
    std::string ipText;
    {
        std::lock_guard lock(m_mutex);
        ipText = m_device->GetSettings().Get(setting::kIp).value_or("");
    }
    std::optional<Ipv4> address = ParseIpv4(ipText);
    if (address && *address != m_address) {
        std::string error;
        if (OpenCommandPort(*address, error)) {
            m_address = *address;
        } else {
            Report("keeping " + FormatIpv4(m_address) + ": " + error);
            std::lock_guard lock(m_mutex);
            m_device->GetSettings().Set(setting::kIp, FormatIpv4(m_address));
        }
    }
    std::string error;
    if (!OpenDataSide(error))
        Report(error);
    if (m_config.telnetPort && !OpenTelnet(error))
        Report(error);
    if (m_config.converter) {
        LoadConverterSettings();
        RegisterWithEdns();
    }
    {
        std::lock_guard lock(m_mutex);
        m_booting = false;
        m_device->Booted();
    }
    NotifyChange();
}

void Emulator::Impl::SendPinReport(const std::string& report,
                                   const std::optional<Endpoint>& target) {
    {
        std::lock_guard lock(m_mutex);
        if (m_knobs.mute)
            return;
    }
    // With in-band commands on, reports travel inside the data connection when there is one.
    if (m_dataInband && ((m_dataLink && m_dataLink->Connected()) || (!m_dataTcp && m_udpPeer))) {
        SendToDataPeer(InbandFrame(report));
        return;
    }
    if (target)
        SendCommandDatagram(*target, report);
}

void Emulator::Impl::ChangeDevice(const std::function<void(Device&)>& change) {
    {
        std::lock_guard lock(m_mutex);
        if (m_device)
            change(*m_device);
    }
    NotifyChange();
}

State Emulator::Impl::Snapshot() const {
    State state;
    std::lock_guard lock(m_mutex);
    if (m_device)
        m_device->FillState(state);
    state.telnetPort = m_publishedTelnetPort;
    return state;
}

std::optional<std::string> Emulator::Impl::Setting(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    return m_device ? m_device->GetSettings().Get(name) : std::nullopt;
}

std::map<std::string, std::string> Emulator::Impl::Settings() const {
    std::lock_guard lock(m_mutex);
    return m_device ? m_device->GetSettings().All() : std::map<std::string, std::string>{};
}

bool Emulator::Impl::SetSetting(const std::string& name, const std::string& value) {
    bool stored = false;
    ChangeDevice([&](Device& device) {
        stored = device.GetSettings().Set(name, value) == SettingResult::Stored;
    });
    return stored;
}

std::string Emulator::Impl::SerialDevicePath() const {
    std::lock_guard lock(m_mutex);
    return m_publishedSerialPath;
}

Knobs Emulator::Impl::GetKnobs() const {
    std::lock_guard lock(m_mutex);
    return m_knobs;
}

void Emulator::Impl::SetKnobs(const Knobs& knobs) {
    {
        std::lock_guard lock(m_mutex);
        m_knobs = knobs;
        if (m_device) {
            m_device->SetUpgradeOutcome(knobs.upgradeSetsErrorMode, knobs.upgradeFirmware);
            m_device->SetStatusReply(knobs.statusReply);
        }
    }
    NotifyChange();
}

bool Emulator::Impl::SendData(const std::vector<std::uint8_t>& bytes) {
    bool sent = false;
    bool ran = m_loop.Run([&] {
        if (m_started)
            sent = SendToDataPeer(m_dataInband ? EscapeData(bytes) : bytes);
    });
    return ran && sent;
}

void Emulator::Impl::SetPin(int pin, int level) {
    m_loop.Run([&] {
        std::optional<std::string> report;
        std::optional<Endpoint> target;
        {
            std::lock_guard lock(m_mutex);
            if (!m_device)
                return;
            report = m_device->SetPin(pin, level);
            target = m_device->PinReportTarget();
        }
        NotifyChange();
        if (report && m_started)
            SendPinReport(*report, target);
        if (m_config.converter && m_started)
            ConverterPinsChanged();
    });
}

void Emulator::Impl::SerialInput(const std::vector<std::uint8_t>& bytes) {
    m_loop.Run([&] {
        if (m_started && m_config.converter)
            ConverterSerialData(bytes);
    });
}

void Emulator::Impl::PressSetupButton() {
    m_loop.Run([&] {
        ChangeDevice([](Device& device) { device.EnterProgrammingMode(); });
        if (m_started)
            m_serialDecoder.Reset();
    });
}

void Emulator::Impl::PowerUpWithSetupButton() {
    m_loop.Run([&] {
        {
            std::lock_guard lock(m_mutex);
            if (!m_device)
                return;
            m_device->Restart();
            m_device->EnterSerialLoader();
        }
        if (!m_started)
            return;
        CloseDataSide();
        CloseTelnet();
        FinishBoot();
        m_xmodem.Reset();
        m_loaderDone = false;
        StartLoaderCalls();
    });
}

void Emulator::Impl::Reboot() {
    m_loop.Run([&] {
        if (m_started)
            RebootNow();
    });
}

Emulator::Emulator(Config config) : m_impl(std::make_unique<Impl>(std::move(config))) {}

Emulator::~Emulator() {
    m_impl->Stop();
}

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
