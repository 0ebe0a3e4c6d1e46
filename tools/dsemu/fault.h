#pragma once
// The reply faults: what becomes of one reply under the knobs (mute, every Nth dropped, a
// forced status letter, a delay). Pin reports pass only the mute knob.

#include "tools/dsemu/dsemu.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace dsemu {

struct ReplyPlan {
    bool send = false;
    std::string text;
    std::chrono::milliseconds delay{0};
};

class ReplyFaults {
public:
    ReplyPlan Plan(const Knobs& knobs, std::string text);

private:
    std::uint64_t m_replies = 0; // replies planned while not muted
};

} // namespace dsemu
