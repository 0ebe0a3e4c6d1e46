#pragma once
// The texts of the device-server exchange, its dialog and its list entries, by string-table
// id. A text may carry a link ("~More info...|Htopic.htm~") that the link-text control shows.

#include "platform/ui/mfc_core.h"
#include "platform/win32/types.h"

// The text of a string id; empty for an id this table does not hold.
CString LoadDSString(UINT id);
// Adds the texts to a module's string table.
void RegisterDSStrings(HINSTANCE module);

// Ids that the code names often.
constexpr UINT IDS_DS_NO_RESPONSE = 206;
constexpr UINT IDS_DS_UPGRADING = 230;
constexpr UINT IDS_DS_CHANGING_IP = 231;
constexpr UINT IDS_DS_MAPPING = 232;
constexpr UINT IDS_DS_LOGGING_IN = 233;
constexpr UINT IDS_DS_INITIALIZING = 234;
constexpr UINT IDS_DS_REBOOTING = 235;
constexpr UINT IDS_DS_SWITCHING_TO_LOADER = 236;
constexpr UINT IDS_DS_CONNECTING = 238;
constexpr UINT IDS_DS_CANNOT_CONNECT = 239;
constexpr UINT IDS_DS_SELECTING = 240;
constexpr UINT IDS_DS_LOGIN_UNEXPECTED = 241;
constexpr UINT IDS_DS_PRESS_SETUP = 246;
constexpr UINT IDS_DS_LOGGING_OUT = 250;
constexpr UINT IDS_DS_CHECKING_STATUS = 251;
constexpr UINT IDS_DS_ERROR_REPLY = 260;
constexpr UINT IDS_DS_BAD_MAC = 264;
constexpr UINT IDS_DS_NO_REPLY_NETWORK = 265;
constexpr UINT IDS_DS_NO_REPLY_SERIAL = 266;
constexpr UINT IDS_DS_WRONG_PASSWORD = 277;
constexpr UINT IDS_DS_ENTER_PASSWORD = 278;
constexpr UINT IDS_DS_SERIAL_SESSION = 280;
constexpr UINT IDS_DS_INVALID_IP = 285;
constexpr UINT IDS_DS_LOADER_FAILED = 288;
constexpr UINT IDS_DS_PLEASE_WAIT = 417;
constexpr UINT IDS_DS_UNSENDABLE_VALUE = 430;
constexpr UINT IDS_DS_CONNECTED = 420;
constexpr UINT IDS_DS_CONNECTION_LOST = 421;
