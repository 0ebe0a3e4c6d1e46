#pragma once
// A timer that posts a work item to its port's worker when it expires (the transport's idle
// and reconnect timer). Expiry never runs port code itself.
//
// Concurrency: the pending {function, argument} pair is guarded by the timer's own leaf lock;
// the expiry takes and clears it under the lock, Cancel clears it under the lock, so an item is
// posted at most once per Arm. ArmUnlessPending is called for every packet of a port: when the
// timer is set for its pair already, it learns so without the lock, from a copy of the pair
// that the lock's holders publish with a sequence number (odd while they change it).

#include "driver/core/core_sync.h"
#include "driver/core/core_timer.h"
#include "driver/core/worker/work_list.h"

#include <atomic>
#include <cstdint>
#include <memory>

class IPortCore;

class CWorkTimer : private ICoreTimerClient {
public:
    explicit CWorkTimer(IPortCore& port);
    ~CWorkTimer();
    CWorkTimer(const CWorkTimer&) = delete;
    CWorkTimer& operator=(const CWorkTimer&) = delete;

    // Cancels a pending expiry, stores the pair and sets the timer.
    void Arm(WorkFunction function, void* argument, std::uint32_t milliseconds);
    // As Arm, unless the timer is set already to post this very pair: then nothing changes,
    // not even its expiry time. True when it set the timer.
    bool ArmUnlessPending(WorkFunction function, void* argument, std::uint32_t milliseconds);
    // Whether the timer is set (its expiry will post a pair).
    bool IsPending();
    // Stops the timer and forgets the pair; true when one was set.
    bool Cancel();

private:
    void OnTimerExpired() override;
    // Sets the pair, and its published copy. Under m_lock.
    void SetPairLocked(WorkFunction function, void* argument);
    // Whether the published pair is {function, argument}, read without the lock. Ordered after
    // the caller's earlier stores: a change of the pair that this misses comes after them.
    bool IsPublishedPair(WorkFunction function, void* argument) const;

    IPortCore& m_port;
    std::unique_ptr<ICoreLock> m_lock;
    WorkFunction m_function = nullptr;   // guarded by m_lock
    void* m_argument = nullptr;          // guarded by m_lock
    std::atomic<std::uint32_t> m_sequence = 0; // even while the copy below is whole
    std::atomic<WorkFunction> m_publishedFunction = nullptr;
    std::atomic<void*> m_publishedArgument = nullptr;
    std::unique_ptr<ICoreTimer> m_timer; // last member: destroyed (and drained) first
};
