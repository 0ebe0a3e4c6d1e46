#pragma once
// The UDP port on which every device server takes its commands (on-the-fly settings, status,
// MAC-to-IP lookup, management, login, firmware) and from which it replies. The port drivers,
// the applets, the configurator's discovery component, vspbox and the emulated device server
// all address it, so kernel-side and user-mode code both include this header: it takes nothing
// but the C++ standard library.

#include <cstdint>

namespace devserver {

inline constexpr std::uint16_t kCommandPort = 65535;

} // namespace devserver
