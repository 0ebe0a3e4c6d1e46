#pragma once
// What the test driver image tells the test that loads it: it exports RuxenTestDriverProbe, which
// the test finds in the loaded image, and reports through the probe where its requests are.

#include <chrono>
#include <condition_variable>
#include <mutex>

class TestDriverProbe {
public:
    enum Event {
        PhysicalDeviceFound, // GetPDOByFDO named the node's physical device at add-device
        RemoveWaiting,       // the remove request reached the device and waits for handles
        kEventCount,
    };

    void Report(Event event) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen[event] = true;
        m_changed.notify_all();
    }
    // True when the event was reported within the time.
    bool WaitFor(Event event, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_seen[event]; });
    }

private:
    std::mutex m_lock; // guards m_seen; the driver's threads write, the test reads
    std::condition_variable m_changed;
    bool m_seen[kEventCount] = {};
};

// The exported name the test looks up.
inline constexpr const char* kRuxenTestDriverProbeSymbol = "RuxenTestDriverProbe";
using TestDriverProbeFunction = TestDriverProbe* (*)();
