// The converter on the data port, the serial side and the command port.

#include "tools/dsemu/converter_port.h"

#include "tools/dsemu/command_port.h"
#include "tools/dsemu/data_port.h"
#include "tools/dsemu/serial_port.h"

namespace dsemu {

namespace {

// Converter settings as the loop reads them at a (re)start.
struct ConverterView {
    // Packet rules, the login password, DL, the SE type and CT in minutes, copied so they can be
    // applied outside the lock.
    SerialPacketiser::Rules rules;
    std::string password;
    bool dataLogin = false;
    int softEntry = 0;
    long idleMinutes = 0;
};

} // namespace

void ConverterPort::LoadSettings() {
    ConverterView view;
    std::chrono::milliseconds minute{60000};
    // Settings are read under the lock and applied after it. Each fallback equals the factory
    // value in the converter's table.
    m_core.Locked([&](const SharedState& shared) {
        const dsemu::Settings& settings = shared.device->GetSettings();
        auto number = [&](const char* name, long fallback) {
            return settings.Number(name, fallback);
        };
        view.rules.maxLength = static_cast<std::size_t>(number(converter::kMaxPacketLength, 255));
        // CD counts 10 ms units: CD 5 gives a 50 ms gap, and CD 0 gives no gap flush.
        view.rules.gap = number(converter::kInterCharDelay, 1) * converter::kDelayUnit;
        view.rules.startOnAny = number(converter::kStartOnAny, 1) == 1;
        view.rules.useStartChar = number(converter::kUseStartChar, 0) == 1;
        // These casts rely on SC, EC and PC being limited to 0-255 when they are set.
        view.rules.startChar = static_cast<std::uint8_t>(number(converter::kStartChar, 0));
        view.rules.useStopChar = number(converter::kUseStopChar, 0) == 1;
        view.rules.stopChar = static_cast<std::uint8_t>(number(converter::kStopChar, 0));
        view.rules.postCount = static_cast<std::size_t>(number(converter::kPostCharCount, 0));
        view.password = settings.Get(setting::kPassword).value_or("");
        view.dataLogin = number(converter::kDataLogin, 0) == 1;
        view.softEntry = static_cast<int>(number(converter::kSoftEntry, 0));
        view.idleMinutes = number(converter::kConnectionTimeout, 0);
        // The minute's length comes from the shared knobs. The idle limit is CT times that minute,
        // so CT 2 with a 60000 ms minute gives 120000 ms, and CT 0 gives no time-out.
        minute = shared.knobs.converterMinute;
    });
    m_packetiser.SetRules(view.rules);
    m_softEntry.SetType(view.softEntry);
    // The login password applies only when DL is 1; otherwise the login opens at once.
    m_dataLogin.Start(view.dataLogin ? view.password : std::string());
    m_idleLimit = view.idleMinutes * minute;
    // Connection mode 3 is checked again under the new settings.
    PinsChanged();
}

// Both timers are cancelled and any open packet is dropped.
void ConverterPort::Stop() {
    if (m_packetTimer)
        m_core.Loop().Cancel(*m_packetTimer);
    m_packetTimer.reset();
    if (m_idleTimer)
        m_core.Loop().Cancel(*m_idleTimer);
    m_idleTimer.reset();
    m_packetiser.Reset();
}

void ConverterPort::SerialData(const std::vector<std::uint8_t>& bytes) {
    // The soft entry sees the same bytes as the packetiser, and those bytes are still packetised
    // after a successful entry.
    if (m_softEntry.Feed(bytes)) {
        m_core.ChangeDevice([](Device& device) { device.EnterProgrammingMode(); });
        m_serial.ResetDecoder();
    }
    for (std::vector<std::uint8_t>& packet : m_packetiser.Feed(bytes))
        SendSerialPacket(std::move(packet));
    // The gap timer is cancelled and re-armed on every call, so the gap counts from the last bytes
    // received. A packet left open after these bytes is flushed only if no further bytes arrive
    // within the gap.
    if (m_packetTimer)
        m_core.Loop().Cancel(*m_packetTimer);
    m_packetTimer.reset();
    std::chrono::milliseconds gap = m_packetiser.GetRules().gap;
    if (m_packetiser.Open() && gap.count() > 0)
        m_packetTimer = m_core.Loop().After(gap, [this] {
            m_packetTimer.reset();
            SendSerialPacket(m_packetiser.Flush());
        });
}

void ConverterPort::SendSerialPacket(std::vector<std::uint8_t> packet) {
    // An empty Flush result is not sent.
    if (packet.empty())
        return;
    // Nothing goes to a peer that has not made its data login.
    if (m_data.Tcp() && m_data.HasLink() && !m_dataLogin.IsOpen())
        return;
    // Serial data going out counts as activity for the connection time-out.
    TouchIdle();
    m_data.SendSerialData(std::move(packet));
}

// This returns false when BU is 0 or UDP is not open. The datagram goes to PN, which defaults to
// 3000.
bool ConverterPort::BroadcastSerialData(const std::vector<std::uint8_t>& bytes) {
    long port = 0;
    bool broadcast = false;
    m_core.Locked([&](const SharedState& shared) {
        broadcast = shared.device->GetSettings().Number(converter::kBroadcastUdp, 1) == 1;
        port = shared.device->GetSettings().Number(setting::kPort, converter::kDataPort);
    });
    if (!broadcast || !m_data.UdpOpen())
        return false;
    bool sent = false;
    // In loopback mode the configured loopback addresses stand for the broadcast address.
    for (const std::string& target : m_core.GetConfig().broadcastTargets)
        if (std::optional<Ipv4> address = ParseIpv4(target))
            sent =
                m_data.SendDatagram(Endpoint{*address, static_cast<std::uint16_t>(port)}, bytes) ||
                sent;
    return sent;
}

// With AC = 1, only a peer whose address equals DI is accepted, and a DI that does not parse
// refuses every peer.
bool ConverterPort::AcceptsPeer(const Endpoint& peer) {
    return m_core.Locked([&](const SharedState& shared) {
        const dsemu::Settings& settings = shared.device->GetSettings();
        if (settings.Number(converter::kAcceptFrom, 0) != 1)
            return true;
        std::optional<Ipv4> only = ParseIpv4(settings.Get(setting::kDestination).value_or(""));
        return only && *only == peer.address;
    });
}

// Each new link restarts the data login and drops any partly built packet. PT is written to the
// serial line with CR LF only when PT is set and the serial side is open.
void ConverterPort::LinkStarted(std::uint64_t linkId) {
    std::string password;
    std::string text;
    m_core.Locked([&](const SharedState& shared) {
        const dsemu::Settings& settings = shared.device->GetSettings();
        if (settings.Number(converter::kDataLogin, 0) == 1)
            password = settings.Get(setting::kPassword).value_or("");
        text = settings.Get(converter::kPassThroughText).value_or("");
    });
    m_dataLogin.Start(password);
    m_packetiser.Reset();
    if (!text.empty() && m_serial.IsOpen()) {
        text += "\r\n";
        m_serial.Write(std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // The idle timer starts only if this link is still the current one.
    if (linkId == m_data.LinkId())
        TouchIdle();
}

bool ConverterPort::NetworkData(std::vector<std::uint8_t>& data) {
    // The data login applies only to a TCP link. UDP data and data with no link pass straight
    // through.
    if (m_data.Tcp() && m_data.HasLink()) {
        std::vector<std::uint8_t> passed;
        DataLogin::Outcome outcome = m_dataLogin.Feed(data, passed);
        if (outcome == DataLogin::Outcome::Refused) {
            m_core.Report("data login refused");
            // The link is inside its own callback: it closes once that has returned.
            std::uint64_t id = m_data.LinkId();
            // The posted drop checks the link id, so a link that replaced the refused one in the
            // meantime is not dropped.
            m_core.Loop().Post([this, id] {
                if (id == m_data.LinkId())
                    m_data.DropLink();
            });
            return false;
        }
        // Only the bytes after the login pass on, so the password and its CR never reach the
        // serial side.
        data = std::move(passed);
    }
    TouchIdle();
    return true;
}

void ConverterPort::TouchIdle() {
    if (m_idleTimer)
        m_core.Loop().Cancel(*m_idleTimer);
    m_idleTimer.reset();
    // No timer is set when the limit is 0 or there is no link.
    if (m_idleLimit.count() <= 0 || !m_data.HasLink())
        return;
    std::uint64_t id = m_data.LinkId();
    // The timer captures the link id, so it does nothing if the link has changed. Otherwise it
    // drops the link and arms a reconnect.
    m_idleTimer = m_core.Loop().After(m_idleLimit, [this, id] {
        m_idleTimer.reset();
        if (id != m_data.LinkId() || !m_data.HasLink())
            return;
        m_core.Report("connection time-out: closing the data connection");
        m_data.DropLink();
        m_data.ArmReconnect();
    });
}

void ConverterPort::RegisterWithEdns() {
    std::optional<Endpoint> server;
    std::string text;
    m_core.Locked([&](const SharedState& shared) {
        const dsemu::Settings& settings = shared.device->GetSettings();
        long port = settings.Number(converter::kEdnsServer, 0);
        std::optional<Ipv4> address = ParseIpv4(settings.Get(setting::kDestination).value_or(""));
        // ES = 0, or a DI that is missing, unparsable or 0, sends no registration.
        if (port == 0 || !address || *address == 0)
            return;
        server = Endpoint{*address, static_cast<std::uint16_t>(port)};
        State state;
        shared.device->FillState(state);
        // The registration reads "R" + MAC + "/" + IP + "/" + device name.
        text = "R" + state.mac + "/" + state.ip + "/" +
               settings.Get(setting::kDeviceName).value_or("");
    });
    if (server)
        m_command.Send(*server, text);
}

void ConverterPort::PinsChanged() {
    // Connection mode 3: connected while DSR (pin 2) is active.
    if (!m_data.Tcp() || m_data.ConnectMode() != 3)
        return;
    bool dsrActive = m_core.Locked([](const SharedState& shared) {
        State state;
        shared.device->FillState(state);
        // DSR is pin index 2 and counts as active at 0. With fewer than three pins it counts as
        // inactive, so any link is dropped.
        return state.pins.size() > 2 && state.pins[2] == 0;
    });
    if (dsrActive && !m_data.HasLink())
        m_data.ConnectOut();
    else if (!dsrActive && m_data.HasLink())
        m_data.DropLink();
}

} // namespace dsemu
