#pragma once
// Virtual ports as a setup tool or a registry editor handles them: "*VSP" device nodes of the
// service mirel, whose settings are values of the node's device key.

#include "platform/machine/machine.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vspbox {

// The node of the port named `portName` (case-insensitive), by its device key's PortName.
std::optional<std::string> FindPortNode(vsp::Machine& machine, const std::string& portName);
// Creates the node (and installs the mirel service) when there is none; its instance ID.
std::optional<std::string> EnsurePortNode(vsp::Machine& machine, const std::string& portName,
                                          std::string* error);
// Writes NAME=VALUE settings into the node's device key: a decimal or 0x number is a
// REG_DWORD, "hex:41,00,42" REG_BINARY, anything else REG_SZ. False with `error` for a value
// it cannot read.
bool WritePortSettings(vsp::Machine& machine, const std::string& instance,
                       const std::map<std::string, std::string>& settings, std::string* error);
// Starts a stopped port, or reloads a running one through its configuration door; the port's
// `LastError` afterwards (-1 when it has none).
std::int64_t ApplyPortSettings(vsp::Machine& machine, const std::string& instance,
                               const std::string& portName);

} // namespace vspbox
