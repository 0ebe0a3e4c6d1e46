// The method dialogs of described settings.

#include "applet/common/config_methods.h"

#include "applet/common/value_conversion.h"

namespace {

// Registered once by the library at start, read on the user-interface thread.
CharDialogRunner g_charDialog;
BitmaskDialogRunner g_bitmaskDialog;

} // namespace

// Replaces any earlier runner; an empty function makes the character method do nothing.
void SetCharDialogRunner(CharDialogRunner runner) {
    g_charDialog = std::move(runner);
}

void SetBitmaskDialogRunner(BitmaskDialogRunner runner) {
    g_bitmaskDialog = std::move(runner);
}

void RunConfigMethod(CWnd* parent, CConfigItem* item, CConfigValue* value) {
    if (item == nullptr || value == nullptr)
        return;
    // The stored value is read as an int through the item's type first, so both dialogs start from
    // the current setting.
    int number = 0;
    ValueToInt(value->GetData(), &number, item->GetType());
    switch (item->GetMethod()) {
    case CfgMethod::CharDialog: {
        if (!g_charDialog)
            return;
        // Only the low byte reaches the chooser: a value of 0x141 shows as 0x41.
        BYTE character = static_cast<BYTE>(number & 0xFF);
        if (g_charDialog(parent, &character) == IDOK)
            ValueFromInt(character, value->GetData(), item->GetType());
        return;
    }
    case CfgMethod::NotifyBitmask: {
        if (!g_bitmaskDialog)
            return;
        // Bits other than the two are dropped on OK: with 0x15 and both boxes left checked, the
        // value written is 0x14.
        BOOL cts = (number & kNotifyBitCts) != 0;
        BOOL dsr = (number & kNotifyBitDsr) != 0;
        if (g_bitmaskDialog(parent, &cts, &dsr) == IDOK)
            ValueFromInt((cts ? kNotifyBitCts : 0) | (dsr ? kNotifyBitDsr : 0), value->GetData(),
                         item->GetType());
        return;
    }
    // Shows a message box owned by the parent's window when there is a parent, and leaves the
    // value alone.
    case CfgMethod::HexDialog:
        ::MessageBoxA(parent != nullptr ? parent->m_hWnd : nullptr, "HexDlgProc", "", MB_OK);
        return;
    case CfgMethod::None:
        return;
    }
}
