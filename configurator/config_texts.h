#pragma once
// The configuration record's default and the texts by which the configuration form shows its
// codes.

#include "configurator/sct/config_ombrel.h"

#include <string>

// Texts empty and numbers 0 but for those a converter needs for the program's use: TCP on
// port 3000 at 9600 bit/s, eight bits, on-the-fly commands, whole packets.
TConfigOmbrel DefaultConfig();

std::string EnabledText(int value);
std::string ProtocolText(int value);
std::string BaudRateText(int value);
std::string ParityText(int value);
std::string BitsText(int value);
std::string SerialInterfaceText(int value);
std::string DtrModeText(int value);
std::string ConnectionModeText(int value);
std::string RoutingModeText(int value);
std::string SoftEntryText(int value);
