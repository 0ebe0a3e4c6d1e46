#pragma once
// The resources of the applet library's common part: the message dialog's template (1112) and
// the string-table texts the common controls and the settings grid show. The library registers
// them in its resource module at start, together with its own.

#include "platform/ui/afxwin.h"

// String ids.
constexpr UINT IDS_NOT_A_NUMBER = 14;        // "This is not a number"
constexpr UINT IDS_INVALID_SETTING = 15;     // "Invalid setting value"
constexpr UINT IDS_SWITCH_STRING_EMPTY = 133;
constexpr UINT IDS_WIZARD_NEXT = 402;        // "Next >"
constexpr UINT IDS_WIZARD_BACK = 403;        // "< Back"
constexpr UINT IDS_WIZARD_FINISH = 404;      // "Finish"
constexpr UINT IDS_WIZARD_RESTART = 405;     // "Restart"
// The library's own texts for refusals that have none in the tables above.
constexpr UINT IDS_VALUE_TOO_LONG = 0xEF00;  // "%d" is the most a value may hold

// The message dialog's template and items.
constexpr UINT IDD_MESSAGE = 1112;
constexpr int IDC_MESSAGE_ICON = 1292;
constexpr int IDC_MESSAGE_TEXT = 1096;
constexpr int IDC_MESSAGE_DONT_SHOW = 1247;
constexpr int IDC_MESSAGE_MARKER = 1356;

void RegisterCommonResources(HINSTANCE module);
// A string of the resource module (AfxGetResourceHandle); empty when it is missing.
CString LoadCommonString(UINT id);
