#pragma once
// The settings `port add` and `port set` take: the configuration properties of the port-manager
// library, each with its kind and range. A value is checked against its setting before the
// machine boots, so that nothing out of range, and no name the tools could not find again,
// reaches a port's device key.

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

#include <functional>
#include <ostream>
#include <string>

namespace vspbox {

struct CheckedSetting {
    std::string name; // the property's own spelling
    std::string text; // as given
    vsp::com::Variant value;
    // A list (stop characters, destinations) goes into its collection of the configuration
    // object rather than into a property; empty for the others.
    std::function<bool(IDispatch* config, std::string* error)> fill;
};

// Checks NAME=VALUE (the name in any case): the property and the value to put, or false with
// `error`, a line that says what is wrong and what is allowed.
bool CheckPortSetting(const std::string& name, const std::string& text, CheckedSetting* setting,
                      std::string* error);
// Puts a checked setting into a configuration object; false with `error` when the library
// refuses it.
bool ApplyPortSetting(IDispatch* config, const CheckedSetting& setting, std::string* error);
// Checks what a setting alone cannot: in-band commands need a TCP connection.
bool CheckSettingsTogether(long transportProtocol, long onTheFlyCommands, std::string* error);
// Every setting with what it does, its kind and range, and its default, which `defaultOf`
// reads from a configuration object by a member path ("MultiDestinations.Prefix").
void PrintPortSettings(std::ostream& out,
                       const std::function<vsp::com::Variant(const std::string&)>& defaultOf);

} // namespace vspbox
