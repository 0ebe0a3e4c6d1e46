#pragma once
// The VMM's event thread: it runs global time-outs when the machine clock reaches them, events
// of the system virtual machine, and application-time events, one at a time, in the order they
// fall due (entries due at the same time in the order they were made). Application-time events
// wait while the machine holds application time back.
//
// Concurrency: m_lock guards the entries, the running entry and the stop flag; any thread
// schedules and cancels. Work runs without the lock. Cancel waits for an entry that is running
// (unless the caller is that entry), so that its owner may free what the work uses.

#include "platform/kernel/host_thread.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace vsp {
class Clock;
}

namespace vsp::vmm {

class EventThread {
public:
    enum class Kind { TimeOut, VmEvent, AppyTime };

    explicit EventThread(Clock& clock);
    ~EventThread();
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    // Runs the events of the system VM that are waiting, then ends the thread after the entry
    // that runs; time-outs and application-time events still waiting never run. Their count.
    std::size_t Stop();

    // Waits until the events of the system VM scheduled so far have run, the one that runs
    // now included (a device that goes must not leave one behind that calls into it).
    void RunVmEvents();

    // Runs `work` once the machine clock reaches `machineTime` (100-ns units since boot; 0: as
    // soon as possible). Its id (never 0), or 0 after Stop.
    std::uint64_t Schedule(Kind kind, std::int64_t machineTime, std::function<void()> work);
    // True when the entry was waiting and will not run.
    bool Cancel(std::uint64_t id);
    void HoldAppyTime(bool hold);
    bool IsCurrentThread() const { return m_thread.IsCurrent(); }

private:
    struct Entry {
        Kind kind;
        std::int64_t due;
        std::function<void()> work;
    };

    void Run();
    // The next entry that may run and its due time; false when none.
    bool NextLocked(std::uint64_t& id, std::int64_t& due) const;

    Clock& m_clock;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::uint64_t, Entry> m_entries;
    std::set<std::pair<std::int64_t, std::uint64_t>> m_order; // (due, id) of every entry
    std::uint64_t m_nextId = 1;
    std::uint64_t m_running = 0;
    std::optional<Kind> m_runningKind; // of the entry that runs, none between entries
    bool m_holdAppyTime = false;
    bool m_stopping = false;
    HostThread m_thread; // last: started once the fields above exist
};

} // namespace vsp::vmm
