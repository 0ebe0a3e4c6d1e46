#pragma once
// The reply faults: what becomes of one reply under the knobs (mute, ignored on-the-fly commands,
// every Nth dropped, the wording of on-the-fly replies, a forced status letter, a delay, copies).
// Pin reports pass only the mute knob. Holding replies back (lag, swapped pairs) is the core's,
// which keeps the held replies; losing datagrams is the command port's.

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
    // `requestName`: the name of the request answered ("PBR"), for the per-name letter and
    // the on-the-fly reply form.
    ReplyPlan Plan(const Knobs& knobs, std::string text, const std::string& requestName);

private:
    std::uint64_t m_replies = 0;       // replies planned while not muted
    std::uint64_t m_onFlyRequests = 0; // on-the-fly commands answered while not muted
};

// The reply `text` ("A3", "C", "A3|1f") in the wording of `form`.
std::string WordOnFlyReply(const std::string& text, ReplyForm form, long fixedNumber);

} // namespace dsemu
