#pragma once
// The settings `port add` and `port set` take: the configuration properties of the port-manager
// library, each with its kind and range, and the numbers of the port's device key that have no
// property, by their stored names. A value is checked against its setting before the
// machine boots, so that nothing out of range, and no name the tools could not find again,
// reaches a port's device key.

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

#include <cstddef>
#include <cstdint>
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
    // A number of the device key that the configuration object has no property for: `name` is
    // its stored name, and it goes into the port's device key (WriteKeyNumbers).
    bool inDeviceKey = false;
    std::uint32_t number = 0;
};

// Checks NAME=VALUE (the name in any case): the property and the value to put, or false with
// `error`, a line that says what is wrong and what is allowed.
bool CheckPortSetting(const std::string& name, const std::string& text, CheckedSetting* setting,
                      std::string* error);
// Puts a checked setting into a configuration object (a number kept only in the device key
// stays out); false with `error` when the library refuses it.
bool ApplyPortSetting(IDispatch* config, const CheckedSetting& setting, std::string* error);
// The values of a port's settings that only make sense together, as a configuration object
// holds them.
struct SettingsTogether {
    long transportProtocol = 0;
    long onTheFlyCommands = 0;
    long destinationMode = 0;
    std::size_t switchPrefixLength = 0;
};
// Checks what a setting alone cannot: in-band commands need a TCP connection, and several
// destinations need the switch prefix that chooses among them.
bool CheckSettingsTogether(const SettingsTogether& values, std::string* error);
// Every setting with what it does, its kind and range, and its default, which `defaultOf`
// reads from a configuration object by a member path ("MultiDestinations.Prefix").
void PrintPortSettings(std::ostream& out,
                       const std::function<vsp::com::Variant(const std::string&)>& defaultOf);

} // namespace vspbox
