/*
 * Template and control ids for the connection wizard. Templates and controls are numbered
 * separately, so a control id may equal a template id, as IDC_CW_WELCOME_TITLE and
 * IDD_CW_PROTOCOL_PORT do. Within the controls, some ids share a value: IDC_CW_DONT_SHOW and
 * IDC_CW_DTR_DSR, IDC_CW_ADDRESS_LABEL and IDC_CW_RTS_CTS, IDC_CW_COM_PORTS and IDC_CW_PORTS,
 * IDC_CW_SCRIPT_PATH and IDC_CW_SUMMARY. A lookup by id inside one window cannot tell the members
 * of such a pair apart.
 */
#pragma once
// Templates and control ids of the connection wizard's dialog and steps.

#include "platform/ui/afxwin.h"

// Step templates.
constexpr UINT IDD_CW_WELCOME = 1026;
constexpr UINT IDD_CW_KIND = 1047;
// Used by both device-server specify steps (end 1 and end 2).
constexpr UINT IDD_CW_SPECIFY = 1093;
constexpr UINT IDD_CW_SPECIFY_PORT_LINK = 1028;
constexpr UINT IDD_CW_ACCESS = 1096;
constexpr UINT IDD_CW_SCRIPT = 1097;
constexpr UINT IDD_CW_INACCESSIBLE = 1098;
constexpr UINT IDD_CW_WHO_PORT = 1081;
constexpr UINT IDD_CW_WHO_APPLICATION = 1092;
constexpr UINT IDD_CW_WHO_SERVERS = 1089;
constexpr UINT IDD_CW_BOTH_LOCAL = 1094;
// One template serves both ends' "no gateway" screens; the end index passed at construction tells
// them apart.
constexpr UINT IDD_CW_NO_GATEWAY = 1090;
constexpr UINT IDD_CW_NO_SERIAL = 1091;
constexpr UINT IDD_CW_GATEWAY = 1086;
constexpr UINT IDD_CW_GATEWAY_END1 = 1095;
constexpr UINT IDD_CW_GATEWAY_END2 = 1099;
constexpr UINT IDD_CW_SERIAL = 1057;
constexpr UINT IDD_CW_PORT = 1033;
constexpr UINT IDD_CW_PROTOCOL_PORT = 1102;
constexpr UINT IDD_CW_PROTOCOL_APPLICATION = 1035;
constexpr UINT IDD_CW_PROTOCOL_SERVERS = 1100;
constexpr UINT IDD_CW_ONFLY = 1087;
constexpr UINT IDD_CW_CONTROL_LINES = 1101;
constexpr UINT IDD_CW_REVIEW = 1050;
constexpr UINT IDD_CW_FINAL = 1029;

// Controls every step has.
constexpr int IDC_CW_LINK = 1065;
// Every step carries these controls.
constexpr int IDC_CW_TITLE = 1129;
constexpr int IDC_CW_TITLE_FORMAT = 1130;
constexpr int IDC_CW_HELP_TOPIC = 1354;
// The wizard's picture.
constexpr int IDC_CW_PICTURE = 1208;

// Welcome.
constexpr int IDC_CW_WELCOME_TITLE = 1102;
constexpr int IDC_CW_WELCOME_TEXT = 1206;
// Kind of link.
constexpr int IDC_CW_KIND_PORT = 1165;
constexpr int IDC_CW_KIND_APPLICATION = 1163;
constexpr int IDC_CW_KIND_SERVERS = 1164;
constexpr int IDC_CW_KIND_REMOTE_JOB = 1166;
// Specify, access, gateway.
constexpr int IDC_CW_NOT_ACCESSIBLE = 1294;
constexpr int IDC_CW_ACCESSIBLE = 1293;
constexpr int IDC_CW_IP = 1075;
constexpr int IDC_CW_MAPPING = 1243;
constexpr int IDC_CW_MAC_FRAME = 1245;
constexpr int IDC_CW_MAC = 1092;
constexpr int IDC_CW_ACCESS_METHOD = 1259;
constexpr int IDC_CW_ACCESS_PORT = 1261;
// Shares no value with the other specify controls, but IDC_CW_MAC has the same number as
// IDD_CW_WHO_APPLICATION. Those two are a control and a template, so they do not clash.
constexpr int IDC_CW_SELECT = 1205;
constexpr int IDC_CW_ADDRESS_LABEL = 1248;
constexpr int IDC_CW_TEXT_SEGMENT_NOT = 1333;
constexpr int IDC_CW_TEXT_SEGMENT = 1334;
constexpr int IDC_CW_TEXT_PC_NOT = 1335;
constexpr int IDC_CW_TEXT_PC = 1336;
constexpr int IDC_CW_TEXT_MAC = 1352;
constexpr int IDC_CW_TEXT_IP = 1353;
constexpr int IDC_CW_VIA_SERIAL = 1331;
constexpr int IDC_CW_VIA_NETWORK = 1123;
constexpr int IDC_CW_COM_PORTS = 1014;
constexpr int IDC_CW_SCRIPT_PATH = 1109;
constexpr int IDC_CW_BROWSE = 1110;
constexpr int IDC_CW_SCRIPT_LATER = 1339;
constexpr int IDC_CW_PROGRAM_NOW = 1108;
constexpr int IDC_CW_SCRIPT_LABEL = 1340;
constexpr int IDC_CW_GATEWAY_IP = 1305;
constexpr int IDC_CW_NETMASK = 1076;
constexpr int IDC_CW_SET_AS_PC = 1306;
// Who sends first.
constexpr int IDC_CW_SIDE1 = 1298;
constexpr int IDC_CW_SIDE2 = 1297;
constexpr int IDC_CW_ANY_SIDE = 1296;
// "Don't show" screens and the control lines.
constexpr int IDC_CW_DONT_SHOW = 1247;
// Same value as IDC_CW_DONT_SHOW. The control lines step must not also hold a "don't show" box.
constexpr int IDC_CW_DTR_DSR = 1247;
// Same value as IDC_CW_ADDRESS_LABEL, so the two cannot appear in one step.
constexpr int IDC_CW_RTS_CTS = 1248;
// Serial settings.
constexpr int IDC_CW_GRID_FRAME = 1103;
// Declared UINT and far above the other ids, so it never meets one of the step controls above.
constexpr UINT IDC_CW_GRID = 0xE900;
// Virtual port.
constexpr int IDC_CW_PORTS = 1014;
constexpr int IDC_CW_EXISTING_PORT = 1105;
constexpr int IDC_CW_NEW_PORT = 1106;
constexpr int IDC_CW_PORT_NAME = 1022;
constexpr int IDC_CW_PORT_NAME_LABEL = 1180;
// Protocol.
constexpr int IDC_CW_LISTEN1 = 1345;
constexpr int IDC_CW_LISTEN2 = 1263;
constexpr int IDC_CW_UDP = 1337;
constexpr int IDC_CW_TCP = 1338;
// On-the-fly commands.
constexpr int IDC_CW_ONFLY_OFF = 1314;
constexpr int IDC_CW_ONFLY_OUT_OF_BAND = 1315;
constexpr int IDC_CW_ONFLY_INBAND = 1241;
// Review and final screen.
constexpr int IDC_CW_REVIEW_TEXT = 1207;
// Same value as IDC_CW_SCRIPT_PATH. The review and the script step are separate windows.
constexpr int IDC_CW_SUMMARY = 1109;
constexpr int IDC_CW_LINK1 = 1176;
constexpr int IDC_CW_LINK2 = 1177;

// Registers the wizard's templates and strings in the resource module (once).
void EnsureWizardResources();
