// `vspbox ds status IP`, `vspbox ds get IP NAME...` and `vspbox ds set IP NAME=VALUE...`: a
// person at the device-server manager runs one exchange job against a device server and reads
// its status or settings, or writes settings (then the device server restarts with them).
//
// The exchange runs as in the applet, under its dialog; the person is this console: the
// password page asks on standard input (unless --password gave the password and the device
// server takes it), and any other question is answered Cancel after its text is shown.

#include "applet/common/config_object.h"
#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_strings.h"
#include "platform/machine/machine.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"
#include "platform/ui/window.h"
#include "platform/win32/winsock.h"
#include "tools/dsemu/dsemu.h"
#include "tools/vspbox/commands.h"

#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vspbox {

namespace {

constexpr char kUsage[] =
    "usage: vspbox ds status IP | ds get IP NAME... | ds set IP NAME=VALUE...\n"
    "       options: --access udp|inband|telnet  --port N  --password PW  --no-reboot\n"
    "                --dsemu (an emulated device server at IP)  --dsemu-password PW";

struct DsRequest {
    std::string verb;
    std::string ip;
    std::vector<std::string> items;
    int access = kAccessUdp;
    int port = -1;
    std::optional<std::string> password;
    bool reboot = true;
    bool dsemu = false;
    std::string dsemuPassword;
};

bool ParseRequest(const std::vector<std::string>& args, DsRequest* request) {
    std::vector<std::string> words;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        bool hasValue = index + 1 < args.size();
        if (arg == "--access" && hasValue) {
            const std::string& access = args[++index];
            if (access == "udp")
                request->access = kAccessUdp;
            else if (access == "inband")
                request->access = kAccessInband;
            else if (access == "telnet")
                request->access = kAccessTelnet;
            else
                return false;
        } else if (arg == "--port" && hasValue) {
            request->port = std::atoi(args[++index].c_str());
            if (request->port <= 0 || request->port > 65535)
                return false;
        } else if (arg == "--password" && hasValue) {
            request->password = args[++index];
        } else if (arg == "--no-reboot") {
            request->reboot = false;
        } else if (arg == "--dsemu") {
            request->dsemu = true;
        } else if (arg == "--dsemu-password" && hasValue) {
            request->dsemuPassword = args[++index];
        } else if (arg.rfind("--", 0) == 0) {
            return false;
        } else {
            words.push_back(arg);
        }
    }
    if (words.size() < 2)
        return false;
    request->verb = words[0];
    request->ip = words[1];
    request->items.assign(words.begin() + 2, words.end());
    if (request->verb == "status")
        return request->items.empty();
    if (request->verb == "get")
        return !request->items.empty();
    if (request->verb == "set") {
        for (const std::string& item : request->items)
            if (item.find('=') == std::string::npos || item.front() == '=')
                return false;
        return !request->items.empty();
    }
    return false;
}

// A message as the console shows it: a command link keeps its text; a help link ("~More
// info...|Htopic~"), which opens nothing here, is left out.
std::string PlainText(const std::string& text) {
    std::string plain;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t open = text.find('~', position);
        if (open == std::string::npos) {
            plain += text.substr(position);
            break;
        }
        plain += text.substr(position, open - position);
        std::size_t close = text.find('~', open + 1);
        std::string link = text.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                            : close - open - 1);
        if (link.find('|') == std::string::npos)
            plain += link;
        position = close == std::string::npos ? text.size() : close + 1;
    }
    while (!plain.empty() && plain.back() == ' ')
        plain.pop_back();
    return plain;
}

class CStatusJob : public CConfig {
public:
    void Exchange(CConfigExchange* exchange) override {
        static_cast<CDSNetworkExchange*>(exchange)->QueryStatus(&m_status, 0, TRUE);
    }
    const DSStatus& Status() const { return m_status; }

private:
    DSStatus m_status;
};

// Settings as texts, loaded with "G" or stored with "S".
class CTextsJob : public CConfig {
public:
    explicit CTextsJob(std::vector<std::pair<std::string, CString>> values)
        : m_values(std::move(values)) {}
    void Exchange(CConfigExchange* exchange) override {
        for (auto& [name, value] : m_values)
            CFX_String(exchange, name.c_str(), &value);
    }
    const std::vector<std::pair<std::string, CString>>& Values() const { return m_values; }

private:
    std::vector<std::pair<std::string, CString>> m_values;
};

// A line of standard input that is not echoed when it is typed at a terminal.
bool ReadSecretLine(std::string* line) {
    termios saved{};
    bool terminal = ::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    bool read = static_cast<bool>(std::getline(std::cin, *line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    return read;
}

// The person at the console, for the exchange dialog's questions.
class ConsoleUser {
public:
    ConsoleUser() {
        m_user.SetPatience(std::chrono::minutes(10));
        Arm();
    }
    const std::string& LastQuestion() const { return m_lastQuestion; }

private:
    void Arm() {
        m_user.OnDialog("", [this](vsp::ui::UserSession& session) {
            Act(session);
            Arm();
        });
    }

    void Act(vsp::ui::UserSession& session) {
        int templateId = vsp::ui::DialogTemplateId(session.Window());
        if (templateId == 1023)
            return; // the dialog itself: the worker is busy, nothing is asked yet
        std::string text = PlainText(session.Text(1096));
        if (templateId == 1075) {
            std::cerr << text << "\npassword: " << std::flush;
            std::string password;
            if (ReadSecretLine(&password)) {
                session.Fill(1125, password);
                vsp::ui::UserSession(GetParent(session.Window())).Click(IDRETRY);
                return;
            }
        }
        // The error page's link would tell which command failed and what came back: the
        // console says it at once.
        if (auto* error = dynamic_cast<CDSErrorDlg*>(CWnd::FromHandlePermanent(session.Window())))
            text += "\n" + error->GetDetail().Str();
        m_lastQuestion = text;
        session.Key(VK_ESCAPE); // answers Cancel, which ends the run
    }

    vsp::ui::ScriptedUser m_user;
    std::string m_lastQuestion;
};

void PrintStatus(const DSStatus& status) {
    DSListEntry entry;
    entry.respstatus = kRespAnsweredAtIp;
    entry.status = status;
    entry.BuildStatusText();
    std::cout << "MAC: " << static_cast<LPCSTR>(entry.GetMacText()) << "\n"
              << "data port: " << status.dataport << "\n"
              << "flags: " << std::string(status.flags, kFlagCount) << "\n"
              << "owner: " << static_cast<LPCSTR>(status.ownername) << "\n"
              << "device: " << static_cast<LPCSTR>(status.devicename) << "\n";
    std::string text = PlainText(entry.statusText.Str());
    std::string prefix = "status: ";
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        std::cout << prefix << text.substr(start, end - start) << "\n";
        prefix = "        ";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

int RunJob(const DsRequest& request, DWORD ip) {
    DSListEntry entry;
    entry.ip = ip;
    entry.access = request.access;
    entry.port = request.port > 0                  ? request.port
                 : request.access == kAccessTelnet ? 23
                 : request.access == kAccessInband ? 1001
                                                   : 65535;
    bool storing = request.verb == "set";
    DWORD flags = storing ? kDSLogin | (request.reboot ? kDSReboot : 0) : 0;
    ConsoleUser user;
    CDSNetworkExchange exchange(storing, &entry, flags);
    if (!exchange.IsOpen()) {
        std::cerr << "vspbox: no socket for the exchange\n";
        return 1;
    }
    if (request.password)
        exchange.SetPassword(request.password->c_str());

    std::vector<std::pair<std::string, CString>> values;
    for (const std::string& item : request.items) {
        std::size_t equals = item.find('=');
        values.emplace_back(item.substr(0, equals), equals == std::string::npos
                                                        ? CString()
                                                        : CString(item.c_str() + equals + 1));
    }
    CStatusJob statusJob;
    CTextsJob textsJob(values);
    bool status = request.verb == "status";
    CConfig* job = status ? static_cast<CConfig*>(&statusJob) : &textsJob;
    if (!exchange.Exchange(job)) {
        std::string reason =
            user.LastQuestion().empty() ? "the exchange was cancelled" : user.LastQuestion();
        std::cerr << "vspbox: " << reason << "\n";
        return 1;
    }
    if (status) {
        PrintStatus(statusJob.Status());
    } else {
        for (const auto& [name, value] : textsJob.Values())
            std::cout << name << "=" << static_cast<LPCSTR>(value) << "\n";
    }
    return 0;
}

int RunDs(Context& context, const std::vector<std::string>& args) {
    DsRequest request;
    std::uint32_t ip = 0;
    if (!ParseRequest(args, &request) || !vsp::net::ParseAddress(request.ip, &ip)) {
        std::cerr << kUsage << "\n";
        return 2;
    }
    BootedMachine machine(context);
    std::unique_ptr<dsemu::Emulator> emulator;
    if (request.dsemu) {
        dsemu::Config config;
        config.ip = request.ip;
        config.password = request.dsemuPassword;
        config.telnetPort = 0;
        config.inband = request.access == kAccessInband;
        if (config.inband)
            config.transport = dsemu::Transport::Tcp;
        emulator = std::make_unique<dsemu::Emulator>(config);
        std::string error;
        if (!emulator->Start(&error)) {
            std::cerr << "vspbox: the emulated device server did not start: " << error << "\n";
            return 1;
        }
        if (request.port <= 0 && request.access == kAccessInband)
            request.port = emulator->Snapshot().dataPort;
        if (request.port <= 0 && request.access == kAccessTelnet)
            request.port = emulator->Snapshot().telnetPort.value_or(23);
    }
    machine->Network().AddBroadcastTarget(ip);
    WSADATA data{};
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
        std::cerr << "vspbox: the sockets layer did not start\n";
        return 1;
    }
    int result = RunJob(request, ip);
    WSACleanup();
    if (!machine.Shutdown())
        return 1;
    return result;
}

} // namespace

void AddDsCommands(std::vector<Command>& table) {
    table.push_back({"ds", "ds status|get|set IP [NAME[=VALUE]...] [options]",
                     "runs a device-server exchange job: prints the parsed status, reads "
                     "settings, or writes settings and restarts the device server",
                     RunDs});
}

} // namespace vspbox
