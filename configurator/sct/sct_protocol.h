#pragma once
// What Sct says to a converter, apart from any socket: the request texts, the reading of the
// replies, and which converter setting holds which field of the configuration record. Pure
// and total: malformed replies give none, never a crash.

#include "configurator/sct/config_ombrel.h"

#include <optional>
#include <string>
#include <vector>

namespace sct {

// A converter's answer to the status request "X".
struct StatusReply {
    std::string mac;
    int dataPort = 0;
    std::string flags; // the status characters; empty for old firmware and the loader
    std::string owner;
    std::string deviceName;
    // Running normally: not in its firmware loader nor waiting to be initialised.
    bool valid = false;
};

// "A<MAC>/<port>[/<5 flags>/<2 flags>/<owner>/<device>]"; none for anything else.
std::optional<StatusReply> ParseStatusReply(const std::string& reply);

// A request with its sequence suffix ("X|1f"), and the reply's text without it when the
// suffix is that sequence (none for another reply).
std::string WithSequence(const std::string& request, unsigned sequence);
std::optional<std::string> MatchSequence(const std::string& reply, unsigned sequence);

// A record field kept in one converter setting.
struct FieldSetting {
    const char* field;   // the record's name for it
    const char* setting; // the converter's two-letter name
};
// Every field that travels as a setting, in the record's order (MacAddress and
// FirmwareVersion come from "X" and "V" instead).
const std::vector<FieldSetting>& FieldSettings();
// The setting's value as the converter writes it ("S<name><value>"); none when the field
// holds what no setting takes (a text with "/", "|" or a control character).
std::optional<std::string> SettingValue(const TConfigOmbrel& record, const std::string& setting);
// Stores a value read with "G<name>" into the record; false when it is no value of that field.
bool StoreSetting(TConfigOmbrel& record, const std::string& setting, const std::string& value);

} // namespace sct
