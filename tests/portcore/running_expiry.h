#pragma once
// A core timer caught in its expiry, for the tests of either binding that a timer's destruction
// waits for the expiry it interrupts: the expiry holds on until the test lets it go, and the
// destruction runs on a thread of its own, so that the test sees it wait instead of guessing
// how long it takes to start waiting.

#include "driver/core/core_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace portcore_test {

class RunningExpiry : private ICoreTimerClient {
public:
    // Starts a timer of the binding and waits (bounded) until its expiry runs.
    RunningExpiry() : m_timer(CreateCoreTimer(*this)) {
        m_timer->Start(1);
        m_running = m_entered.get_future().wait_for(kBound) == std::future_status::ready;
    }
    ~RunningExpiry() {
        m_release = true;
        m_timer.reset();
    }
    RunningExpiry(const RunningExpiry&) = delete;
    RunningExpiry& operator=(const RunningExpiry&) = delete;

    bool Running() const { return m_running; }
    ICoreTimer& Timer() { return *m_timer; }

    // Destroys the timer while the expiry holds on: the destruction must not end before the
    // expiry has returned.
    void DestroyTimerAndCheckItWaitsForTheExpiry() {
        std::atomic<bool> expiryDoneAtReturn{false};
        std::promise<void> destroyed;
        std::future<void> destruction = destroyed.get_future();
        std::thread destroyer([&] {
            m_timer.reset();
            expiryDoneAtReturn = m_done.load();
            destroyed.set_value();
        });
        // However long the destroyer takes to start, it cannot return while the expiry runs:
        // this only watches for a destruction that does not wait.
        EXPECT_EQ(destruction.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
            << "the destruction returned while the expiry ran";
        m_release = true;
        destroyer.join();
        EXPECT_TRUE(expiryDoneAtReturn) << "the destruction returned before the expiry did";
    }

private:
    static constexpr std::chrono::seconds kBound{10};

    void OnTimerExpired() override {
        m_entered.set_value();
        // An expiry may run as a DPC, which must not wait on dispatcher objects: it spins on the
        // test's signal, for a bounded time.
        auto limit = std::chrono::steady_clock::now() + kBound;
        while (!m_release.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        m_done = true;
    }

    std::promise<void> m_entered;
    std::atomic<bool> m_release{false};
    std::atomic<bool> m_done{false};
    bool m_running = false;
    std::unique_ptr<ICoreTimer> m_timer;
};

} // namespace portcore_test
