#include "platform/vmm/event_thread.h"

#include "platform/kernel/clock.h"

#include <algorithm>

namespace vsp::vmm {

EventThread::EventThread(Clock& clock)
    : m_clock(clock), m_thread(kSystemStackBytes, [this] { Run(); }) {}

EventThread::~EventThread() {
    Stop();
}

std::size_t EventThread::Stop() {
    // Events of the system VM are due at once: they run (a device set a program's event just
    // before the end), while time-outs and application-time events still waiting are what
    // their owners left behind.
    RunVmEvents();
    std::size_t dropped = 0;
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        dropped = m_entries.size();
        m_entries.clear();
        m_order.clear();
    }
    m_changed.notify_all();
    if (m_thread.Joinable() && !m_thread.IsCurrent())
        m_thread.Join();
    return dropped;
}

void EventThread::RunVmEvents() {
    if (!m_thread.Joinable() || m_thread.IsCurrent())
        return;
    // An event taken off the queue still runs until its work has returned and been destroyed:
    // the device that scheduled it may be unmapped once this returns.
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [this] {
        return m_stopping ||
               (m_runningKind != Kind::VmEvent &&
                std::none_of(m_entries.begin(), m_entries.end(),
                             [](const auto& entry) { return entry.second.kind == Kind::VmEvent; }));
    });
}

std::uint64_t EventThread::Schedule(Kind kind, std::int64_t machineTime,
                                    std::function<void()> work) {
    std::uint64_t id = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_stopping)
            return 0;
        id = m_nextId++;
        m_entries.emplace(id, Entry{kind, machineTime, std::move(work)});
        m_order.emplace(machineTime, id);
    }
    m_changed.notify_all();
    return id;
}

bool EventThread::Cancel(std::uint64_t id) {
    std::unique_lock guard(m_lock);
    auto entry = m_entries.find(id);
    if (entry != m_entries.end()) {
        m_order.erase({entry->second.due, id});
        m_entries.erase(entry);
        return true;
    }
    if (!m_thread.IsCurrent())
        m_changed.wait(guard, [&] { return m_running != id; });
    return false;
}

void EventThread::HoldAppyTime(bool hold) {
    {
        std::lock_guard guard(m_lock);
        m_holdAppyTime = hold;
    }
    m_changed.notify_all();
}

bool EventThread::NextLocked(std::uint64_t& id, std::int64_t& due) const {
    for (const auto& [time, entryId] : m_order) {
        if (m_holdAppyTime && m_entries.at(entryId).kind == Kind::AppyTime)
            continue;
        id = entryId;
        due = time;
        return true;
    }
    return false;
}

void EventThread::Run() {
    std::unique_lock guard(m_lock);
    while (!m_stopping) {
        std::uint64_t id = 0;
        std::int64_t due = 0;
        if (!NextLocked(id, due)) {
            m_changed.wait(guard);
            continue;
        }
        if (due > m_clock.Now()) {
            m_changed.wait_until(guard, m_clock.RealDeadline(due));
            continue;
        }
        auto entry = m_entries.find(id);
        std::function<void()> work = std::move(entry->second.work);
        m_running = id;
        m_runningKind = entry->second.kind;
        m_order.erase({due, id});
        m_entries.erase(entry);
        guard.unlock();
        work();
        // The work's captures belong to whoever scheduled it (a device's code may destroy
        // them): they go before the entry counts as done.
        work = nullptr;
        guard.lock();
        m_running = 0;
        m_runningKind.reset();
        m_changed.notify_all();
    }
}

} // namespace vsp::vmm
