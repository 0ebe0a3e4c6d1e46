/*
 * Shared helpers for the exchange tests: they turn emulator frames into text, name and fill
 * numbered settings, and run a UDP relay and a scripted device server, each on an address of its
 * own. The relay and the scripted peer each poll a non-blocking socket in 20 ms slices on their
 * own thread until their destructor sets m_stop and joins, so they must be destroyed before
 * anything they use. ExchangeTest speeds up the machine's clock, starts and ends the sockets layer
 * around each test, starts emulators that the machine's broadcasts reach, and answers the exchange
 * dialog's pages through the scripted user.
 */
#include "tests/exchange/exchange_fixture.h"

#include "applet/common/link_text.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_tuning.h"
#include "platform/machine/machine.h"
#include "platform/ui/async_socket.h"
#include "platform/ui/window.h"
#include "platform/win32/winsock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <poll.h>
#include <unistd.h>

namespace exchange_test {

// The address starts at 0, and the result is whatever ParseAddress stores there.
DWORD HostOrder(const std::string& ip) {
    std::uint32_t address = 0;
    vsp::net::ParseAddress(ip, &address);
    return address;
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The frames are joined without separators, so their boundaries are lost.
std::string Received(const dsemu::Emulator& emulator, dsemu::Channel channel) {
    std::string bytes;
    for (const dsemu::Frame& frame : emulator.Frames(channel, dsemu::Direction::Received))
        bytes += Text(frame.bytes);
    return bytes;
}

std::vector<std::string> Requests(const dsemu::Emulator& emulator) {
    std::vector<std::string> texts;
    for (const dsemu::Frame& frame :
         emulator.Frames(dsemu::Channel::Command, dsemu::Direction::Received))
        texts.push_back(Text(frame.bytes));
    return texts;
}

int CountStartingWith(const std::vector<std::string>& texts, const std::string& prefix) {
    // rfind with position 0 only matches at the start, which makes this a prefix test; an empty
    // prefix counts every text.
    return static_cast<int>(std::count_if(
        texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
}

std::string NumberName(int index) {
    // Two characters, as the device server's names are, and none of its own.
    return std::string(1, "ZQTU"[index / 10 % 4]) + static_cast<char>('0' + index % 10);
}

namespace {

// The next datagram on a socket within 20 ms, with its sender; none when nothing came.
std::optional<std::pair<std::string, vsp::net::Endpoint>> NextDatagram(vsp::net::Socket& socket) {
    pollfd readable{socket.Fd(), POLLIN, 0};
    // A timeout and a poll error both count as nothing received.
    if (::poll(&readable, 1, 20) <= 0)
        return std::nullopt;
    char buffer[512];
    vsp::net::Endpoint source;
    long length = socket.ReceiveFrom(buffer, sizeof buffer, &source, nullptr);
    if (length < 0)
        return std::nullopt;
    return std::pair{std::string(buffer, static_cast<std::size_t>(length)), source};
}

} // namespace

// Each value is loaded or stored under its own NumberName, in index order.
void CNumbersJob::Exchange(CConfigExchange* exchange) {
    for (std::size_t index = 0; index < m_values.size(); ++index)
        CFX_Int(exchange, NumberName(static_cast<int>(index)).c_str(), &m_values[index]);
}

// Index 0 maps "Z0" to "100", index 1 maps "Z1" to "101", and so on.
std::map<std::string, std::string> NumberSettings(int count) {
    std::map<std::string, std::string> settings;
    for (int index = 0; index < count; ++index)
        settings[NumberName(index)] = std::to_string(100 + index);
    return settings;
}

// The relay binds its own address on the command port, so an exchange sees a device server there,
// and m_emulator is where it sends requests.
ShufflingRelay::ShufflingRelay(const std::string& emulatorIp, std::size_t group)
    : m_ip(NextTestIp()), m_emulator{HostOrder(emulatorIp), dsemu::kCommandPort}, m_group(group) {
    int error = 0;
    m_socket = vsp::net::Socket::Open(vsp::net::Kind::Udp, vsp::net::Blocking::No, &error);
    vsp::net::Policy policy;
    EXPECT_EQ(m_socket.Bind(policy, {HostOrder(m_ip), dsemu::kCommandPort}), 0);
    // The thread starts only after the socket is bound, because Run uses it straight away.
    m_thread = std::thread([this] { Run(); });
}

ShufflingRelay::~ShufflingRelay() {
    // Run checks the flag after each 20 ms poll, so the join waits for at most about one poll.
    m_stop = true;
    m_thread.join();
}

// client is the latest sender that is not the emulator, and every reply goes back to it.
// outstanding counts forwarded requests minus released replies.
void ShufflingRelay::Run() {
    vsp::net::Policy policy;
    vsp::net::Endpoint client;
    std::vector<std::string> held;
    int outstanding = 0;
    auto release = [&] {
        // The newest reply first.
        for (auto reply = held.rbegin(); reply != held.rend(); ++reply)
            m_socket.SendTo(policy, reply->data(), reply->size(), client);
        // Only a batch of two or more counts as shuffled: with a group of 3, replies 1, 2 and 3
        // leave as 3, 2, 1, adding 3 to m_shuffled and taking 3 from outstanding.
        if (held.size() > 1)
            m_shuffled += static_cast<int>(held.size());
        outstanding -= static_cast<int>(held.size());
        held.clear();
    };
    while (!m_stop.load()) {
        auto received = NextDatagram(m_socket);
        if (!received) {
            // The emulator has gone quiet: what is held leaves now.
            if (!held.empty())
                release();
            continue;
        }
        const auto& [datagram, source] = *received;
        // Anything from the emulator's command endpoint is treated as a reply, and anything else
        // as a request.
        if (source == m_emulator) {
            held.push_back(datagram);
            if (held.size() >= m_group)
                release();
            continue;
        }
        client = source;
        ++outstanding;
        // Only this thread writes m_mostOutstanding, so the separate load and store cannot lose an
        // update.
        m_mostOutstanding = std::max(m_mostOutstanding.load(), outstanding);
        m_socket.SendTo(policy, datagram.data(), datagram.size(), m_emulator);
    }
}

// Turns a single optional reply into a list of zero or one datagrams.
ScriptedPeer::ScriptedPeer(Answer answer, std::uint16_t replyPort)
    : ScriptedPeer(Answers([answer = std::move(answer)](const std::string& request) {
                       std::optional<std::string> reply = answer(request);
                       return reply ? std::vector<std::string>{*reply} : std::vector<std::string>{};
                   }),
                   replyPort) {}

ScriptedPeer::ScriptedPeer(Answers answers, std::uint16_t replyPort)
    : m_ip(NextTestIp()), m_answers(std::move(answers)) {
    vsp::net::Policy policy;
    m_socket = vsp::net::Socket::Open(vsp::net::Kind::Udp, vsp::net::Blocking::No, nullptr);
    EXPECT_EQ(m_socket.Bind(policy, {HostOrder(m_ip), dsemu::kCommandPort}), 0);
    // A second socket is opened only when replies must come from a port other than the command
    // port; kAnyOtherPort, which is 0, lets the system choose that port.
    if (replyPort != dsemu::kCommandPort) {
        m_replySocket =
            vsp::net::Socket::Open(vsp::net::Kind::Udp, vsp::net::Blocking::No, nullptr);
        EXPECT_EQ(m_replySocket.Bind(policy, {HostOrder(m_ip), replyPort}), 0);
    }
    m_thread = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    m_stop = true;
    m_thread.join();
}

std::vector<std::string> ScriptedPeer::Requests() const {
    // A copy is taken under the lock, because Run appends to the list on its own thread.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

void ScriptedPeer::Run() {
    vsp::net::Policy policy;
    while (!m_stop.load()) {
        auto received = NextDatagram(m_socket);
        if (!received)
            continue;
        const auto& [request, source] = *received;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The request is recorded before any reply is sent, so a test that has seen a reply
            // also finds the request here.
            m_requests.push_back(request);
        }
        vsp::net::Socket& from = m_replySocket.IsOpen() ? m_replySocket : m_socket;
        for (const std::string& reply : m_answers(request))
            from.SendTo(policy, reply.data(), reply.size(), source);
    }
}

std::string SuffixOf(const std::string& request) {
    // The suffix starts at the last bar: "GBR|1f" gives "|1f", and a request without a bar gives
    // an empty string.
    std::size_t bar = request.rfind('|');
    return bar == std::string::npos ? std::string() : request.substr(bar);
}

vsp::MachineOptions ExchangeTest::MakeOptions() {
    vsp::MachineOptions options = MachineTest::MakeOptions();
    // A clock ten times fast makes the exchange's timeouts pass ten times sooner in real time.
    options.clockScale = 10.0;
    // The serial ports are copied as they are when the options are made.
    options.hostSerialPorts = m_serialPorts;
    return options;
}

void ExchangeTest::SetUp() {
    MachineTest::SetUp();
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    // The tuning is reset to its defaults, so no earlier test's values carry over.
    ScoutelSettings().Values() = ScoutelTuning{};
    // Two seconds of real time per request, so that a loaded machine never resends; the tests
    // of silence set the default back.
    ScoutelSettings().Values().exchangeTimeout = 20000;
    // Tests run side by side: each exchange takes any local port instead of 65534.
    ScoutelSettings().Values().broadcastPort = 0;
    m_user.SetPatience(20s);
}

void ExchangeTest::TearDown() {
    if (HasFailure()) {
        for (const vsp::ui::ShownText& shown : m_user.Transcript())
            std::cerr << "shown: [" << shown.caption << "] " << shown.text << "\n";
    }
    // WSACleanup pairs with the WSAStartup in SetUp.
    WSACleanup();
    // A test that started the class library's sockets ends them as its application would.
    AfxSocketTerm();
    MachineTest::TearDown();
}

std::unique_ptr<dsemu::Emulator> ExchangeTest::StartEmulator(dsemu::Config config) {
    // The IP is always replaced with a fresh test address, and a data port of 1001 becomes 0 so
    // that the system chooses it; any other data port is kept.
    config.ip = NextTestIp();
    if (config.dataPort == 1001)
        config.dataPort = 0;
    auto emulator = std::make_unique<dsemu::Emulator>(std::move(config));
    std::string error;
    EXPECT_TRUE(emulator->Start(&error)) << error;
    // Adding the emulator as a broadcast target lets the machine's broadcasts reach it.
    TheMachine().Network().AddBroadcastTarget(HostOrder(emulator->Configuration().ip));
    return emulator;
}

DSListEntry ExchangeTest::EntryFor(const dsemu::Emulator& emulator, int access) {
    DSListEntry entry;
    entry.ip = HostOrder(emulator.Configuration().ip);
    entry.access = access;
    dsemu::State state = emulator.Snapshot();
    // UDP access uses the command port, in-band access uses the data port, and Telnet uses the
    // emulator's Telnet port, or 23 when it has none.
    entry.port = access == kAccessUdp      ? dsemu::kCommandPort
                 : access == kAccessInband ? state.dataPort
                                           : state.telnetPort.value_or(23);
    return entry;
}

void ExchangeTest::Answer(vsp::ui::UserSession& page, int button, const char* password) {
    // The password goes into control 1125 of the page, and the button is clicked on the page's
    // parent dialog.
    if (password != nullptr)
        page.Fill(1125, password);
    vsp::ui::UserSession dialog(GetParent(page.Window()));
    dialog.Click(button);
}

void ExchangeTest::CloseErrorPage(std::string* text, std::string* detail) {
    m_user.OnDialog("#1078", [text, detail](vsp::ui::UserSession& page) {
        if (text != nullptr)
            *text = page.Text(1096);
        // The detail can only be read when the page's window is a CDSErrorDlg; otherwise it is
        // left unchanged.
        auto* error = dynamic_cast<CDSErrorDlg*>(CWnd::FromHandlePermanent(page.Window()));
        if (detail != nullptr && error != nullptr)
            *detail = error->GetDetail().Str();
        Answer(page, IDCLOSE);
    });
}

void ExchangeTest::ClickLink(vsp::ui::UserSession& page) {
    HWND item = page.Item(1096);
    auto* text = dynamic_cast<CLinkStatic*>(CWnd::FromHandlePermanent(item));
    ASSERT_NE(text, nullptr);
    for (const CLinkStatic::Segment& segment : text->GetSegments()) {
        if (segment.link == nullptr)
            continue;
        // Clicking the middle of the segment's rectangle hits the link, and only the first linked
        // segment is clicked.
        POINT middle{(segment.rect.left + segment.rect.right) / 2,
                     (segment.rect.top + segment.rect.bottom) / 2};
        page.ClickAt(item, middle);
        return;
    }
    ADD_FAILURE() << "the text has no link";
}

} // namespace exchange_test
