// The command processor of the device: dispatch, login, selection, settings and status.

#include "tools/dsemu/device.h"

#include "tools/dsemu/converter.h"

#include <algorithm>

namespace dsemu {

namespace {

// Senders remembered for "W"; past this the table starts afresh.
constexpr std::size_t kMaxSelections = 64;
// The newest eight distinct secrets are kept for masking; the oldest goes first.
constexpr std::size_t kSecretsKept = 8;
// Status character 3 of a device whose address came from a DHCP server.
constexpr char kDhcpLeased = 'D';

bool IsNetwork(Channel channel) {
    return channel != Channel::Serial;
}

// Commands a network sender may give without logging in.
bool NeedsLogin(RequestKind kind) {
    // Returns false for the kinds that need no login and true for every other kind.
    switch (kind) {
    case RequestKind::Status:
    case RequestKind::Select:
    case RequestKind::Login:
    case RequestKind::Logout:
    case RequestKind::ChangeIp: // carries its own password
    case RequestKind::OnFly:
    case RequestKind::Unknown:
    case RequestKind::Empty:
        return false;
    default:
        return true;
    }
}

// What the firmware loader understands; anything else fails there.
bool LoaderUnderstands(RequestKind kind) {
    // Only these kinds are handled while in the loader; Dispatch answers "F" to all others.
    switch (kind) {
    case RequestKind::Status:
    case RequestKind::Select:
    case RequestKind::Login:
    case RequestKind::Logout:
    case RequestKind::Reboot:
    case RequestKind::Version:
    case RequestKind::Identification:
    case RequestKind::FirmwareBlock:
    case RequestKind::LoaderReset:
    case RequestKind::Commit:
    case RequestKind::SwitchToLoader: // a new loader image, as from the running firmware
    case RequestKind::ChangeIp:
        return true;
    default:
        return false;
    }
}

} // namespace

Device::Device(DeviceSetup setup)
    : m_mac(setup.mac), m_firmware(std::move(setup.firmware)),
      m_identification(std::move(setup.identification)), m_scope(setup.scope),
      m_settings(setup.scope, std::move(setup.settings)), m_converter(setup.converter) {
    // All pins start at 0, and the serial line settings are loaded from the stored settings.
    m_pins.fill(0);
    LoadLineFromSettings();
}

Response Device::Handle(std::span<const std::uint8_t> bytes, const Origin& origin) {
    // Requests over kMaxRequestSize get no reply at all.
    if (bytes.size() > kMaxRequestSize)
        return Response{};
    Request request = ParseRequest(bytes);
    if (request.kind == RequestKind::Empty)
        return Response{};
    // A password is noted before the selection check, so it is masked in the log even when the
    // request itself is silenced.
    if (request.kind == RequestKind::Login || request.kind == RequestKind::ChangeIp)
        NoteSecret(request.password);
    else if (request.kind == RequestKind::SetSetting && request.name == setting::kPassword)
        NoteSecret(request.value);
    if (SilencedBySelection(request, origin))
        return Response{};
    Response response = Dispatch(request, origin);
    // Firmware before V3 knows no sequences: it answers without the suffix.
    if (response.reply && request.sequence && !OldFirmware())
        *response.reply += "|" + *request.sequence;
    response.requestName = request.name;
    return response;
}

// The checks run in this order: the loader refuses kinds it does not know with "F"; a network
// request that needs a login, or a login or IP change, gets "R" while a serial session is active;
// an unauthorized request gets "D"; old firmware refuses the V3 commands with "F". Only then does
// the kind choose a handler.
Response Device::Dispatch(const Request& request, const Origin& origin) {
    if (InLoader() && !LoaderUnderstands(request.kind))
        return Response{"F"};
    bool network = IsNetwork(origin.channel);
    // The loader needs no login for anything.
    bool needsLogin = NeedsLoginHere(request.kind) && !InLoader();
    if (network && SerialSessionActive() &&
        (needsLogin || request.kind == RequestKind::Login || request.kind == RequestKind::ChangeIp))
        return Response{"R"};
    if (needsLogin && !Authorized(origin))
        return Response{"D"};
    // Commands that came with V3: older firmware takes them for unknown ones.
    if (OldFirmware() &&
        (request.kind == RequestKind::Logout || request.kind == RequestKind::Buzz ||
         request.kind == RequestKind::RoutingStatus))
        return Response{"F"};

    switch (request.kind) {
    case RequestKind::Status:
        // A set status reply replaces the whole status, and "A" is put in front of it.
        if (m_statusReply)
            return Response{"A" + *m_statusReply};
        return Response{FormatStatusReply(MakeStatus())};
    case RequestKind::Select:
        return HandleSelect(request, origin);
    case RequestKind::Login:
        return HandleLogin(request, origin);
    case RequestKind::Logout:
        m_session = Session{};
        return Response{"A"};
    case RequestKind::Reboot:
        // No reply, just a reboot.
        return Response{std::nullopt, true};
    case RequestKind::Initialize:
        // Over the network the IP address stays, so the device can still be found.
        m_settings.RestoreDefaults(network);
        m_errorMode = false;
        ++m_initializations;
        return Response{"A"};
    case RequestKind::Version:
        return Response{"A" + m_firmware};
    case RequestKind::Identification:
        return Response{"A" + m_identification};
    case RequestKind::Buzz:
        ++m_buzzes;
        if (m_converter)
            ++m_ledBlinks;
        return Response{"A"};
    case RequestKind::Connect: {
        // Only a converter that connects on command does.
        if (!m_converter || m_settings.Number(setting::kConnect, 0) != 2)
            return Response{"F"};
        Response connect{"A"};
        connect.connect = true;
        return connect;
    }
    case RequestKind::ChangeIp:
        return HandleChangeIp(request);
    case RequestKind::RoutingStatus:
        return Response{FormatRoutingReply(MakeRouting())};
    case RequestKind::GetSetting:
        return HandleGet(request);
    case RequestKind::SetSetting:
        return HandleSet(request);
    case RequestKind::OnFly:
        return HandleOnFly(request, origin);
    case RequestKind::FirmwareBlock:
    case RequestKind::LoaderReset:
    case RequestKind::Commit:
    case RequestKind::SwitchToLoader:
        return HandleFirmware(request);
    case RequestKind::Empty:
        return Response{};
    case RequestKind::Unknown:
        break;
    }
    return Response{"F"};
}

// With no password set, any password is accepted. Serial gets "A" without a network session. A
// network session is tied to the sender's address and marked 'T' for TCP channels, 'U' otherwise.
Response Device::HandleLogin(const Request& request, const Origin& origin) {
    if (!Password().empty() && request.password != Password())
        return Response{"D"};
    if (origin.channel == Channel::Serial)
        return Response{"A"};
    bool overTcp = origin.channel == Channel::DataTcp || origin.channel == Channel::Telnet;
    m_session = Session{true, origin.sender.address, overTcp ? 'T' : 'U'};
    return Response{"A"};
}

Response Device::HandleSelect(const Request& request, const Origin& origin) {
    // "W" goes to every device server by broadcast; only the one with the MAC answers.
    if (OldFirmware() || !request.mac)
        return Response{};
    // At 64 senders the whole table is emptied, not only the oldest entry.
    if (m_selections.size() >= kMaxSelections)
        m_selections.clear();
    bool selected = *request.mac == m_mac;
    // A sender whose "W" named another MAC is stored as unselected. It gets no reply, and its
    // later commands on the command channel are silenced until it selects this device.
    m_selections[{origin.sender.address, origin.sender.port}] = selected;
    return selected ? Response{"A"} : Response{};
}

Response Device::HandleChangeIp(const Request& request) {
    // Addressed by MAC through a broadcast: another device's request is none of ours.
    if (!request.mac || *request.mac != m_mac)
        return Response{};
    if (!Password().empty() && request.password != Password())
        return Response{"D"};
    // Only when the IP setting is stored does the device answer "A" and ask for a reboot. A
    // refused value gets "C".
    if (m_settings.Set(setting::kIp, request.address) != SettingResult::Stored)
        return Response{"C"};
    return Response{"A", true};
}

Response Device::HandleGet(const Request& request) {
    if (!request.wellFormed)
        return Response{"C"};
    std::optional<std::string> value = m_settings.Get(request.name);
    if (!value)
        return Response{"C"};
    return Response{"A" + *value};
}

Response Device::HandleSet(const Request& request) {
    if (!request.wellFormed)
        return Response{"C"};
    return Response{m_settings.Set(request.name, request.value) == SettingResult::Stored ? "A"
                                                                                         : "C"};
}

bool Device::NeedsLoginHere(RequestKind kind) const {
    // A converter may guard its on-the-fly commands with its password.
    if (kind == RequestKind::OnFly)
        return m_converter && m_settings.Number(converter::kFlyPassword, 0) == 1;
    return NeedsLogin(kind);
}

bool Device::InLoader() const {
    return m_networkLoader || m_serialMode == SerialMode::Loader;
}

const std::string& Device::Password() const {
    static const std::string kNone;
    // An absent password setting yields a static empty string, so the reference stays valid.
    auto found = m_settings.All().find(setting::kPassword);
    return found == m_settings.All().end() ? kNone : found->second;
}

bool Device::Authorized(const Origin& origin) const {
    // On serial, only an active serial session authorizes.
    if (origin.channel == Channel::Serial)
        return SerialSessionActive();
    if (Password().empty())
        return true;
    // Only the address is compared, so any port of the logged-in host may send commands.
    return m_session.active && m_session.address == origin.sender.address;
}

bool Device::SilencedBySelection(const Request& request, const Origin& origin) const {
    // Selection silences only the command channel. Status, select and IP change always pass, and a
    // sender with no entry is never silenced.
    if (origin.channel != Channel::Command || request.kind == RequestKind::Status ||
        request.kind == RequestKind::Select || request.kind == RequestKind::ChangeIp)
        return false;
    auto found = m_selections.find({origin.sender.address, origin.sender.port});
    return found != m_selections.end() && !found->second;
}

bool Device::OldFirmware() const {
    return GenerationOf(m_firmware) == FirmwareGeneration::Old;
}

std::array<char, 8> Device::StatusFlags() const {
    char session = '*';
    if (m_serialMode == SerialMode::Programming)
        session = 'S';
    else if (m_session.active)
        session = m_session.kind;
    // Positions: 0 loader or normal, 1 session, 2 error mode, 3 DHCP or manual, 4 data connection,
    // 5 '/', 6 and 7 '*'. In flag 1, programming mode wins over a network session.
    std::array<char, 8> flags{InLoader() ? 'L' : 'N',
                              session,
                              m_errorMode ? 'E' : '*',
                              m_dhcp ? kDhcpLeased : 'M',
                              m_dataConnection,
                              '/',
                              '*',
                              '*'};
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (m_statusOverrides[i])
            flags[i] = *m_statusOverrides[i];
    }
    return flags;
}

void Device::SetStatusOverride(int position, std::optional<char> character) {
    // Position 5 always stays '/'. Positions outside 0–7 are ignored, and nullopt removes an
    // override.
    if (position < 0 || position >= 8 || position == 5)
        return;
    m_statusOverrides[static_cast<std::size_t>(position)] = character;
}

StatusInfo Device::MakeStatus() const {
    StatusInfo status;
    status.mac = m_mac;
    status.dataPort = m_dataPort;
    status.flags = StatusFlags();
    status.owner = m_settings.Get(setting::kOwner).value_or("");
    status.deviceName = m_settings.Get(setting::kDeviceName).value_or("");
    if (InLoader())
        status.form = StatusForm::UpgradeMode;
    else if (OldFirmware())
        status.form = StatusForm::OldFirmware;
    return status;
}

void Device::SetDataConnection(char state, const std::optional<Endpoint>& peer) {
    m_dataConnection = state;
    m_dataPeer = peer;
    // A converter in DTR mode 1 shows the connection on DTR (0 is the active level).
    if (m_converter && m_settings.Number(converter::kDtrMode, 0) == 1)
        m_pins[3] = state == 'C' || state == 'U' ? 0 : 1;
}

void Device::Restart() {
    // The sessions, the selections and the on-the-fly sender are forgotten, and the serial line
    // returns to data mode.
    m_session = Session{};
    m_selections.clear();
    m_serialMode = SerialMode::Data;
    m_lastOnFlySender.reset();
    // A finished upload becomes the firmware; one the loader refuses leaves it running.
    if (m_networkLoader && !m_upload.Empty() && CommitUpload(m_upload.Take(), true))
        m_networkLoader = false;
    LoadLineFromSettings();
    m_dataConnection = '*';
    m_dataPeer.reset();
}

void Device::EnterProgrammingMode() {
    // The serial session takes over; a network session ends.
    m_session = Session{};
    m_serialMode = SerialMode::Programming;
}

void Device::EnterSerialLoader() {
    m_session = Session{};
    m_serialMode = SerialMode::Loader;
}

void Device::NoteSecret(const std::string& secret) {
    // Empty and already-kept secrets are skipped.
    if (secret.empty() || std::find(m_secrets.begin(), m_secrets.end(), secret) != m_secrets.end())
        return;
    m_secrets.push_back(secret);
    while (m_secrets.size() > kSecretsKept)
        m_secrets.pop_front();
}

std::vector<std::string> Device::Secrets() const {
    std::vector<std::string> secrets(m_secrets.begin(), m_secrets.end());
    // The current password is added even if it is already among the noted secrets.
    if (!Password().empty())
        secrets.push_back(Password());
    return secrets;
}

void Device::FillState(State& state) const {
    state.ip = m_settings.Get(setting::kIp).value_or("");
    state.mac = FormatMac(m_mac);
    state.firmware = m_firmware;
    std::array<char, 8> flags = StatusFlags();
    state.statusFlags.assign(flags.begin(), flags.end());
    state.loggedIn = m_session.active;
    state.loaderMode = InLoader();
    state.errorMode = m_errorMode;
    state.serialMode = m_serialMode;
    state.pins.assign(m_pins.begin(), m_pins.end());
    state.baudIndex = m_line.baudIndex;
    state.parity = m_line.parity;
    state.dataBits = m_line.dataBits;
    state.flowControl = m_line.flow;
    state.notifyMask = m_line.notifyMask;
    state.dataPort = m_dataPort;
    state.dataPeer = m_dataPeer ? FormatEndpoint(*m_dataPeer) : std::string();
    state.reboots = m_reboots;
    state.buzzes = m_buzzes;
    state.ledBlinks = m_ledBlinks;
    state.initializations = m_initializations;
    state.firmwareImages.assign(m_images.begin(), m_images.end());
}

} // namespace dsemu
