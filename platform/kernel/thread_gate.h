#pragma once
// The gate a waiting thread sleeps at: one per thread object. A waker opens it; the thread
// passes it once, closing it behind itself. The waker never needs a lock that the sleeper must
// take again to get going, so a wake-up costs one switch to the sleeper and nothing more.
//
// The gate keeps no count: opening an open gate changes nothing, and a sleeper that finds it
// open passes at once. A stale opening (one meant for a wait that had ended already) only makes
// the next pass return early; every caller re-checks what it waits for and passes again.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace vsp {

class ThreadGate {
public:
    // Any thread; never blocks.
    void Open();
    // The owning thread only: returns once the gate was open (true) or at the deadline (false).
    // Without a deadline it waits for ever.
    bool Pass(const std::optional<std::chrono::steady_clock::time_point>& deadline);

private:
    // 1 while open. Written by wakers (to 1) and by the owning thread (back to 0).
    std::atomic<std::uint32_t> m_open{0};
};

} // namespace vsp
