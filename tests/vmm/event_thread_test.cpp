// The VMM's event thread as a device that goes relies on it: waiting for the events of the
// system VM covers the one that runs at that moment, up to the end of its work's captures.

#include "platform/kernel/clock.h"
#include "platform/vmm/event_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace {

using namespace std::chrono_literals;
using vsp::vmm::EventThread;

// What a device's event leaves behind: set when the work's captures are destroyed.
struct Capture {
    explicit Capture(std::atomic<bool>& gone) : gone(gone) {}
    ~Capture() { gone.store(true); }
    std::atomic<bool>& gone;
};

TEST(EventThreadTest, WaitingForVmEventsWaitsForTheOneThatRunsAndItsCaptures) {
    vsp::Clock clock;
    EventThread events(clock);
    std::promise<void> running;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> gone = false;
    auto capture = std::make_shared<Capture>(gone);
    events.Schedule(EventThread::Kind::VmEvent, 0, [capture, &running, released] {
        running.set_value();
        released.wait();
    });
    capture.reset(); // the work holds the only reference now
    running.get_future().wait();

    // The event is off the queue and still runs: a wait for VM events must not end yet.
    std::future<bool> waiter = std::async(std::launch::async, [&] {
        events.RunVmEvents();
        return gone.load();
    });
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(waiter.get()) << "the wait ended before the event's work was gone";
    events.Stop();
}

TEST(EventThreadTest, AnEventScheduledWhileOneRunsIsWaitedForToo) {
    vsp::Clock clock;
    EventThread events(clock);
    std::promise<void> running;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran = 0;
    events.Schedule(EventThread::Kind::VmEvent, 0, [&, released] {
        running.set_value();
        released.wait();
        ++ran;
    });
    running.get_future().wait();
    events.Schedule(EventThread::Kind::VmEvent, 0, [&] { ++ran; });
    std::future<int> waiter = std::async(std::launch::async, [&] {
        events.RunVmEvents();
        return ran.load();
    });
    release.set_value();
    EXPECT_EQ(waiter.get(), 2);
    events.Stop();
}

} // namespace
