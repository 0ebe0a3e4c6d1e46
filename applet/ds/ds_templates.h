#pragma once
// The dialog templates of the exchange dialog (1023) and its pages (1073 to 1079), registered
// with the class library's resource module on first use, together with the string table of
// the device-server texts (so that the library's own message calls find them too).

#include "platform/ui/resources.h"

// The template of that id, or null.
const vsp::ui::DialogTemplate* FindDSTemplate(UINT id);

constexpr UINT kExchangeDialogTemplate = 1023;

// Item ids of the templates.
constexpr UINT IDC_DS_PAGE_AREA = 1103;
constexpr UINT IDC_DS_PAGE_TEXT = 1096;
constexpr UINT IDC_DS_PROGRESS = 1091;
constexpr UINT IDC_DS_PASSWORD = 1125;
constexpr UINT IDC_DS_VERSION = 1065;
constexpr UINT IDC_DS_ERROR_ICON = 1292;
constexpr UINT IDC_DS_FIRMWARE_PATH = 1109;
constexpr UINT IDC_DS_BROWSE = 1205;
constexpr UINT IDC_DS_HELP_TOPIC = 1354;
constexpr UINT IDC_DS_NEW_IP = 1075;
