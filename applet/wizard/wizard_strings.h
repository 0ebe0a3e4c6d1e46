#pragma once
// The connection wizard's string table; registered once in the resource module before the
// wizard's first message.

#include "platform/ui/afxwin.h"

constexpr UINT IDS_WIZ_VSP_NOT_FOUND = 114;
constexpr UINT IDS_WIZ_VERIFYING_LOCAL = 252;
constexpr UINT IDS_WIZ_NOT_LOCAL = 253;
constexpr UINT IDS_WIZ_INBAND_FOR_LOCAL = 406;
constexpr UINT IDS_WIZ_MAPPING_ADVISED = 407;
constexpr UINT IDS_WIZ_DS1_MUST_BE_LOCAL = 408;
constexpr UINT IDS_WIZ_AVOID_FF = 419;
constexpr UINT IDS_WIZ_BROADCAST_PORT_BUSY = 425;
constexpr UINT IDS_WIZ_TITLE = 401;
constexpr UINT IDS_WIZ_SCRIPT_NOT_WRITTEN = 410;
constexpr UINT IDS_WIZ_SCRIPT_NOT_LOADED = 411;
constexpr UINT IDS_WIZ_SAME_IP = 412;
constexpr UINT IDS_WIZ_PORT_IN_USE = 413;
constexpr UINT IDS_WIZ_VSP_IN_USE = 414;
constexpr UINT IDS_WIZ_SERIAL_SDF_NOT_FOUND = 415;
// The link stopped half-way: names what was programmed already.
constexpr UINT IDS_WIZ_PARTLY_PROGRAMMED = 440;
// The editor of a configuration script could not be started.
constexpr UINT IDS_WIZ_EDITOR_NOT_STARTED = 441;
// A configuration script is to be written over a file that is there already.
constexpr UINT IDS_WIZ_SCRIPT_EXISTS = 442;

void EnsureWizardStrings();
CString WizardString(UINT id);
