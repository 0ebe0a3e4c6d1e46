#pragma once
// The string table of the applet library's port side and control-panel entry; registered in the
// library's resource module at start (and by tests that link the objects).

#include "platform/ui/afxwin.h"

constexpr UINT IDS_APPLET_PORTS = 1;
constexpr UINT IDS_APPLET_PORTS_INFO = 2;
constexpr UINT IDS_APPLET_SCOUTEL = 3;
constexpr UINT IDS_APPLET_SCOUTEL_INFO = 4;
constexpr UINT IDS_APPLET_WIZARD = 5;
constexpr UINT IDS_APPLET_WIZARD_INFO = 6;
constexpr UINT IDS_UNSUPPORTED_WINDOWS = 7;
constexpr UINT IDS_REGISTRY_KEY = 8;
constexpr UINT IDS_WIZARD_AND_SCOUTEL = 9;
constexpr UINT IDS_WIZARD_AND_PORTS = 10;
constexpr UINT IDS_SCOUTEL_AND_PORTS = 12;
constexpr UINT IDS_INVALID_ASCII = 13;
constexpr UINT IDS_PORTS_TITLE = 101;
constexpr UINT IDS_NEW_PORT_TITLE = 102;
constexpr UINT IDS_PORT_TITLE = 103;
constexpr UINT IDS_COLUMN_CHAR = 106;
constexpr UINT IDS_COLUMN_HEX = 107;
constexpr UINT IDS_COLUMN_POST_CHARS = 108;
constexpr UINT IDS_NO_START_CHARS = 109;
constexpr UINT IDS_SUBSTITUTION = 110;
constexpr UINT IDS_PORT_IN_USE = 111;
constexpr UINT IDS_DEVICEMAP_KEY = 112;
constexpr UINT IDS_PAGE_NOT_ADDED = 113;
constexpr UINT IDS_CONFIG_NOT_LOADED = 115;
constexpr UINT IDS_CONFIG_NOT_SAVED = 116;
constexpr UINT IDS_PORT_NOT_ADDED = 117;
constexpr UINT IDS_PORT_NOT_DELETED = 118;
constexpr UINT IDS_PORT_BUSY = 119;
constexpr UINT IDS_CONFIG_NOT_UPDATED = 120;
constexpr UINT IDS_STATUS_BAD_NAME = 121;
constexpr UINT IDS_STATUS_SUCCESS = 122;
constexpr UINT IDS_STATUS_UNKNOWN = 123;
constexpr UINT IDS_STATUS_NAME_IN_USE = 124;
constexpr UINT IDS_STATUS_PORT_IN_USE = 125;
constexpr UINT IDS_NO_MANAGER_DEVICE = 127;
constexpr UINT IDS_DEVICE_SET = 128;
constexpr UINT IDS_NO_DEVICE_NOTIFICATION = 129;
constexpr UINT IDS_LISTENING_PORT_ZERO = 131;
constexpr UINT IDS_DEVICE_STATE = 132;
constexpr UINT IDS_TOO_MANY_START_CHARS = 134;
constexpr UINT IDS_TOO_MANY_STOP_CHARS = 135;
constexpr UINT IDS_NO_SOCKETS = 409;
// The library's own texts, for refusals that have none above.
constexpr UINT IDS_INVALID_PORT_CONFIG = 0xEF10; // "%s" is why
constexpr UINT IDS_CONFIG_STORED_NOT_RELOADED = 0xEF11;

void RegisterPanelStrings(HINSTANCE module);
// A string of the resource module, "%s" replaced by the argument when one is given.
CString PanelString(UINT id, LPCSTR argument = nullptr);
