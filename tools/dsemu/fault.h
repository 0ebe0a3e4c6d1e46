#pragma once
// The reply faults: what becomes of one reply under the knobs (mute, every Nth dropped, a
// forced status letter, a delay, copies). Pin reports pass only the mute knob. Holding replies
// back (lag, swapped pairs) is the emulator's, which keeps the held replies.

#include "tools/dsemu/dsemu.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace dsemu {

struct ReplyPlan {
    bool send = false;
    std::string text;
    std::chrono::milliseconds delay{0};
    unsigned copies = 1; // the same reply this many times
};

class ReplyFaults {
public:
    // `requestName`: the name of the request answered ("PBR"), for the per-name letter.
    ReplyPlan Plan(const Knobs& knobs, std::string text, const std::string& requestName);

private:
    std::uint64_t m_replies = 0; // replies planned while not muted
};

} // namespace dsemu
