// The converter's behaviours on the emulator's channels: serial data cut into packets for the
// network, broadcast UDP, accepting connections only from the destination, the data login and
// the pass-through text of a new connection, the connection time-out, connecting while DSR is
// active, the soft entry and the EDNS registration. All on the loop thread.

#include "tools/dsemu/emulator_impl.h"

namespace dsemu {

namespace {

// Converter settings as the loop reads them at a (re)start.
struct ConverterView {
    SerialPacketiser::Rules rules;
    std::string password;
    bool dataLogin = false;
    int softEntry = 0;
    long idleMinutes = 0;
};

} // namespace

void Emulator::Impl::LoadConverterSettings() {
    ConverterView view;
    std::chrono::milliseconds minute{60000};
    {
        std::lock_guard lock(m_mutex);
        const dsemu::Settings& settings = m_device->GetSettings();
        auto number = [&](const char* name, long fallback) {
            return settings.Number(name, fallback);
        };
        view.rules.maxLength = static_cast<std::size_t>(number(converter::kMaxPacketLength, 255));
        view.rules.gap = number(converter::kInterCharDelay, 1) * converter::kDelayUnit;
        view.rules.startOnAny = number(converter::kStartOnAny, 1) == 1;
        view.rules.useStartChar = number(converter::kUseStartChar, 0) == 1;
        view.rules.startChar = static_cast<std::uint8_t>(number(converter::kStartChar, 0));
        view.rules.useStopChar = number(converter::kUseStopChar, 0) == 1;
        view.rules.stopChar = static_cast<std::uint8_t>(number(converter::kStopChar, 0));
        view.rules.postCount = static_cast<std::size_t>(number(converter::kPostCharCount, 0));
        view.password = settings.Get(setting::kPassword).value_or("");
        view.dataLogin = number(converter::kDataLogin, 0) == 1;
        view.softEntry = static_cast<int>(number(converter::kSoftEntry, 0));
        view.idleMinutes = number(converter::kConnectionTimeout, 0);
        minute = m_knobs.converterMinute;
    }
    m_packetiser.SetRules(view.rules);
    m_softEntry.SetType(view.softEntry);
    m_dataLogin.Start(view.dataLogin ? view.password : std::string());
    m_idleLimit = view.idleMinutes * minute;
    ConverterPinsChanged();
}

void Emulator::Impl::StopConverter() {
    if (m_packetTimer)
        m_loop.Cancel(*m_packetTimer);
    m_packetTimer.reset();
    if (m_idleTimer)
        m_loop.Cancel(*m_idleTimer);
    m_idleTimer.reset();
    m_packetiser.Reset();
}

void Emulator::Impl::ConverterSerialData(const std::vector<std::uint8_t>& bytes) {
    if (m_softEntry.Feed(bytes)) {
        ChangeDevice([](Device& device) { device.EnterProgrammingMode(); });
        m_serialDecoder.Reset();
    }
    for (std::vector<std::uint8_t>& packet : m_packetiser.Feed(bytes))
        SendSerialPacket(std::move(packet));
    if (m_packetTimer)
        m_loop.Cancel(*m_packetTimer);
    m_packetTimer.reset();
    std::chrono::milliseconds gap = m_packetiser.GetRules().gap;
    if (m_packetiser.Open() && gap.count() > 0)
        m_packetTimer = m_loop.After(gap, [this] {
            m_packetTimer.reset();
            SendSerialPacket(m_packetiser.Flush());
        });
}

void Emulator::Impl::SendSerialPacket(std::vector<std::uint8_t> packet) {
    if (packet.empty())
        return;
    // Nothing goes to a peer that has not made its data login.
    if (m_dataTcp && m_dataLink && !m_dataLogin.IsOpen())
        return;
    TouchIdle();
    SendToDataPeer(m_dataInband ? EscapeData(packet) : std::move(packet));
}

bool Emulator::Impl::BroadcastSerialData(const std::vector<std::uint8_t>& bytes) {
    long port = 0;
    bool broadcast = false;
    {
        std::lock_guard lock(m_mutex);
        broadcast = m_device->GetSettings().Number(converter::kBroadcastUdp, 1) == 1;
        port = m_device->GetSettings().Number(setting::kPort, converter::kDataPort);
    }
    if (!broadcast || !m_dataUdp.Valid())
        return false;
    bool sent = false;
    // In loopback mode the configured loopback addresses stand for the broadcast address.
    for (const std::string& target : m_config.broadcastTargets)
        if (std::optional<Ipv4> address = ParseIpv4(target))
            sent = SendDataDatagram(Endpoint{*address, static_cast<std::uint16_t>(port)}, bytes) ||
                   sent;
    return sent;
}

bool Emulator::Impl::AcceptsPeer(const Endpoint& peer) {
    std::lock_guard lock(m_mutex);
    const dsemu::Settings& settings = m_device->GetSettings();
    if (settings.Number(converter::kAcceptFrom, 0) != 1)
        return true;
    std::optional<Ipv4> only = ParseIpv4(settings.Get(setting::kDestination).value_or(""));
    return only && *only == peer.address;
}

void Emulator::Impl::ConverterLinkStarted(std::uint64_t linkId) {
    std::string password;
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        const dsemu::Settings& settings = m_device->GetSettings();
        if (settings.Number(converter::kDataLogin, 0) == 1)
            password = settings.Get(setting::kPassword).value_or("");
        text = settings.Get(converter::kPassThroughText).value_or("");
    }
    m_dataLogin.Start(password);
    m_packetiser.Reset();
    if (!text.empty() && m_pty.MasterDescriptor() >= 0) {
        text += "\r\n";
        WriteSerial(std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    if (linkId == m_dataLinkId)
        TouchIdle();
}

bool Emulator::Impl::ConverterNetworkData(std::vector<std::uint8_t>& data) {
    if (m_dataTcp && m_dataLink) {
        std::vector<std::uint8_t> passed;
        DataLogin::Outcome outcome = m_dataLogin.Feed(data, passed);
        if (outcome == DataLogin::Outcome::Refused) {
            Report("data login refused");
            // The link is inside its own callback: it closes once that has returned.
            std::uint64_t id = m_dataLinkId;
            m_loop.Post([this, id] {
                if (id != m_dataLinkId)
                    return;
                m_dataLink.reset();
                m_dataLinkId = 0;
                SetDataConnection('*', std::nullopt);
            });
            return false;
        }
        data = std::move(passed);
    }
    TouchIdle();
    return true;
}

void Emulator::Impl::TouchIdle() {
    if (m_idleTimer)
        m_loop.Cancel(*m_idleTimer);
    m_idleTimer.reset();
    if (m_idleLimit.count() <= 0 || !m_dataLink)
        return;
    std::uint64_t id = m_dataLinkId;
    m_idleTimer = m_loop.After(m_idleLimit, [this, id] {
        m_idleTimer.reset();
        if (id != m_dataLinkId || !m_dataLink)
            return;
        Report("connection time-out: closing the data connection");
        m_dataLink.reset();
        m_dataLinkId = 0;
        SetDataConnection('*', std::nullopt);
        ArmReconnect();
    });
}

void Emulator::Impl::RegisterWithEdns() {
    std::optional<Endpoint> server;
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        const dsemu::Settings& settings = m_device->GetSettings();
        long port = settings.Number(converter::kEdnsServer, 0);
        std::optional<Ipv4> address = ParseIpv4(settings.Get(setting::kDestination).value_or(""));
        if (port == 0 || !address || *address == 0)
            return;
        server = Endpoint{*address, static_cast<std::uint16_t>(port)};
        State state;
        m_device->FillState(state);
        text = "R" + state.mac + "/" + state.ip + "/" +
               settings.Get(setting::kDeviceName).value_or("");
    }
    SendCommandDatagram(*server, text);
}

void Emulator::Impl::ConverterPinsChanged() {
    // Connection mode 3: connected while DSR (pin 2) is active.
    if (!m_dataTcp || m_connectMode != 3)
        return;
    bool dsrActive = false;
    {
        std::lock_guard lock(m_mutex);
        State state;
        m_device->FillState(state);
        dsrActive = state.pins.size() > 2 && state.pins[2] == 0;
    }
    if (dsrActive && !m_dataLink) {
        ConnectOut();
    } else if (!dsrActive && m_dataLink) {
        m_dataLink.reset();
        m_dataLinkId = 0;
        SetDataConnection('*', std::nullopt);
    }
}

} // namespace dsemu
