#pragma once
// The resources of the device-server manager and its dialogs: templates (the manager 1051,
// the select dialog 1082, the pin demo 1054 and the I/O demo 1056, the refresh dialog 1059,
// the settings dialog 1066, the routing status 1088, the tuning settings 1111, the password
// 1037 and the notification bitmask 1080), the bitmaps of the lists and the information area,
// and the manager's icon. They join the exchange dialog's resources in the library's module
// (EnsureDSResources).

#include "platform/ui/resources.h"

#include <vector>

// Registers every resource of the device-server part (once per process).
void EnsureDSResources();

std::vector<vsp::ui::DialogTemplate> MakeScoutelTemplates();
void RegisterScoutelPictures(HINSTANCE module);

// Templates.
constexpr UINT IDD_SCOUTEL = 1051;
constexpr UINT IDD_PIN_DEMO = 1054;
constexpr UINT IDD_IO_DEMO = 1056;
constexpr UINT IDD_REFRESH = 1059;
constexpr UINT IDD_DS_SETTINGS = 1066;
constexpr UINT IDD_DS_SELECT = 1082;
constexpr UINT IDD_DS_STATUS = 1088;
constexpr UINT IDD_SCOUTEL_SETTINGS = 1111;
constexpr UINT IDD_PASSWORD = 1037;
constexpr UINT IDD_NOTIFY_BITMASK = 1080;

// Bitmaps and the icon.
constexpr UINT IDB_CONNECTION_ICONS = 1071;
constexpr UINT IDB_STATUS_ICONS = 1072;
constexpr UINT IDB_LOCAL_SEGMENT = 1107;
constexpr UINT IDB_ADDRESS_BOOK = 1108;
constexpr UINT IDB_SELECTED_DS = 1109;
constexpr UINT IDB_COM_MODE = 1110;
constexpr UINT IDI_SCOUTEL = 1220;

// Items of the manager and the dialogs built on it.
constexpr UINT IDC_ADD = 1011;
constexpr UINT IDC_REMOVE = 1012;
constexpr UINT IDC_SETTINGS = 1013; // "Pin Control" in the pin demo
constexpr UINT IDC_COM_LIST = 1014;
constexpr UINT IDC_REFRESH = 1071;
constexpr UINT IDC_EDIT_ENTRY = 1136;
constexpr UINT IDC_CHANGE_IP = 1137;
constexpr UINT IDC_BUZZ = 1138;
constexpr UINT IDC_UPGRADE = 1139;
constexpr UINT IDC_INITIALIZE = 1158;
constexpr UINT IDC_ROUTING_STATUS = 1159;
constexpr UINT IDC_ACCESS_MODE = 1165;
constexpr UINT IDC_LOCAL_LIST = 1166;
constexpr UINT IDC_BOOK_LIST = 1167;
constexpr UINT IDC_BOOK_LABEL = 1168;
constexpr UINT IDC_MODE_FRAME = 1169;
constexpr UINT IDC_INFO_TEXT = 1129;
constexpr UINT IDC_NO_NETWORK = 1232;
constexpr UINT IDC_INFO_FRAME = 1257;
constexpr UINT IDC_INFO_PICTURE = 1347;
constexpr UINT IDC_REFRESH_ICON = 1341;

// The settings dialog.
constexpr UINT IDC_SETTINGS_TABS = 1253;
constexpr UINT IDC_SCRIPT_LOAD = 1205;
constexpr UINT IDC_SCRIPT_SAVE = 1250;
constexpr UINT IDC_PASSWORD_BUTTON = 1125;

// The routing status.
constexpr UINT IDC_STATUS_GRID_AREA = 1103;
constexpr UINT IDC_RESET_OVERRUNS = 1205;

// The tuning settings.
constexpr UINT IDC_TIMER_GRANULARITY = 1117;
constexpr UINT IDC_REFRESH_TIMEOUT = 1271;
constexpr UINT IDC_REFRESH_LAST_TIMEOUT = 1114;
constexpr UINT IDC_REFRESH_RETRIES = 1115;
constexpr UINT IDC_MAX_ACTIVE = 1113;
constexpr UINT IDC_BROADCAST_PORT = 1116;
constexpr UINT IDC_ASYNC_BATCH = 1109;
constexpr UINT IDC_BROADCAST_BATCH = 1112;
constexpr UINT IDC_EXCHANGE_RETRIES = 1111;
constexpr UINT IDC_EXCHANGE_TIMEOUT = 1110;

// The password dialog.
constexpr UINT IDC_NEW_PASSWORD = 1125;
constexpr UINT IDC_CONFIRM_PASSWORD = 1110;
constexpr UINT IDC_PASSWORD_TEXT = 1129;

// The notification bitmask.
constexpr UINT IDC_NOTIFY_CTS = 1276;
constexpr UINT IDC_NOTIFY_DSR = 1277;

// The I/O demo.
constexpr UINT IDC_PIN0_LO = 1186;
constexpr UINT IDC_PIN0_HI = 1187;
constexpr UINT IDC_PIN1_LO = 1188;
constexpr UINT IDC_PIN1_HI = 1189;
constexpr UINT IDC_PIN3_LO = 1192;
constexpr UINT IDC_PIN3_HI = 1193;
constexpr UINT IDC_STATE0 = 1194;
constexpr UINT IDC_STATE1 = 1195;
constexpr UINT IDC_STATE2 = 1196;
constexpr UINT IDC_STATE3 = 1197;
constexpr UINT IDC_UPDATE = 1198;
