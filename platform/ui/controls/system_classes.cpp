// Registration of the standard control classes and the dialog class, once per process.

#include "platform/ui/controls/control_support.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"

#include <mutex>

namespace vsp::ui {

// std::call_once registers the classes a single time, even when several threads call at once.
// Later calls return without doing anything.
void EnsureSystemClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct Entry {
            const char* name;
            WNDPROC procedure;
            UINT style;
            LPCSTR cursor;
            int extra;
        };
        // Each row gives a class name, its procedure, its class style, its cursor and its extra
        // window bytes. The dialog class reserves DLGWINDOWEXTRA, and the extended combo box
        // shares the combo box procedure.
        const Entry entries[] = {
            {WC_STATIC, StaticProcedure, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, 0},
            {WC_BUTTON, ButtonProcedure, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, 0},
            {WC_EDIT, EditProcedure, CS_DBLCLKS, IDC_IBEAM, 0},
            {WC_LISTBOX, ListBoxProcedure, CS_DBLCLKS, IDC_ARROW, 0},
            {WC_COMBOBOX, ComboBoxProcedure, CS_DBLCLKS, IDC_ARROW, 0},
            {WC_COMBOBOXEX, ComboBoxProcedure, CS_DBLCLKS, IDC_ARROW, 0},
            {WC_LISTVIEW, ListViewProcedure, CS_DBLCLKS, IDC_ARROW, 0},
            {UPDOWN_CLASS, UpDownProcedure, 0, IDC_ARROW, 0},
            {WC_IPADDRESS, IpAddressProcedure, 0, IDC_IBEAM, 0},
            {WC_TABCONTROL, TabProcedure, CS_DBLCLKS, IDC_ARROW, 0},
            {PROGRESS_CLASS, ProgressProcedure, 0, IDC_ARROW, 0},
            {STATUSCLASSNAMEA, StatusBarProcedure, CS_DBLCLKS, IDC_ARROW, 0},
            {TOOLTIPS_CLASSA, TooltipProcedure, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, 0},
            {WC_DIALOG, DefDlgProcA, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, DLGWINDOWEXTRA},
        };
        for (const Entry& entry : entries) {
            WNDCLASSA windowClass{};
            // Every class is registered as global, with no instance handle and no background
            // brush.
            windowClass.style = entry.style | CS_GLOBALCLASS;
            windowClass.lpfnWndProc = entry.procedure;
            windowClass.cbWndExtra = entry.extra;
            windowClass.hCursor = LoadCursorA(nullptr, entry.cursor);
            windowClass.lpszClassName = entry.name;
            // Failed registrations are not reported, and the loop goes on to the next class.
            RegisterClassA(&windowClass);
        }
    });
}

} // namespace vsp::ui

void InitCommonControls() {
    vsp::ui::EnsureSystemClasses();
}

// The requested class set is ignored. Every class in the table is registered and TRUE is returned.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) {
    vsp::ui::EnsureSystemClasses();
    return TRUE;
}
