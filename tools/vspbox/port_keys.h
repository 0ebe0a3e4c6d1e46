#pragma once
// A virtual port's device key: the "Device Parameters" key of its device node, where the
// port's settings are kept and where the port reports its state (`LastError`). Shared by the
// vspbox commands and the port tests.

#include <cstdint>
#include <string>

namespace vspbox {

// The device key of the node `instance`, below HKEY_LOCAL_MACHINE.
std::string DeviceKeyPath(const std::string& instance);
// The `LastError` the port wrote into its device key; -1 when there is none.
std::int64_t PortLastError(const std::string& instance);

} // namespace vspbox
