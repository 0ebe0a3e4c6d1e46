// The windows and messages a person at the panel sees.

#include "tools/vspbox/panel_tree.h"

#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dump.h"

namespace vspbox {

namespace {

// A thread never has more top-level windows here.
constexpr int kMaximumTopWindows = 4096;

} // namespace

// Gives the parent only when that parent was built from the exchange's dialog template; a window
// without a parent, or with a parent of another template, gives null.
HWND ExchangeDialogOf(HWND window) {
    HWND parent = GetParent(window);
    return parent != nullptr && vsp::ui::DialogTemplateId(parent) == kExchangeDialogTemplate
               ? parent
               : nullptr;
}

std::string FrontTree(HWND window) {
    HWND exchange = ExchangeDialogOf(window);
    // A page of the exchange is shown through its whole dialog, so that the dump includes the
    // buttons the page itself lacks.
    return vsp::ui::DumpWindowTree(exchange != nullptr ? exchange : window);
}

bool TextShows(const std::string& text) {
    const DWORD self = GetCurrentThreadId();
    // Counts down the windows visited, so a z-order that changes while it is walked cannot keep
    // the loop going past kMaximumTopWindows.
    int left = kMaximumTopWindows;
    for (HWND top = GetTopWindow(GetDesktopWindow()); top != nullptr && left-- > 0;
         top = GetWindow(top, GW_HWNDNEXT))
        if (GetWindowThreadProcessId(top, nullptr) == self && IsWindowVisible(top) &&
            vsp::ui::DumpWindowTree(top).find(text) != std::string::npos)
            return true;
    return false;
}

void ShownTextPrinter::PrintNew(const vsp::ui::ScriptedUser& user, std::ostream& out) {
    std::vector<vsp::ui::ShownText> shown = user.Transcript();
    // m_printed persists between calls, so each call prints only transcript entries added since;
    // entries of any other kind are skipped but still counted.
    for (; m_printed < shown.size(); ++m_printed) {
        const vsp::ui::ShownText& text = shown[m_printed];
        if (text.kind == vsp::ui::ShownText::Kind::MessageBox)
            out << "message box \"" << text.caption << "\": " << text.text << " -> " << text.answer
                << "\n";
        else if (text.kind == vsp::ui::ShownText::Kind::Help)
            out << "help shown: " << text.text << "\n";
        else if (text.kind == vsp::ui::ShownText::Kind::Unanswered)
            out << "nobody answered: " << text.caption << "\n";
    }
}

} // namespace vspbox
