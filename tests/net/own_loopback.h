#pragma once

#include "platform/net/policy.h"

#include <unistd.h>

namespace vsp::net {

// A loopback address of this test process's own, so parallel test processes never share one.
inline std::uint32_t OwnLoopback(std::uint8_t host) {
    auto pid = static_cast<std::uint32_t>(::getpid());
    return MakeAddress(127, static_cast<std::uint8_t>(100 + pid % 100),
                       static_cast<std::uint8_t>(pid / 100 % 250 + 1), host);
}

} // namespace vsp::net
