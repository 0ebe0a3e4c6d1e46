// `vspbox panel [--script FILE]`: the control panel, headless, for a person at a terminal. The
// machine is set up as the product's setup leaves it (the port driver's vsp.inf, the install
// folder, the applet library as the ports' co-installer); the person's lines come from standard
// input, or from the file:
//
//   list                      the applets the library offers
//   open N|NAME               opens an applet; what follows acts on its dialogs
//   click ID|CAPTION          presses a button (or clicks any control)
//   fill ID|CAPTION TEXT      replaces an edit's text
//   type TEXT                 types into the focused control
//   select ID|CAPTION ITEM    picks an item of a combo box or list box
//   check ID|CAPTION on|off   sets a check box or radio button
//   row ID N | dblrow ID N    clicks (double-clicks) a row of a list view
//   key enter|escape|tab|space|insert|delete|up|down
//   answer ok|cancel|yes|no|retry|ignore [TEXT]   answers the next message box (whose text
//                             holds TEXT)
//   file PATH|cancel          answers the next file dialog
//   dump                      prints the current dialog's window tree again
//   # ...                     a comment
//
// After each action the dialog's window tree is printed (the form of `vspbox ui`), with the
// message boxes the action showed. A dialog that closes hands the following lines to the dialog
// under it. An error names the line and what was not found, cancels the open dialogs and ends
// with status 1.
//
// `vspbox wizard [--script FILE] [--broadcast-to IP]...`: the same with the connection wizard
// opened at once (its description files installed); the broadcast targets are the loopback
// addresses of the device servers its broadcasts reach. The session ends when the wizard
// closes.

#include "platform/net/policy.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/control_panel.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dump.h"
#include "platform/win32/disk_file.h"
#include "platform/win32/registry.h"
#include "tools/setup/setup.h"
#include "tools/vspbox/automation.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/printable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

namespace vspbox {

namespace {

constexpr char kUsage[] = "usage: vspbox panel [--script FILE]\n";
constexpr char kWizardUsage[] = "usage: vspbox wizard [--script FILE] [--broadcast-to IP]...\n";
constexpr char kWizardApplet[] = "Connection Wizard";
// The device-server exchange's dialog.
constexpr int kExchangeDialogTemplate = 1023;
// Broadcast targets of one session: a few device servers.
constexpr size_t kMaximumBroadcastTargets = 64;
constexpr char kLibrary[] = "nvlpanel.cpl";
constexpr char kAppPathKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Ombrel";
constexpr char kInstallFolder[] = "C:\\Program Files\\Ombrel\\";
// Lines read at most, and the longest line: a script is a person's actions.
constexpr size_t kMaximumLines = 100000;
constexpr size_t kMaximumLineLength = 4096;

// What the product's setup leaves for the control panel.
std::string SetUpProduct() {
    std::string error = InstallPortDriver();
    if (!error.empty())
        return error;
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kAppPathKey, &key) != ERROR_SUCCESS)
        return "the install folder could not be registered";
    DWORD pathSize = 0;
    if (RegQueryValueExA(key, "Path", nullptr, nullptr, nullptr, &pathSize) != ERROR_SUCCESS)
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(kInstallFolder),
                       sizeof kInstallFolder);
    RegCloseKey(key);
    std::error_code made;
    std::filesystem::create_directories(vsp::HostPath(kInstallFolder), made);
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\CoDeviceInstallers",
                      &key) != ERROR_SUCCESS)
        return "the co-installer key could not be made";
    const char classGuid[] = "{4D36E978-E325-11CE-BFC1-08002BE10318}";
    DWORD size = 0;
    if (RegQueryValueExA(key, classGuid, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        std::string list = std::string(kLibrary) + ",CoDeviceInstall" + '\0' + '\0';
        RegSetValueExA(key, classGuid, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                       static_cast<DWORD>(list.size()));
    }
    RegCloseKey(key);
    return {};
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A window's text without the mnemonic marks.
std::string Caption(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    std::string caption;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c != '&')
            caption += *c;
    return caption;
}

HWND FindByCaption(HWND parent, const std::string& caption, int depth = 0) {
    if (depth > 8)
        return nullptr;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && Lower(Caption(child)) == Lower(caption))
            return child;
        if (HWND found = FindByCaption(child, caption, depth + 1))
            return found;
    }
    return nullptr;
}

// A modal dialog that has not been ended: visible, and for the class library's dialogs and
// sheets still in their modal loop.
bool IsOpen(HWND dialog) {
    if (!IsWindow(dialog) || !IsWindowVisible(dialog))
        return false;
    CWnd* window = CWnd::FromHandlePermanent(dialog);
    return window == nullptr || window->ContinueModal();
}

class PanelSession {
public:
    explicit PanelSession(std::istream& input, std::string openFirst = {})
        : m_input(input), m_openFirst(std::move(openFirst)) {}

    int Run();

private:
    bool NextLine(std::string* line);
    bool Fail(const std::string& what);
    // The person at a modal dialog: the lines until it closes.
    void AtDialog(vsp::ui::UserSession& session);
    void WatchNextDialog();
    // One action; false when the line is wrong (the error is reported).
    bool Act(vsp::ui::UserSession& session, const std::string& verb, std::istringstream& words);
    bool Answer(std::istringstream& words);
    // Opens the applet of that name or index; false (reported) when there is none.
    bool OpenApplet(const std::string& which);
    std::optional<HWND> Control(vsp::ui::UserSession& session, const std::string& which);
    void PrintNewMessages();

    std::istream& m_input;
    std::string m_openFirst; // the applet opened before the first line, if any
    size_t m_lineNumber = 0;
    bool m_failed = false;
    size_t m_messagesShown = 0;
    vsp::ui::ScriptedUser m_user;
    vsp::ui::ControlPanel m_panel;
};

bool PanelSession::NextLine(std::string* line) {
    while (m_lineNumber < kMaximumLines && std::getline(m_input, *line)) {
        ++m_lineNumber;
        if (line->size() > kMaximumLineLength)
            return Fail("the line is longer than " + std::to_string(kMaximumLineLength) +
                        " characters");
        size_t start = line->find_first_not_of(" \t\r");
        if (start == std::string::npos || (*line)[start] == '#')
            continue;
        line->erase(0, start);
        while (!line->empty() && (line->back() == '\r' || line->back() == ' '))
            line->pop_back();
        return true;
    }
    return false;
}

bool PanelSession::Fail(const std::string& what) {
    // The words of the script are in it, and a script is outside text like any file.
    std::cerr << "vspbox: line " << m_lineNumber << ": " << Printable(what) << "\n";
    m_failed = true;
    return false;
}

void PanelSession::PrintNewMessages() {
    std::vector<vsp::ui::ShownText> shown = m_user.Transcript();
    for (; m_messagesShown < shown.size(); ++m_messagesShown) {
        const vsp::ui::ShownText& text = shown[m_messagesShown];
        if (text.kind == vsp::ui::ShownText::Kind::MessageBox)
            std::cout << "message box \"" << text.caption << "\": " << text.text << " -> "
                      << text.answer << "\n";
        else if (text.kind == vsp::ui::ShownText::Kind::Unanswered)
            std::cout << "nobody answered: " << text.caption << "\n";
    }
}

void PanelSession::WatchNextDialog() {
    m_user.OnDialog("", [this](vsp::ui::UserSession& session) { AtDialog(session); });
}

std::optional<HWND> PanelSession::Control(vsp::ui::UserSession& session, const std::string& which) {
    HWND control = nullptr;
    if (!which.empty() &&
        std::all_of(which.begin(), which.end(), [](unsigned char c) { return std::isdigit(c); }))
        control = session.Item(std::stoi(which));
    if (control == nullptr)
        control = FindByCaption(session.Window(), which);
    // A question of an exchange is a page: its buttons belong to the exchange dialog.
    HWND parent = GetParent(session.Window());
    if (control == nullptr && parent != nullptr &&
        vsp::ui::DialogTemplateId(parent) == kExchangeDialogTemplate)
        control = FindByCaption(parent, which);
    if (control == nullptr) {
        Fail("no control \"" + which + "\" in \"" + Caption(session.Window()) + "\"");
        return std::nullopt;
    }
    return control;
}

bool PanelSession::Answer(std::istringstream& words) {
    static const std::map<std::string, int> buttons = {{"ok", IDOK},       {"cancel", IDCANCEL},
                                                       {"yes", IDYES},     {"no", IDNO},
                                                       {"retry", IDRETRY}, {"ignore", IDIGNORE}};
    std::string button;
    words >> button;
    auto found = buttons.find(Lower(button));
    if (found == buttons.end())
        return Fail("no button \"" + button + "\" to answer with");
    std::string match;
    std::getline(words >> std::ws, match);
    m_user.AnswerMessageBox(match, found->second);
    return true;
}

bool PanelSession::Act(vsp::ui::UserSession& session, const std::string& verb,
                       std::istringstream& words) {
    static const std::map<std::string, UINT> keys = {
        {"enter", VK_RETURN},  {"escape", VK_ESCAPE}, {"tab", VK_TAB}, {"space", VK_SPACE},
        {"insert", VK_INSERT}, {"delete", VK_DELETE}, {"up", VK_UP},   {"down", VK_DOWN}};
    std::string which;
    if (verb == "click" || verb == "fill" || verb == "select" || verb == "check") {
        words >> which;
        std::string rest;
        std::getline(words >> std::ws, rest);
        // A caption of several words: everything up to the value, when the verb takes one.
        if (verb == "click" && !rest.empty())
            which += " " + rest;
        std::optional<HWND> control = Control(session, which);
        if (!control)
            return false;
        char className[64] = {};
        GetClassNameA(*control, className, sizeof className);
        if (verb == "click") {
            session.Click(*control);
        } else if (verb == "fill" && Lower(className) == Lower(WC_IPADDRESS)) {
            // An address control takes its four numbers at once, as a paste would give them.
            unsigned parts[4] = {};
            char tail = 0;
            if (std::sscanf(rest.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2],
                            &parts[3], &tail) != 4 ||
                std::any_of(std::begin(parts), std::end(parts),
                            [](unsigned part) { return part > 255; }))
                return Fail("\"" + rest + "\" is not an IP address");
            session.Focus(*control);
            SendMessageA(
                *control, IPM_SETADDRESS, 0,
                static_cast<LPARAM>(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]));
        } else if (verb == "fill") {
            session.Focus(*control);
            session.Fill(GetDlgCtrlID(*control), rest);
        } else if (verb == "select") {
            if (!session.Select(GetDlgCtrlID(*control), rest))
                return Fail("no item \"" + rest + "\" in control \"" + which + "\"");
        } else {
            session.Check(GetDlgCtrlID(*control), Lower(rest) == "on");
        }
        return true;
    }
    if (verb == "row" || verb == "dblrow") {
        int row = -1;
        words >> which >> row;
        std::optional<HWND> control = Control(session, which);
        if (!control)
            return false;
        if (row < 0)
            return Fail("a row number is expected");
        verb == "row" ? session.ClickRow(GetDlgCtrlID(*control), row)
                      : session.DoubleClickRow(GetDlgCtrlID(*control), row);
        return true;
    }
    if (verb == "type") {
        std::string text;
        std::getline(words >> std::ws, text);
        session.Type(text);
        return true;
    }
    if (verb == "key") {
        std::string name;
        words >> name;
        auto key = keys.find(Lower(name));
        if (key == keys.end())
            return Fail("no key \"" + name + "\"");
        session.Key(key->second);
        return true;
    }
    if (verb == "answer")
        return Answer(words);
    if (verb == "file") {
        std::string path;
        std::getline(words >> std::ws, path);
        m_user.AnswerFileDialog("", Lower(path) == "cancel" ? std::nullopt
                                                            : std::optional<std::string>(path));
        return true;
    }
    if (verb == "dump")
        return true;
    return Fail("unknown action \"" + verb + "\"");
}

void PanelSession::AtDialog(vsp::ui::UserSession& session) {
    HWND dialog = session.Window();
    // A device-server exchange runs by itself; only its questions (pages of their own) wait
    // for the person.
    if (vsp::ui::DialogTemplateId(dialog) == kExchangeDialogTemplate) {
        WatchNextDialog();
        return;
    }
    PrintNewMessages();
    std::cout << vsp::ui::DumpWindowTree(dialog);
    std::string line;
    while (!m_failed && IsOpen(dialog)) {
        if (!NextLine(&line)) {
            Fail("the input ended while \"" + Caption(dialog) + "\" was open");
            break;
        }
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        verb = Lower(verb);
        WatchNextDialog(); // for a dialog the action may open
        // Keys and typing go to the dialog in front, as after a dialog over it has closed.
        HWND focus = GetFocus();
        if (focus == nullptr || (focus != dialog && !IsChild(dialog, focus)))
            SetFocus(dialog);
        if (!Act(session, verb, words))
            break;
        PrintNewMessages();
        if (IsOpen(dialog) && verb != "answer" && verb != "file")
            std::cout << vsp::ui::DumpWindowTree(dialog);
    }
    if (m_failed && IsOpen(dialog))
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); // leaves each dialog of the failed script
}

bool PanelSession::OpenApplet(const std::string& which) {
    int index = -1;
    for (size_t i = 0; i < m_panel.Applets().size(); ++i)
        if (Lower(m_panel.Applets()[i].name) == Lower(which) || std::to_string(i) == which)
            index = static_cast<int>(i);
    if (index < 0)
        return Fail("no applet \"" + which + "\"");
    WatchNextDialog();
    m_panel.Open(index);
    PrintNewMessages();
    return true;
}

int PanelSession::Run() {
    m_user.SetPatience(std::chrono::milliseconds(60000));
    std::string why;
    if (!m_panel.Load(kLibrary, &why)) {
        std::cerr << "vspbox: " << why << "\n";
        return 1;
    }
    if (!m_openFirst.empty()) {
        OpenApplet(m_openFirst);
        m_panel.Close();
        return m_failed ? 1 : 0;
    }
    std::string line;
    while (!m_failed && NextLine(&line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        verb = Lower(verb);
        if (verb == "list") {
            for (size_t i = 0; i < m_panel.Applets().size(); ++i)
                std::cout << i << " " << m_panel.Applets()[i].name << ": "
                          << m_panel.Applets()[i].description << "\n";
        } else if (verb == "open") {
            std::string which;
            std::getline(words >> std::ws, which);
            if (!OpenApplet(which))
                break;
        } else if (verb == "answer") {
            Answer(words);
        } else {
            Fail("\"" + verb + "\" needs an open applet (list, open, answer)");
        }
    }
    m_panel.Close();
    return m_failed ? 1 : 0;
}

int RunPanel(Context& context, const std::vector<std::string>& args) {
    std::ifstream file;
    if (args.size() == 2 && args[0] == "--script") {
        file.open(args[1]);
        if (!file) {
            std::cerr << "vspbox: " << args[1] << " cannot be read\n";
            return 2;
        }
    } else if (!args.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    BootedMachine machine(context);
    std::string error = SetUpProduct();
    if (!error.empty()) {
        std::cerr << "vspbox: " << error << "\n";
        return 1;
    }
    int status = PanelSession(file.is_open() ? static_cast<std::istream&>(file) : std::cin).Run();
    return machine.Shutdown() ? status : 1;
}

int RunWizard(Context& context, const std::vector<std::string>& args) {
    std::ifstream file;
    std::vector<std::uint32_t> targets;
    for (size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            std::cerr << kWizardUsage;
            return 2;
        }
        if (args[i] == "--script" && !file.is_open()) {
            file.open(args[i + 1]);
            if (!file) {
                std::cerr << "vspbox: " << args[i + 1] << " cannot be read\n";
                return 2;
            }
        } else if (args[i] == "--broadcast-to" && targets.size() < kMaximumBroadcastTargets) {
            std::uint32_t address = 0;
            if (!vsp::net::ParseAddress(args[i + 1], &address)) {
                std::cerr << "vspbox: " << args[i + 1] << " is not an IP address\n";
                return 2;
            }
            targets.push_back(address);
        } else {
            std::cerr << kWizardUsage;
            return 2;
        }
    }
    BootedMachine machine(context);
    std::string error = SetUpProduct();
    if (error.empty() && !vsp::setup::InstallTools(&error))
        error = "the tools could not be installed: " + error;
    if (!error.empty()) {
        std::cerr << "vspbox: " << error << "\n";
        return 1;
    }
    for (std::uint32_t target : targets)
        machine->Network().AddBroadcastTarget(target);
    int status =
        PanelSession(file.is_open() ? static_cast<std::istream&>(file) : std::cin, kWizardApplet)
            .Run();
    return machine.Shutdown() ? status : 1;
}

} // namespace

void AddPanelCommands(std::vector<Command>& table) {
    table.push_back(
        {"panel", "panel [--script FILE]",
         "runs the control panel headless: lists and opens the applets, prints each dialog's "
         "window tree and takes a person's actions from standard input (or the file)",
         RunPanel});
    table.push_back(
        {"wizard", "wizard [--script FILE] [--broadcast-to IP]...",
         "runs the connection wizard headless: prints its window tree after each step and takes "
         "a person's actions from standard input (or the file)",
         RunWizard});
}

} // namespace vspbox
