/*
 * Declares the ids of the device-server texts and the two calls that reach them: RegisterDSStrings
 * puts the whole table into a module's string table, and LoadDSString looks one id up, giving an
 * empty text for an id with no entry. The first group holds the exchange's own messages, and the
 * second holds those of the manager and its jobs.
 */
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
// The firmware uploads show this on the progress page before their blocks go out, and the serial
// loader link shows it once the loader answers.
constexpr UINT IDS_DS_PLEASE_WAIT = 417;
constexpr UINT IDS_DS_UNSENDABLE_VALUE = 430;
constexpr UINT IDS_DS_CONNECTED = 420;
constexpr UINT IDS_DS_CONNECTION_LOST = 421;

// The manager, its refresh, jobs, settings sessions, upload and demos.
constexpr UINT IDS_IO_DEMO_TITLE = 16;
// The two groups share no id, because 237 and 242 to 249 fill gaps in the first group, so a new id
// must be checked against both lists.
constexpr UINT IDS_SCOUTEL_TITLE = 201;
constexpr UINT IDS_DS_SETTINGS_TITLE = 202;
constexpr UINT IDS_DS_MODE_LOCAL = 203;
constexpr UINT IDS_DS_MODE_BOOK = 204;
constexpr UINT IDS_DS_MODE_COM = 205;
// Progress text of the older network procedure while it sends the loader its reset command.
constexpr UINT IDS_DS_RESETTING_LOADER = 237;
// Shown while the serial upgrade waits for the loader, which asks for its first block only after a
// power-up with the setup button held.
constexpr UINT IDS_DS_POWER_UP_WITH_BUTTON = 242;
constexpr UINT IDS_DS_SDF_ERROR = 243;
// Asked with Yes and Cancel each time the chosen firmware file cannot be read, after which the
// browse page comes back.
constexpr UINT IDS_DS_FILE_NOT_OPENED = 244;
constexpr UINT IDS_DS_SERIAL_UPGRADE_DONE = 245;
constexpr UINT IDS_DS_IN_UPGRADE_MODE = 247;
// Offered with Yes, No and Cancel after an upload when the status reports error mode; only Yes
// logs in and initialises.
constexpr UINT IDS_DS_INIT_REQUIRED = 248;
constexpr UINT IDS_DS_UPGRADE_DONE = 249;
constexpr UINT IDS_DS_LOADER_ERROR = 254;
constexpr UINT IDS_DS_OLD_FIRMWARE = 255;
constexpr UINT IDS_DS_STILL_IN_LOADER = 256;
constexpr UINT IDS_DS_STILL_ERROR_MODE = 276;
constexpr UINT IDS_DS_INIT_RECOMMENDED = 279;
constexpr UINT IDS_DS_DATA_CONNECTION = 281;
constexpr UINT IDS_DS_DHCP_CONFLICT = 282;
constexpr UINT IDS_DS_UDP_REQUIRED = 283;
constexpr UINT IDS_DS_INIT_NOT_ALLOWED = 284;
constexpr UINT IDS_DS_LOST_AFTER_CHANGE_IP = 286;
constexpr UINT IDS_DS_NEW_IP_UNREACHABLE = 287;
// Shown on the error page with a reason text, such as the file check's explanation of a bad size
// or trailer.
constexpr UINT IDS_DS_UPGRADE_FAILED = 290;
constexpr UINT IDS_DS_PASSWORDS_DIFFER = 291;
constexpr UINT IDS_DS_DUPLICATE_ENTRY = 292;
// The no-reply page of the loader reset, set only when the upload started from normal firmware.
constexpr UINT IDS_DS_LOST_IN_LOADER = 293;
// The error page attached to every queued firmware block.
constexpr UINT IDS_DS_UPLOAD_ABORTED = 294;
constexpr UINT IDS_DS_SERIAL_PORT_BUSY = 295;
constexpr UINT IDS_DS_SELECT_UNREACHABLE = 296;
constexpr UINT IDS_DS_SERIAL_UPLOAD_FAILED = 297;
constexpr UINT IDS_DS_BROADCAST_NOT_SUPPORTED = 300;
constexpr UINT IDS_DS_PASSWORD_DISABLED = 302;
constexpr UINT IDS_DS_FACTORY_DEFAULTS = 303;
constexpr UINT IDS_DS_DEFAULTS_KEEP_IP = 304;
constexpr UINT IDS_DS_LOST_AFTER_INIT = 305;
// Given to the reboot-and-reselect and status calls after an upload, as the text for a device
// server that is not found again.
constexpr UINT IDS_DS_LOST_AFTER_UPGRADE = 306;
constexpr UINT IDS_DS_SDF_NOT_FOUND = 416;
constexpr UINT IDS_DS_SELECT_NO_REPLY = 418;
// The two-step upload shows IMAGE1 while the loader image is sent and IMAGE2 for the firmware
// image after the restart.
constexpr UINT IDS_DS_UPLOADING_IMAGE1 = 422;
constexpr UINT IDS_DS_UPLOADING_IMAGE2 = 423;
constexpr UINT IDS_DS_BROADCAST_PORT_BUSY = 424;
constexpr UINT IDS_DS_NONE_DISCOVERED = 426;
constexpr UINT IDS_DS_BOOK_EMPTY = 427;
constexpr UINT IDS_DS_NONE_SELECTED = 428;
constexpr UINT IDS_DS_BOOK_NOT_SAVED = 431;
constexpr UINT IDS_DS_VALUE_REFUSED = 432;
