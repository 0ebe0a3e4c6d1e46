// `vspbox panel [--script FILE] [--broadcast-to IP]...`: the control panel, headless, for a
// person at a terminal. The machine is set up as the product's setup leaves it (the port
// driver's vsp.inf, the install folder with the tools' description files, the applet library
// as the ports' co-installer); the broadcast targets are the loopback addresses of the device
// servers the applets' broadcasts reach. The person's lines come from standard input, or from
// the file, in the action language of PanelActions below.
//
// After each action the window tree of the window in front is printed (the form of `vspbox
// ui`), with the message boxes the action showed. The lines go to whatever window a person
// would see next: a dialog that opens takes the following lines until it closes, and so does a
// question of a device-server exchange (a page of the exchange's dialog). An error names the
// line and what was not found, cancels the open dialogs and ends with status 1.
//
// `vspbox wizard [--script FILE] [--broadcast-to IP]...`: the same with the connection wizard
// opened at once. The session ends when the wizard closes.

#include "platform/net/policy.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/control_panel.h"
#include "platform/ui/device_manager.h"
#include "platform/ui/dialog.h"
#include "platform/ui/key_names.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"
#include "platform/ui/window.h"
#include "platform/ui/window_description.h"
#include "platform/ui/window_dump.h"
#include "platform/win32/disk_file.h"
#include "platform/win32/registry.h"
#include "platform/win32/rundll.h"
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
#include <unistd.h>

namespace vspbox {

namespace {

constexpr char kUsage[] = "usage: vspbox panel [--script FILE] [--broadcast-to IP]...\n";
constexpr char kWizardUsage[] = "usage: vspbox wizard [--script FILE] [--broadcast-to IP]...\n";
// The person's actions, as `--help` and `help` inside a session list them: the panel's own
// lines, the actions at a window both sessions take, and each one's example.
constexpr char kPanelOnlyActions[] =
    "  list                     the applets the library offers (before an applet is open)\n"
    "  open N|NAME              opens the applet N (from 0) or NAME; the following lines act\n"
    "                           on its dialogs, and on the panel again once it closes\n"
    "  rundll MODULE,ENTRY      runs a library's entry as the setup's shortcuts do through\n"
    "                           rundll32 (before an applet is open): nvlpanel.cpl,PinDemo\n"
    "                           opens the pin control demo, whose Pin Control opens the I/O\n"
    "                           demo; the following lines act on their dialogs\n"
    "  properties COMn          opens the port's properties as the device manager shows them\n"
    "  call PROGID MEMBER[.MEMBER...] [ARGS...]\n"
    "                           a script's call of an automation member, as vspbox call makes\n"
    "                           it; the windows it opens take the following lines and its\n"
    "                           result is printed: call Ombrel.PortManager Add.Config.Name shows\n"
    "                           a new port's pages\n";
constexpr char kWindowActions[] =
    "  click CONTROL            presses a button (or clicks any control)\n"
    "  click CONTROL TEXT       clicks what reads TEXT inside the control: a link of a link\n"
    "                           text, a row of a property grid (its value)\n"
    "  fill CONTROL TEXT        replaces an edit's text (an IP address control takes a.b.c.d)\n"
    "  type TEXT                types into the focused control\n"
    "  select CONTROL ITEM      picks the item ITEM of a combo box, list box or tab control\n"
    "  check CONTROL on|off     sets a check box or radio button\n"
    "  row CONTROL N            clicks the row N (from 0) of a list view; dblrow double-clicks;\n"
    "                           of a property grid, the row N or the row named N (its value,\n"
    "                           where its editor opens with its ... button: click ...)\n"
    "  key KEY                  enter, escape, tab, space, insert, delete, up, down, f1..f12,\n"
    "                           a letter or digit, after ctrl+ or shift+ as held (key ctrl+s)\n"
    "  answer BUTTON [TEXT]     answers the next message box (the next one whose text holds\n"
    "                           TEXT) with ok, cancel, yes, no, retry or ignore\n"
    "  file PATH|cancel         answers the next file dialog\n"
    "  wait TEXT [SECONDS]      waits until TEXT shows in a window (as dump prints it), for 60\n"
    "                           seconds unless told otherwise\n"
    "  dump                     prints the window tree of the window in front again\n"
    "  help                     prints this list\n"
    "A CONTROL is its id as the window tree shows it (1069) or its caption (Next); a caption\n"
    "matches without its &, a trailing ... or > and a leading < (Next for \"Next >\"); a\n"
    "caption of several words is taken by click only (click Select from the list). Where\n"
    "steps or pages share an id, the control that shows is taken. A question of a\n"
    "device-server exchange is answered by clicking its button (click OK, click Retry). When\n"
    "the input ends with a window still open, the session ends with status 1.\n";
constexpr char kPanelExample[] =
    "Example:\n"
    "  printf 'open VAR Ezivoro\\nclick Add\\nfill 1008 127.0.0.5\\nclick OK\\nkey escape\\n' |\n"
    "    vspbox panel\n";
constexpr char kWizardExample[] =
    "Example:\n"
    "  printf 'click Next\\nclick Back\\nclick Cancel\\n' | vspbox wizard\n";

std::string PanelActions() {
    return std::string("Actions, one per line (a line starting with # is a comment):\n") +
           kPanelOnlyActions + kWindowActions + kPanelExample;
}

std::string WizardActions() {
    return std::string(
               "Actions at the wizard, one per line (a line starting with # is a comment):\n") +
           kWindowActions + kWizardExample;
}

// How long a wait lasts unless the line says, and at most.
constexpr int kDefaultWaitSeconds = 60;
constexpr int kMaximumWaitSeconds = 3600;
// The tabs of a tab control looked at, at most.
constexpr int kMaximumTabs = 64;
// How often a wait looks again while nothing arrives.
constexpr std::chrono::milliseconds kWaitLook{100};
constexpr char kWizardApplet[] = "Connection Wizard";
// The device-server exchange's dialog.
constexpr int kExchangeDialogTemplate = 1023;
// The refresh of the device-server manager's lists.
constexpr int kRefreshDialogTemplate = 1059;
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
std::string Caption(HWND window);

// A caption as a person names it: in any case, without its mnemonic marks and the decorations
// around it ("Next >", "< Back", "Select from the list..."); a caption of decorations alone
// ("...") stays as it is.
std::string Bare(const std::string& caption) {
    std::string bare;
    for (char c : Lower(caption))
        if (c != '&')
            bare += c;
    std::string whole = bare;
    auto trim = [](std::string& text) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        while (!text.empty() && text.front() == ' ')
            text.erase(0, 1);
    };
    trim(bare);
    if (bare.size() >= 3 && bare.compare(bare.size() - 3, 3, "...") == 0)
        bare.erase(bare.size() - 3);
    else if (bare.size() >= 2 && bare.compare(bare.size() - 2, 2, " >") == 0)
        bare.erase(bare.size() - 2);
    if (bare.rfind("< ", 0) == 0)
        bare.erase(0, 2);
    trim(bare);
    return bare.empty() ? whole : bare;
}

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
        if (IsWindowVisible(child) && Bare(Caption(child)) == Bare(caption))
            return child;
        if (HWND found = FindByCaption(child, caption, depth + 1))
            return found;
    }
    return nullptr;
}

// A window the person still has in front: its modal loop runs and has not been told to end.
// This holds for a question of an exchange as well, which waits on a page of the exchange's
// dialog and is no dialog of its own.
bool IsOpen(HWND dialog) {
    return vsp::ui::IsWaitingModal(dialog);
}

// The exchange's dialog when the window is one of its pages (its buttons belong to it).
HWND ExchangeDialogOf(HWND window) {
    HWND parent = GetParent(window);
    return parent != nullptr && vsp::ui::DialogTemplateId(parent) == kExchangeDialogTemplate
               ? parent
               : nullptr;
}

// What the person sees of a window: the exchange's whole dialog for one of its pages.
std::string Tree(HWND window) {
    HWND exchange = ExchangeDialogOf(window);
    return vsp::ui::DumpWindowTree(exchange != nullptr ? exchange : window);
}

// True when the text shows in a visible top-level window of this thread.
bool TextShows(const std::string& text) {
    const DWORD self = GetCurrentThreadId();
    int left = 4096; // a thread never has more top-level windows here
    for (HWND top = GetTopWindow(GetDesktopWindow()); top != nullptr && left-- > 0;
         top = GetWindow(top, GW_HWNDNEXT))
        if (GetWindowThreadProcessId(top, nullptr) == self && IsWindowVisible(top) &&
            vsp::ui::DumpWindowTree(top).find(text) != std::string::npos)
            return true;
    return false;
}

// The places of a control a person clicks by what they read there (a grid's rows, a link
// text's links), in the order they show.
std::vector<vsp::ui::WindowSpot> SpotsOf(HWND control) {
    vsp::ui::WindowDescription description;
    vsp::ui::DescribeWindow(control, description);
    return description.spots;
}

// The spot `which` names: its number (from 0) when `byNumber`, else its text.
std::optional<size_t> FindSpot(const std::vector<vsp::ui::WindowSpot>& spots,
                               const std::string& which, bool byNumber) {
    if (byNumber && !which.empty() && which.size() <= 6 &&
        std::all_of(which.begin(), which.end(), [](unsigned char c) { return std::isdigit(c); })) {
        size_t number = std::stoul(which);
        return number < spots.size() ? std::optional<size_t>(number) : std::nullopt;
    }
    for (size_t i = 0; i < spots.size(); ++i)
        if (Bare(spots[i].text) == Bare(which))
            return i;
    return std::nullopt;
}

// How long a window of a failed session has to close on Cancel before it is ended.
constexpr std::chrono::milliseconds kLeaveGrace{2000};
// How long a window waits for the person's next line.
constexpr std::chrono::milliseconds kPersonPatience{60000};
// Wheel turns at most to bring a spot into sight.
constexpr int kMaximumWheelTurns = 256;

// Where the person's lines come from: a script or a pipe, read like a transcript (each line
// shown before what it brought, and the first wrong line ends the session), or a person at a
// terminal, who sees what they type and may type a line again.
enum class Typing { Script, Terminal };

// A combo box whose list is all it offers (no edit field to type into).
bool IsDropDownList(HWND control, const std::string& className) {
    bool combo = Lower(className) == Lower(WC_COMBOBOX) || Lower(className) == Lower(WC_COMBOBOXEX);
    return combo && (GetWindowLongA(control, GWL_STYLE) & 3) == CBS_DROPDOWNLIST;
}

class PanelSession {
public:
    PanelSession(std::istream& input, std::string actions, std::string openFirst = {},
                 Typing typing = Typing::Script)
        : m_input(input), m_actions(std::move(actions)), m_openFirst(std::move(openFirst)),
          m_typing(typing) {}

    int Run();

private:
    bool NextLine(std::string* line);
    bool Fail(const std::string& what);
    // After a wrong line: at a terminal the session goes on (true), the error said; a script
    // ends.
    bool GoOnAfterAWrongLine();
    // The person at a modal dialog: the lines until it closes.
    void AtDialog(vsp::ui::UserSession& session);
    void WatchNextDialog();
    // Leaves a window of a failed session (the input ended, a line was wrong), whatever it is.
    void Leave(HWND dialog);
    // One action; false when the line is wrong (the error is reported).
    bool Act(vsp::ui::UserSession& session, const std::string& verb, std::istringstream& words);
    bool Answer(std::istringstream& words);
    // Lets the program run until the text shows; false (reported) when it does not in time.
    bool Wait(std::istringstream& words);
    // Opens the applet of that name or index; false (reported) when there is none.
    bool OpenApplet(const std::string& which);
    // Runs "module,entry arguments" as rundll32 does; false (reported) when there is no such
    // entry.
    bool RunLibraryEntry(const std::string& commandLine);
    // Calls an automation member as a script on this computer does ("PROGID MEMBER[.MEMBER...]
    // ARGS..."); false (reported) when the line names nothing that can be called.
    bool CallMember(const std::string& line);
    std::optional<HWND> Control(vsp::ui::UserSession& session, const std::string& which);
    // The control of that id or caption, or null; nothing is reported.
    HWND FindControl(vsp::ui::UserSession& session, const std::string& which);
    // Clicks the spot of the control that `which` names (see FindSpot), brought into sight
    // with the wheel as a person scrolls; false (reported) when there is none.
    bool ClickSpot(vsp::ui::UserSession& session, HWND control, const std::string& which,
                   bool byNumber);
    void PrintNewMessages();

    std::istream& m_input;
    std::string m_actions;   // what help prints
    std::string m_openFirst; // the applet opened before the first line, if any
    Typing m_typing;
    size_t m_lineNumber = 0;
    bool m_failed = false;
    bool m_watching = false;  // a rule waits for the next dialog
    std::string m_waitingFor; // the text a wait looks for; cleared when a dialog shows it
    size_t m_messagesShown = 0;
    size_t m_windowsShown = 0; // windows that took the person's lines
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
        if (m_typing == Typing::Script)
            std::cout << "> " << Printable(*line) << "\n";
        return true;
    }
    return false;
}

bool PanelSession::Fail(const std::string& what) {
    // The words of the script are in it, and a script is outside text like any file.
    std::cerr << "vspbox: line " << m_lineNumber << ": " << Printable(what) << "\n";
    m_failed = true;
    // The session is over: a window that comes up while the open ones close waits no longer
    // than this for a person.
    m_user.SetPatience(kLeaveGrace);
    return false;
}

bool PanelSession::GoOnAfterAWrongLine() {
    if (m_typing != Typing::Terminal)
        return false;
    m_failed = false;
    m_user.SetPatience(kPersonPatience);
    return true;
}

void PanelSession::PrintNewMessages() {
    std::vector<vsp::ui::ShownText> shown = m_user.Transcript();
    for (; m_messagesShown < shown.size(); ++m_messagesShown) {
        const vsp::ui::ShownText& text = shown[m_messagesShown];
        if (text.kind == vsp::ui::ShownText::Kind::MessageBox)
            std::cout << "message box \"" << text.caption << "\": " << text.text << " -> "
                      << text.answer << "\n";
        else if (text.kind == vsp::ui::ShownText::Kind::Help)
            std::cout << "help shown: " << text.text << "\n";
        else if (text.kind == vsp::ui::ShownText::Kind::Unanswered)
            std::cout << "nobody answered: " << text.caption << "\n";
    }
}

void PanelSession::WatchNextDialog() {
    if (m_watching)
        return;
    m_watching = true;
    m_user.OnDialog("", [this](vsp::ui::UserSession& session) {
        m_watching = false;
        AtDialog(session);
    });
}

HWND PanelSession::FindControl(vsp::ui::UserSession& session, const std::string& which) {
    HWND control = nullptr;
    if (!which.empty() &&
        std::all_of(which.begin(), which.end(), [](unsigned char c) { return std::isdigit(c); }))
        control = session.Item(std::stoi(which));
    if (control == nullptr)
        control = FindByCaption(session.Window(), which);
    // A question of an exchange is a page: its buttons belong to the exchange dialog.
    HWND exchange = ExchangeDialogOf(session.Window());
    if (control == nullptr && exchange != nullptr)
        control = FindByCaption(exchange, which);
    return control;
}

std::optional<HWND> PanelSession::Control(vsp::ui::UserSession& session, const std::string& which) {
    HWND control = FindControl(session, which);
    if (control == nullptr) {
        Fail("no control \"" + which + "\" in \"" + Caption(session.Window()) + "\"");
        return std::nullopt;
    }
    return control;
}

bool PanelSession::ClickSpot(vsp::ui::UserSession& session, HWND control, const std::string& which,
                             bool byNumber) {
    RECT client{};
    GetClientRect(control, &client);
    for (int turn = 0; turn <= kMaximumWheelTurns; ++turn) {
        std::vector<vsp::ui::WindowSpot> spots = SpotsOf(control);
        std::optional<size_t> found = FindSpot(spots, which, byNumber);
        if (!found)
            return Fail("no \"" + which + "\" in control \"" + Caption(control) + "\" (" +
                        std::to_string(GetDlgCtrlID(control)) + ")");
        const RECT& rect = spots[*found].rect;
        if (rect.top >= client.top && rect.bottom <= client.bottom) {
            session.ClickAt(control,
                            POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
            return true;
        }
        // Out of sight: a turn of the wheel towards it, as a person scrolls.
        session.Wheel(control, rect.top < client.top ? 120 : -120);
        std::vector<vsp::ui::WindowSpot> after = SpotsOf(control);
        if (*found < after.size() && after[*found].rect.top == rect.top)
            break; // the control does not scroll
    }
    return Fail("\"" + which + "\" cannot be brought into sight in control \"" + Caption(control) +
                "\"");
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

bool PanelSession::Wait(std::istringstream& words) {
    std::string text;
    std::getline(words >> std::ws, text);
    int seconds = kDefaultWaitSeconds;
    size_t space = text.find_last_of(' ');
    if (space != std::string::npos && space + 1 < text.size() && text.size() - space <= 5 &&
        std::all_of(text.begin() + static_cast<long>(space) + 1, text.end(),
                    [](unsigned char c) { return std::isdigit(c); })) {
        seconds = std::stoi(text.substr(space + 1));
        text.erase(space);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
    }
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    if (text.empty())
        return Fail("wait needs the text to wait for: wait TEXT [SECONDS]");
    if (seconds < 1 || seconds > kMaximumWaitSeconds)
        return Fail("a wait lasts 1 to " + std::to_string(kMaximumWaitSeconds) + " seconds");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    m_waitingFor = text;
    while (!m_failed) {
        // A dialog that opened meanwhile and showed the text has ended the wait (and taken
        // the lines after it).
        if (m_waitingFor.empty() || TextShows(text)) {
            m_waitingFor.clear();
            return true;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            m_waitingFor.clear();
            return Fail("\"" + text + "\" did not show within " + std::to_string(seconds) +
                        " seconds");
        }
        WatchNextDialog();
        if (vsp::ui::PumpMessages() == 0)
            vsp::ui::WaitForMessage(std::min(
                kWaitLook, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
    }
    m_waitingFor.clear();
    return false;
}

bool PanelSession::Act(vsp::ui::UserSession& session, const std::string& verb,
                       std::istringstream& words) {
    std::string which;
    if (verb == "click" || verb == "fill" || verb == "select" || verb == "check") {
        words >> which;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (verb == "click" && !rest.empty()) {
            // A caption of several words, else a control and what reads so inside it (a
            // link, a grid's row).
            if (HWND whole = FindControl(session, which + " " + rest)) {
                session.Click(whole);
                return true;
            }
            HWND inside = FindControl(session, which);
            if (inside == nullptr || SpotsOf(inside).empty())
                return Fail("no control \"" + which + " " + rest + "\" in \"" +
                            Caption(session.Window()) + "\"");
            return ClickSpot(session, inside, rest, false);
        }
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
        } else if (verb == "fill" && IsDropDownList(*control, className)) {
            // Nothing can be typed into it: a fill would leave it as it was, and OK would take
            // what it showed.
            return Fail("control \"" + which +
                        "\" is a drop-down list: nothing can be typed into it (select " + which +
                        " ITEM picks one of its items)");
        } else if (verb == "fill") {
            session.Focus(*control);
            session.Fill(GetDlgCtrlID(*control), rest);
        } else if (verb == "select" && Lower(className) == Lower(WC_TABCONTROL)) {
            // A tab is picked by its text, as a person clicks it.
            int count = static_cast<int>(SendMessageA(*control, TCM_GETITEMCOUNT, 0, 0));
            for (int index = 0; index < count && index < kMaximumTabs; ++index) {
                char text[256] = {};
                TCITEMA item{TCIF_TEXT, 0, 0, text, sizeof text, 0, 0};
                SendMessageA(*control, TCM_GETITEMA, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(&item));
                if (Lower(text) == Lower(rest)) {
                    session.SelectTab(GetDlgCtrlID(*control), index);
                    return true;
                }
            }
            return Fail("no tab \"" + rest + "\" in control \"" + which + "\"");
        } else if (verb == "select") {
            if (!session.Select(GetDlgCtrlID(*control), rest))
                return Fail("no item \"" + rest + "\" in control \"" + which + "\"");
        } else {
            session.Check(GetDlgCtrlID(*control), Lower(rest) == "on");
        }
        return true;
    }
    if (verb == "row" || verb == "dblrow") {
        std::string rowText;
        words >> which;
        std::getline(words >> std::ws, rowText);
        std::optional<HWND> control = Control(session, which);
        if (!control)
            return false;
        char className[64] = {};
        GetClassNameA(*control, className, sizeof className);
        // A property grid's row is clicked where it reads, by its number or its name.
        if (verb == "row" && Lower(className) != Lower(WC_LISTVIEW) && !SpotsOf(*control).empty())
            return ClickSpot(session, *control, rowText, true);
        int row = -1;
        if (!rowText.empty() && rowText.size() <= 6 &&
            std::all_of(rowText.begin(), rowText.end(),
                        [](unsigned char c) { return std::isdigit(c); }))
            row = std::stoi(rowText);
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
        std::optional<vsp::ui::KeyChord> key = vsp::ui::ParseKeyName(name);
        if (!key)
            return Fail("no key \"" + name + "\" (" + vsp::ui::kKeyNames + ")");
        session.Key(key->key, key->modifiers);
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
    if (verb == "wait")
        return Wait(words);
    if (verb == "dump")
        return true;
    if (verb == "help") {
        std::cout << m_actions;
        return true;
    }
    return Fail("unknown action \"" + verb + "\" (help lists the actions)");
}

void PanelSession::AtDialog(vsp::ui::UserSession& session) {
    HWND dialog = session.Window();
    // A device-server exchange and a refresh of the device-server list run by themselves; only
    // an exchange's questions (pages of their own) wait for the person.
    const int templateId = vsp::ui::DialogTemplateId(dialog);
    if (templateId == kExchangeDialogTemplate || templateId == kRefreshDialogTemplate) {
        WatchNextDialog();
        return;
    }
    ++m_windowsShown;
    if (m_failed) {
        Leave(dialog); // came up while the session's windows close
        return;
    }
    if (!m_waitingFor.empty() && Tree(dialog).find(m_waitingFor) != std::string::npos)
        m_waitingFor.clear(); // what the person waited for has come
    PrintNewMessages();
    std::cout << Tree(dialog);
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
        if (!Act(session, verb, words)) {
            if (IsOpen(dialog) && GoOnAfterAWrongLine())
                continue;
            break;
        }
        PrintNewMessages();
        if (IsOpen(dialog) && verb != "answer" && verb != "file" && verb != "help")
            std::cout << Tree(dialog);
    }
    if (m_failed)
        Leave(dialog);
}

void PanelSession::Leave(HWND dialog) {
    // Cancel, as a person leaves a window; the windows it brings up are left the same way
    // (the rule below, and the short patience a failure sets for any other).
    if (!IsOpen(dialog))
        return;
    WatchNextDialog();
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    const auto deadline = std::chrono::steady_clock::now() + kLeaveGrace;
    while (IsOpen(dialog) && std::chrono::steady_clock::now() < deadline)
        if (vsp::ui::PumpMessages() == 0)
            vsp::ui::WaitForMessage(kWaitLook);
    if (!IsOpen(dialog))
        return;
    // A window that Cancel does not close (a message with OK alone, one busy with its timers)
    // ends all the same: the session is over.
    if (!EndDialog(dialog, IDCANCEL))
        if (HWND exchange = ExchangeDialogOf(dialog))
            EndDialog(exchange, IDCANCEL);
}

bool PanelSession::OpenApplet(const std::string& which) {
    int index = -1;
    for (size_t i = 0; i < m_panel.Applets().size(); ++i)
        if (Lower(m_panel.Applets()[i].name) == Lower(which) || std::to_string(i) == which)
            index = static_cast<int>(i);
    if (index < 0)
        return Fail("no applet \"" + which + "\"");
    WatchNextDialog();
    const size_t windowsBefore = m_windowsShown;
    const size_t textsBefore = m_user.Transcript().size();
    m_panel.Open(index);
    PrintNewMessages();
    if (m_failed || m_windowsShown != windowsBefore)
        return !m_failed;
    // Nothing opened: what the applet said instead, if anything.
    std::string reason = "it brought up no window (is it open in another program of this "
                         "computer?)";
    std::vector<vsp::ui::ShownText> shown = m_user.Transcript();
    for (size_t i = textsBefore; i < shown.size(); ++i)
        if (shown[i].kind == vsp::ui::ShownText::Kind::MessageBox)
            reason = "it said \"" + shown[i].text + "\"";
    return Fail("\"" + m_panel.Applets()[static_cast<size_t>(index)].name +
                "\" did not open: " + reason);
}

bool PanelSession::RunLibraryEntry(const std::string& commandLine) {
    WatchNextDialog();
    std::string why;
    if (!RunDllEntry(nullptr, commandLine, SW_SHOWNORMAL, &why))
        return Fail(why);
    PrintNewMessages();
    return true;
}

bool PanelSession::CallMember(const std::string& line) {
    std::istringstream words(line);
    std::string progId;
    std::string path;
    words >> progId >> path;
    if (path.empty())
        return Fail("call takes PROGID MEMBER[.MEMBER...] [ARGS...]");
    std::vector<vsp::com::Variant> arguments;
    for (std::string word; words >> word;) {
        vsp::com::Variant value;
        std::string error;
        if (!Automation::Argument(word, &value, &error))
            return Fail(error);
        arguments.push_back(std::move(value));
    }
    Automation automation;
    std::string error;
    vsp::com::ComPtr<IDispatch> object = automation.Create(progId, &error);
    if (!object)
        return Fail(automation.SetupError().empty() ? error : automation.SetupError());
    WatchNextDialog();
    // Each member on what the one before gave; what the last gave is printed, as is a member
    // that answers a success other than S_OK (a person cancelled what it asked) or fails.
    std::istringstream members(path);
    std::string member;
    for (bool first = true; std::getline(members, member, '.'); first = false) {
        Automation::Result call = Automation::Call(
            object.Get(), member, first ? arguments : std::vector<vsp::com::Variant>());
        PrintNewMessages();
        if (!call.Ok() || call.result != S_OK) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(call.result));
            std::cout << member << " answered "
                      << (call.result == S_FALSE ? "S_FALSE (" + std::string(code) + ")" : code)
                      << (call.Ok() ? "" : ": " + Printable(call.error)) << "\n";
            return true;
        }
        object = Automation::Object(call.value);
        if (members.peek() == std::char_traits<char>::eof()) {
            std::cout << member << ": " << Automation::Describe(call.value) << "\n";
        } else if (!object) {
            std::cout << member << " gave no object\n";
            return true;
        }
    }
    return true;
}

int PanelSession::Run() {
    m_user.SetPatience(kPersonPatience);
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
    bool acted = false;
    while ((!m_failed || GoOnAfterAWrongLine()) && NextLine(&line)) {
        acted = true;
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
                continue; // the loop's test decides whether the session goes on
        } else if (verb == "rundll") {
            std::string commandLine;
            std::getline(words >> std::ws, commandLine);
            if (!RunLibraryEntry(commandLine))
                continue;
        } else if (verb == "properties") {
            std::string port;
            words >> port;
            WatchNextDialog();
            std::string why = "properties takes a port name (properties COM3)";
            if (port.empty() || vsp::ui::ShowPortProperties(nullptr, port, &why) < 0) {
                Fail(why);
                continue;
            }
            PrintNewMessages();
        } else if (verb == "call") {
            std::string rest;
            std::getline(words >> std::ws, rest);
            if (!CallMember(rest))
                break;
        } else if (verb == "answer") {
            Answer(words);
        } else if (verb == "help") {
            std::cout << m_actions;
        } else {
            Fail("\"" + verb +
                 "\" needs an open applet (list, open, rundll, properties, call, answer and help "
                 "come before)");
        }
    }
    m_panel.Close();
    if (!acted && !m_failed) {
        std::cerr << "vspbox: no actions were given: the panel takes a person's actions, one per "
                     "line, from standard input (or --script FILE).\n"
                  << m_actions;
        return 2;
    }
    return m_failed ? 1 : 0;
}

// The session of `panel` (openFirst empty) or of `wizard`: its options, the machine as the
// product's setup leaves it, and the person's lines.
int RunSession(Context& context, const std::vector<std::string>& args, const char* usage,
               const std::string& actions, const std::string& openFirst) {
    std::ifstream file;
    std::vector<std::uint32_t> targets;
    for (size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            std::cerr << usage;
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
            std::cerr << usage;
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
    if (!file.is_open() && isatty(STDIN_FILENO))
        std::cerr << "vspbox: type one action per line (help lists them); end with Ctrl-D\n";
    Typing typing = !file.is_open() && isatty(STDIN_FILENO) ? Typing::Terminal : Typing::Script;
    int status = PanelSession(file.is_open() ? static_cast<std::istream&>(file) : std::cin, actions,
                              openFirst, typing)
                     .Run();
    return machine.Shutdown() ? status : 1;
}

int RunPanel(Context& context, const std::vector<std::string>& args) {
    return RunSession(context, args, kUsage, PanelActions(), {});
}

int RunWizard(Context& context, const std::vector<std::string>& args) {
    return RunSession(context, args, kWizardUsage, WizardActions(), kWizardApplet);
}

} // namespace

void AddPanelCommands(std::vector<Command>& table) {
    table.push_back(
        {"panel", "panel [--script FILE] [--broadcast-to IP]...",
         "runs the control panel headless: lists and opens the applets, prints each dialog's "
         "window tree and takes a person's actions from standard input (or the file)",
         RunPanel, PanelActions()});
    table.push_back(
        {"wizard", "wizard [--script FILE] [--broadcast-to IP]...",
         "runs the connection wizard headless: prints its window tree after each step and takes "
         "a person's actions from standard input (or the file)",
         RunWizard, WizardActions()});
}

} // namespace vspbox
