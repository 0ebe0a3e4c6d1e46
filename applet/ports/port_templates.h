#pragma once
// The dialog templates of the port side: the VAR Ezivoro dialog (1002), the property pages
// "General properties" (1000) and "Outbound packets" (1045), the port status dialog (1017), the
// destination child (1062), and the character and destination-table dialogs (1003, 1004, 1060,
// 1061), with their item ids; registered in a module with the port side's strings.

#include "platform/ui/afxwin.h"

void RegisterPortResources(HINSTANCE module);

// Templates.
constexpr UINT IDD_PORT_PAGE_GENERAL = 1000;
// The port images side by side, 16 x 16 each: a port, a failed port, a standard COM port.
constexpr UINT IDB_PORT_IMAGES = 1003;
constexpr UINT IDD_VIRTUAL_PORTS = 1002;
constexpr UINT IDD_START_STOP_CHARS = 1003;
constexpr UINT IDD_SELECT_CHAR = 1004;
constexpr UINT IDD_PORT_STATUS = 1017;
constexpr UINT IDD_PORT_PAGE_PACKETS = 1045;
constexpr UINT IDD_DESTINATION_ENTRY = 1060;
constexpr UINT IDD_DESTINATION_TABLE = 1061;
constexpr UINT IDD_DESTINATION = 1062;

// VAR Ezivoro dialog.
constexpr int IDC_PORTS_ADD = 1011;
constexpr int IDC_PORTS_REMOVE = 1012;
constexpr int IDC_PORTS_EDIT = 1013;
constexpr int IDC_PORTS_LIST = 1014;
constexpr int IDC_PORTS_TEXT = 1129;
constexpr int IDC_PORTS_LINE = 1257;

// Page 1.
constexpr int IDC_PAGE_NAME = 1022;
constexpr int IDC_PAGE_TRANSPORT = 1069;
constexpr int IDC_PAGE_TIMEOUT = 1148;
constexpr int IDC_PAGE_ROUTING = 1093;
constexpr int IDC_PAGE_CONNECT = 1071;
constexpr int IDC_PAGE_LISTEN_PORT = 1013;
constexpr int IDC_PAGE_DESTINATION_MODE = 1242;
constexpr int IDC_PAGE_ONFLY = 1240;
constexpr int IDC_PAGE_TX_ERRORS = 1241;
constexpr int IDC_PAGE_LOGGING = 1096;
constexpr int IDC_PAGE_DESTINATION_FRAME = 1212;
constexpr int IDC_PAGE_TABLE = 1205;
constexpr int IDC_PAGE_STATUS = 1063;

// Page 2.
constexpr int IDC_PACKETS_IMMEDIATE = 1056;
constexpr int IDC_PACKETS_ADVANCED = 1060;
constexpr int IDC_PACKETS_USE_DELAY = 1041;
constexpr int IDC_PACKETS_DELAY = 1039;
constexpr int IDC_PACKETS_DELAY_SPIN = 1053;
constexpr int IDC_PACKETS_LENGTH = 1040;
constexpr int IDC_PACKETS_LENGTH_SPIN = 1052;
constexpr int IDC_PACKETS_USE_CHARS = 1055;
constexpr int IDC_PACKETS_DETAILS = 1042;
constexpr int IDC_PACKETS_DEFAULTS = 1179;

// The sheet's own buttons.
constexpr int IDC_SHEET_SAVE = 1238;
constexpr int IDC_SHEET_LOAD = 1239;
constexpr int IDC_SHEET_APPLY = 12321;

// Status dialog.
constexpr int IDC_STATUS_CODE = 1064;
constexpr int IDC_STATUS_TEXT = 1065;

// Destination child.
constexpr int IDC_DEST_MAPPING = 1243;
constexpr int IDC_DEST_IP = 1008;
constexpr int IDC_DEST_MAC = 1244;
constexpr int IDC_DEST_MAC_FRAME = 1245;
constexpr int IDC_DEST_PORT = 1003;
constexpr int IDC_DEST_PORT_LABEL = 1210;
constexpr int IDC_DEST_SELECT = 1156;
constexpr int IDC_DEST_LABEL = 1248;
constexpr int IDC_DEST_IP_TEXT = 1353;
constexpr int IDC_DEST_MAC_TEXT = 1352;

// Start/stop characters.
constexpr int IDC_CHARS_FORCE_NEW = 1033;
constexpr int IDC_CHARS_ANY = 1029;
constexpr int IDC_CHARS_ONLY = 1030;
constexpr int IDC_CHARS_STOP_LIST = 1038;
constexpr int IDC_CHARS_START_LIST = 1042;
constexpr int IDC_CHARS_ADD_START = 1047;
constexpr int IDC_CHARS_EDIT_START = 1057;
constexpr int IDC_CHARS_DELETE_START = 1058;
constexpr int IDC_CHARS_ADD_STOP = 1059;
constexpr int IDC_CHARS_EDIT_STOP = 1060;
constexpr int IDC_CHARS_DELETE_STOP = 1061;

// Select character.
constexpr int IDC_SELECT_GRID = 1000;
constexpr int IDC_SELECT_COUNT = 1048;
constexpr int IDC_SELECT_CODE = 1049;
constexpr int IDC_SELECT_FRAME = 1050;
constexpr int IDC_SELECT_COUNT_LABEL = 1051;
constexpr int IDC_SELECT_SPIN = 1066;

// Destination table and entry.
constexpr int IDC_TABLE_ADD = 1011;
constexpr int IDC_TABLE_LIST = 1108;
constexpr int IDC_TABLE_PREFIX_CHARS = 1109;
constexpr int IDC_TABLE_PREFIX_HEX = 1110;
constexpr int IDC_TABLE_EDIT = 1136;
constexpr int IDC_TABLE_DELETE = 1211;
constexpr int IDC_TABLE_FRAME = 1214;
constexpr int IDC_ENTRY_SWITCH_CHARS = 1114;
constexpr int IDC_ENTRY_SWITCH_HEX = 1115;
constexpr int IDC_ENTRY_SUBST_CHARS = 1116;
constexpr int IDC_ENTRY_SUBST_HEX = 1117;
constexpr int IDC_ENTRY_FRAME = 1212;
