#pragma once
// The numbers of a port's device key that the port-manager library keeps for a port without a
// property of its configuration objects. vspbox writes them into the device key itself; the
// library's next store of the port's settings (VSPort.Config put) starts from the key, so it
// keeps them and makes a running port read them again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vspbox {

struct KeyNumber {
    std::string name;                   // the stored name
    std::optional<std::uint32_t> value; // none: the key lacks it
};

// Writes `numbers` into the device key of the virtual port `portName` (any case) in a booted
// machine; `before` gets what the key held of them, for WriteKeyNumbers to put back. False with
// `error` when the port's key cannot be opened or a value not written.
bool WriteKeyNumbers(const std::string& portName, const std::vector<KeyNumber>& numbers,
                     std::vector<KeyNumber>* before, std::string* error);

} // namespace vspbox
