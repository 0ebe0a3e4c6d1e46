// `vspbox ui settings FILE [--tabs]` and `vspbox ui message [--type TYPE] TEXT`: windows of the
// applet library shown on the headless user interface and printed as window-tree dumps.

#include "applet/common/common_resources.h"
#include "applet/common/config_ex.h"
#include "applet/common/message_dialog.h"
#include "applet/common/settings_grid.h"
#include "platform/base/host_file.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"
#include "platform/ui/window_dump.h"
#include "platform/win32/disk_file.h"
#include "tools/setup/setup.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/help.h"
#include "tools/vspbox/printable.h"

#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>

namespace vspbox {

namespace {

// The template ID given to the host dialog built in Settings.
constexpr int kHostTemplate = 0xEA00;
// The control ID given to the tab control made for --tabs.
constexpr int kTabsId = 970;
constexpr char kUsage[] =
    "usage: vspbox ui settings FILE [--tabs] | vspbox ui message [--type TYPE] TEXT\n";

// The settings of a description file in the settings grid, or in the settings tabs.
int Settings(Context& context, const std::vector<std::string>& args) {
    // Accepts exactly FILE or FILE --tabs. "--tabs FILE" is rejected because the second word is
    // then not "--tabs".
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--tabs")) {
        std::cerr << kUsage;
        return 2;
    }
    const bool tabs = args.size() == 2;
    // The windows show a file and a text; no port needs to run.
    BootedMachine machine(context, NoPorts());
    HINSTANCE module = vsp::ui::ApplicationInstance();
    RegisterCommonResources(module);
    int status = 0;
    {
        // The file is read here rather than by the description's loader, so that a file that
        // cannot be read is told with its reason.
        // A bare name not found here is a description file the tools install ("V3-51.sdf"),
        // so that the example runs from any folder.
        std::string name = args[0];
        std::error_code missing;
        std::string installError;
        // If InstallTools fails, the bare name is kept unchanged, so the read below reports why it
        // cannot be read.
        if (name.find_first_of("/\\") == std::string::npos &&
            !std::filesystem::exists(vsp::HostPath(name), missing) &&
            vsp::setup::InstallTools(&installError))
            name = std::string(vsp::setup::kInstallFolder) + "\\SDF\\" + name;
        // Files larger than kMaxDescriptionFileSize are refused by the read.
        vsp::HostFile file = vsp::ReadHostFile(vsp::HostPath(name), vsp::kMaxDescriptionFileSize);
        if (!file.Read()) {
            // Errors name the file as typed in args[0], not the installed path it may have been
            // turned into.
            std::cerr << "vspbox: " << Printable(args[0]) << ": " << file.error << "\n";
            return 1;
        }
        CConfigEx settings;
        CString error;
        if (!settings.LoadText(file.content, &error)) {
            std::cerr << "vspbox: " << Printable(args[0]) << ": " << Printable(error.Str()) << "\n";
            return 1;
        }
        // A 320 by 240 dialog-unit popup whose title uses only the file's name, with a default OK
        // button in its lower right corner.
        vsp::ui::DialogTemplate host{
            kHostTemplate,
            "Settings of " + std::filesystem::path(args[0]).filename().string(),
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
            0,
            0,
            320,
            240,
            {{"BUTTON", "OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 263, 219, 50, 14}}};
        CDialog dialog;
        if (!dialog.CreateIndirect(&host)) {
            std::cerr << "vspbox: the host dialog could not be made\n";
            return 1;
        }
        // Covers the dialog above the OK button, which sits at 219. The offset of 7 is applied
        // after MapDialogRect, so it is in pixels.
        CRect area(0, 0, 313, 212);
        dialog.MapDialogRect(&area);
        area.OffsetRect(7, 7);
        CConfigCtrl grid;
        CConfigTabCtrl tabControl;
        bool shown = false;
        if (tabs) {
            HWND window = ::CreateWindowExA(
                0, WC_TABCONTROL, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, area.left, area.top,
                area.Width(), area.Height(), dialog.m_hWnd,
                reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kTabsId)), nullptr, nullptr);
            // The && chain stops at the first failure, so the exchange runs only on a subclassed
            // tab control.
            shown = window != nullptr && tabControl.SubclassWindow(window) &&
                    CConfigTabExchange(TRUE, &tabControl).Exchange(&settings);
        } else {
            shown = grid.CreateEx(WS_EX_CLIENTEDGE, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                  area, &dialog, CPropertyCtrl::kHostId) &&
                    CConfigCtrlExchange(TRUE, &grid).Exchange(&settings);
            // Statuses are refreshed only when the grid was created and filled.
            if (shown)
                grid.UpdateStatuses(nullptr);
        }
        // Queued messages are handled before the dump, so the tree is read after the new windows
        // have processed them.
        vsp::ui::PumpMessages(1000);
        if (shown) {
            std::cout << Printable(vsp::ui::DumpWindowTree(dialog.m_hWnd), LineBreaks::Keep);
        } else {
            std::cerr << "vspbox: the settings could not be shown\n";
            status = 1;
        }
        // Only one of the two controls was created; each is destroyed only if it has a window, and
        // both go before their parent dialog.
        if (tabControl.m_hWnd != nullptr)
            tabControl.DestroyWindow();
        if (grid.m_hWnd != nullptr)
            grid.DestroyWindow();
        dialog.DestroyWindow();
    }
    return machine.Shutdown() ? status : 1;
}

// The applets' message dialog, answered with its default button.
int Message(Context& context, const std::vector<std::string>& args) {
    UINT type = MB_OK;
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) {
        // A trailing "--type" with no value fails this test and is taken as the text when no text
        // has been given yet.
        if (args[i] == "--type" && i + 1 < args.size()) {
            // The whole word a number of 32 bits (decimal, 0x hexadecimal or 0 octal).
            const std::string& word = args[++i];
            std::size_t used = 0;
            unsigned long long number = 0;
            try {
                number = std::stoull(word, &used, 0);
            } catch (const std::exception&) {
                used = 0;
            }
            // Requiring a leading digit rejects "-1", "+5" and " 5", which stoull would accept.
            // "0x24" parses as 36 using all four characters, while "0x" stops after "0" with used
            // 1, so it is refused.
            if (word.empty() || used != word.size() ||
                !std::isdigit(static_cast<unsigned char>(word[0])) || number > 0xFFFFFFFFull) {
                std::cerr << "vspbox: not a message type: " << Printable(word)
                          << " (a number such as 0x24)\n";
                return 2;
            }
            type = static_cast<UINT>(number);
        } else if (text.empty()) {
            text = args[i];
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (text.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    BootedMachine machine(context, NoPorts());
    RegisterCommonResources(vsp::ui::ApplicationInstance());
    std::string dump;
    int answer = 0;
    {
        vsp::ui::ScriptedUser user;
        // The handler matches the message dialog by its resource ID. It records the dump before
        // Enter chooses the default button, because the dialog is gone once that key is handled.
        user.OnDialog("#" + std::to_string(IDD_MESSAGE), [&dump](vsp::ui::UserSession& session) {
            dump = session.Dump();
            session.Key(VK_RETURN);
        });
        answer = ShowMessage(text.c_str(), type);
    }
    // If the dialog never appeared, dump stays empty and only the answer line is printed.
    std::cout << Printable(dump, LineBreaks::Keep) << "answer: " << answer << "\n";
    return machine.Shutdown() ? 0 : 1;
}

int RunUi(Context& context, const std::vector<std::string>& args) {
    // Drops the verb word; for no arguments, rest is empty and the verb is reported as empty.
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (!args.empty() && args[0] == "settings")
        return Settings(context, rest);
    if (!args.empty() && args[0] == "message")
        return Message(context, rest);
    std::cerr << "vspbox: " << VerbProblem("ui", args.empty() ? "" : args[0]) << "\n";
    return 2;
}

} // namespace

void AddUiCommands(std::vector<Command>& table) {
    // The name, the usage line, the description and the handler that the command table dispatches
    // "ui" to.
    table.push_back({"ui", "ui settings FILE [--tabs] | ui message [--type TYPE] TEXT",
                     "shows a description file's settings in the settings grid (or tabs), or a "
                     "message dialog, and prints the window tree",
                     RunUi});
}

} // namespace vspbox
