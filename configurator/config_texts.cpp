// The record's default and the code texts.

#include "configurator/config_texts.h"

// Starts from TConfigOmbrel's own member values and sets only these. btnOkClick builds its save on
// this record, so every field the form does not edit comes from here. BaudCode 4 is the same code
// the form uses for Vexor.
TConfigOmbrel DefaultConfig() {
    TConfigOmbrel config;
    config.IpAddress = "127.0.0.1";
    config.Port = 3000;
    config.Protocol = 1;
    config.BroadcastUdp = 1;
    config.DestinationIp = "0.0.0.0";
    config.Gateway = "0.0.0.0";
    config.SubnetMask = "255.255.255.0";
    config.BaudCode = 4;
    config.BitsPerByte = 1;
    config.OnFlyCommands = 1;
    config.MaxPacketLength = 255;
    config.InterCharDelay = 1;
    config.StartOnAnyChar = 1;
    return config;
}

// Only 1 counts as enabled; 0 and every other value show as disabled.
std::string EnabledText(int value) {
    return value == 1 ? "1 - Enabled" : "0 - Disabled";
}

std::string ProtocolText(int value) {
    return value == 1 ? "1 - Tcp" : "0 - Udp";
}

// For codes 2 to 12 the shown number is the code minus one, so code 4 gives "3 - 9600 bps". Code
// 1, and any code outside the list, gives "0 - 1200 bps".
std::string BaudRateText(int value) {
    switch (value) {
    case 2:
        return "1 - 2400 bps";
    case 3:
        return "2 - 4800 bps";
    case 4:
        return "3 - 9600 bps";
    case 5:
        return "4 - 19200 bps";
    case 6:
        return "5 - 38400 bps";
    case 7:
        return "6 - 57600 bps";
    case 8:
        return "7 - 115200 bps";
    case 9:
        return "8 - 150 bps";
    case 10:
        return "9 - 300 bps";
    case 11:
        return "10 - 600 bps";
    case 12:
        return "11 - 28800 bps";
    default:
        return "0 - 1200 bps";
    }
}

// Codes 1 to 4 each have a name; 0 and any other value show "Off".
std::string ParityText(int value) {
    switch (value) {
    case 1:
        return "1 - Even";
    case 2:
        return "2 - Odd";
    case 3:
        return "3 - Mark";
    case 4:
        return "4 - Space";
    default:
        return "0 - Off";
    }
}

// Only 0 means 7 bits; any other value shows 8 bits.
std::string BitsText(int value) {
    return value == 0 ? "0 - 7 Bits" : "1 - 8 Bits";
}

std::string SerialInterfaceText(int value) {
    switch (value) {
    case 0:
        return "0 - Full Duplex";
    case 1:
        return "1 - Half Duplex";
    default:
        return "0 - Automatic";
    }
}

std::string DtrModeText(int value) {
    return value == 0 ? "0 - Idle" : "1 - ConnectionStatus";
}

std::string ConnectionModeText(int value) {
    switch (value) {
    case 1:
        return "1 - OnData";
    case 2:
        return "2 - OnCommand";
    case 3:
        return "3 - DSRHI";
    default:
        return "0 - Immediately";
    }
}

// Any value other than 1 or 2 shows as Server.
std::string RoutingModeText(int value) {
    switch (value) {
    case 1:
        return "2 - Server/Client";
    case 2:
        return "3 - Client";
    default:
        return "0 - Server";
    }
}

// Any value other than 0 or 1 shows as Type2.
std::string SoftEntryText(int value) {
    switch (value) {
    case 0:
        return "0 - Disabled";
    case 1:
        return "1 - Type1";
    default:
        return "2 - Type2";
    }
}
