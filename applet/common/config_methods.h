#pragma once
// The dialogs that edit a described setting's value through its "..." button (the "M" key):
// CHARDLG (a character chooser), NBITMASK (two notification bits) and HEXDLG (a placeholder).
// The dialogs themselves belong to the applets, which register them when the library starts;
// this part maps the value to what each dialog shows and back.

#include "applet/common/config_item.h"
#include "platform/ui/afxwin.h"

#include <functional>

// Runs the character chooser preset with a character; IDOK with the chosen one.
using CharDialogRunner = std::function<INT_PTR(CWnd* parent, BYTE* character)>;
// Runs the notification-bitmask dialog preset with its two boxes; IDOK with their states.
using BitmaskDialogRunner = std::function<INT_PTR(CWnd* parent, BOOL* cts, BOOL* dsr)>;

void SetCharDialogRunner(CharDialogRunner runner);
void SetBitmaskDialogRunner(BitmaskDialogRunner runner);

// Notification bits that NBITMASK edits.
constexpr int kNotifyBitCts = 0x10;
constexpr int kNotifyBitDsr = 0x04;

// Runs the item's method on its value: CHARDLG stores the chosen character (0 to 255) as the
// value, NBITMASK makes the value of the two bits alone, HEXDLG shows "HexDlgProc" and changes
// nothing. A method whose dialog is not registered changes nothing.
void RunConfigMethod(CWnd* parent, CConfigItem* item, CConfigValue* value);
