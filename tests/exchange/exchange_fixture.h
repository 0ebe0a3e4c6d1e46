#pragma once
// Whole exchange runs: a fresh machine (its clock ten times fast, so the exchange's two-second
// time-outs pass in a fifth of a second), the sockets layer started, emulated device servers
// on addresses of their own that also receive the machine's broadcasts, and a scripted user.
// The test's thread is the user-interface thread that runs the exchange dialog.

#include "applet/common/config_object.h"
#include "applet/ds/ds_network_exchange.h"
#include "platform/net/socket.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"
#include "tests/dsemu/peer.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/shell_command.h"
#include "tools/dsemu/dsemu.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace exchange_test {

using namespace std::chrono_literals;

// A fresh 127.a.b.c per call, a and b from the process id: tests in parallel processes never
// share an address.
using dsemu::test::NextTestIp;
DWORD HostOrder(const std::string& ip);
std::string Text(const std::vector<std::uint8_t>& bytes);
// Every byte the emulator received on a channel, in order.
std::string Received(const dsemu::Emulator& emulator, dsemu::Channel channel);
// The texts of the datagrams the emulator received on its command port.
std::vector<std::string> Requests(const dsemu::Emulator& emulator);
// How many of the texts start with the prefix.
int CountStartingWith(const std::vector<std::string>& texts, const std::string& prefix);

// The name of the index-th number setting: "Z0" to "Z9", then "Q0" ... (up to 40).
std::string NumberName(int index);

// A job that loads (or stores) the number settings of a device server.
class CNumbersJob : public CConfig {
public:
    explicit CNumbersJob(int count) : m_values(static_cast<std::size_t>(count), -1) {}
    void Exchange(CConfigExchange* exchange) override;
    std::vector<int>& Values() { return m_values; }

private:
    std::vector<int> m_values;
};

// The number settings with the values 100, 101, ... for an emulator.
std::map<std::string, std::string> NumberSettings(int count);

// A UDP relay on an address of its own, port 65535, between an exchange and an emulator: it
// passes requests on at once and holds the replies until `group` of them are there (or the
// emulator is quiet for a moment), then hands them back in reverse order. It notes how many
// requests were ever waiting for their replies at once.
class ShufflingRelay {
public:
    ShufflingRelay(const std::string& emulatorIp, std::size_t group);
    ~ShufflingRelay();
    const std::string& Ip() const { return m_ip; }
    int MostOutstanding() const { return m_mostOutstanding.load(); }
    int Shuffled() const { return m_shuffled.load(); }

private:
    void Run();

    std::string m_ip;
    vsp::net::Endpoint m_emulator;
    std::size_t m_group;
    vsp::net::Socket m_socket;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_mostOutstanding{0};
    std::atomic<int> m_shuffled{0};
};

// A device server played by the test: a UDP socket on an address of its own, port 65535, that
// answers each request with what `answer` returns (nothing: silence), from that socket, or
// from another port of its address when `replyPort` is not 65535 (kAnyOtherPort: one the
// system chooses, so that no fixed port meets a socket of another test on the host).
constexpr std::uint16_t kAnyOtherPort = 0;

class ScriptedPeer {
public:
    using Answer = std::function<std::optional<std::string>(const std::string& request)>;
    // Several datagrams for one request (device servers behind one address).
    using Answers = std::function<std::vector<std::string>(const std::string& request)>;
    explicit ScriptedPeer(Answer answer, std::uint16_t replyPort = dsemu::kCommandPort);
    explicit ScriptedPeer(Answers answers, std::uint16_t replyPort = dsemu::kCommandPort);
    ~ScriptedPeer();
    const std::string& Ip() const { return m_ip; }
    std::vector<std::string> Requests() const;

private:
    void Run();

    std::string m_ip;
    Answers m_answers;
    vsp::net::Socket m_socket;
    vsp::net::Socket m_replySocket;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests; // guarded by m_lock
};

// The shell commands of the vspbox tests, here and in the wizard's suite.
using vsp::test::CommandOutcome;
using vsp::test::RunCommand;

// The sequence suffix of a request ("|1f"), or empty.
std::string SuffixOf(const std::string& request);

class ExchangeTest : public vsp::test::MachineTest {
protected:
    vsp::MachineOptions MakeOptions() override;
    void SetUp() override;
    void TearDown() override;

    // An emulator on a fresh address (data and Telnet ports chosen by the system), started and
    // made a target of the machine's broadcasts.
    std::unique_ptr<dsemu::Emulator> StartEmulator(dsemu::Config config = {});
    // A list entry that reaches the emulator by the access method.
    static DSListEntry EntryFor(const dsemu::Emulator& emulator, int access);

    // Waits (pumping this thread's messages) until the exchange dialog asks a question, then
    // types `password` into the password page (when given) and answers with `button`.
    static void Answer(vsp::ui::UserSession& page, int button, const char* password = nullptr);
    // Clicks the first link of the page's text, as a person clicks "here".
    static void ClickLink(vsp::ui::UserSession& page);
    // Answers the next error page (template 1078) with Close, keeping its text and the detail
    // behind its link.
    void CloseErrorPage(std::string* text, std::string* detail);

    vsp::ui::ScriptedUser m_user;
    std::map<std::string, std::string> m_serialPorts;
};

} // namespace exchange_test
