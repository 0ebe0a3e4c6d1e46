// The message queue of one user-interface thread: posted and sent messages, quit, timers,
// waiting, and the retrieval order of GetMessage.

#include "platform/ui/thread_queue.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_internal.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

namespace vsp::ui {

namespace {

// Thread ids are handed out in order; the registry maps them to live queues. Any thread
// registers and looks up; the mutex guards the map.
std::mutex g_registryLock;
// Weak pointers, so the registry never keeps a finished thread's queue alive; OfThread answers
// null once the queue is gone.
std::map<DWORD, std::weak_ptr<ThreadQueue>> g_registry;
// Each new queue takes the next id, so ids are never reused within the process.
std::atomic<DWORD> g_nextThreadId{0x100};

// The epoch of machine time when no kernel is running.
const auto g_processStart = std::chrono::steady_clock::now();

// Ends the thread's queue with the thread: messages still sent to it answer 0.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    // Runs at thread exit: the queue is marked ended and every pending sent message completes with
    // 0, so no sender waits forever on a thread that is gone.
    ~QueueHolder() {
        if (queue)
            queue->AbandonSentTo(nullptr);
    }
};
thread_local QueueHolder t_holder;

bool IsKeyMessage(UINT message) {
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

bool IsMouseMessage(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

// The windows a filter admits: the window and its descendants.
std::set<HWND> FamilyOf(HWND filter) {
    std::set<HWND> family;
    std::lock_guard lock(UserLock());
    // Depth-first walk over the children under the user lock; a handle that no longer resolves is
    // skipped, so a destroyed filter window admits nothing.
    std::vector<HWND> pending{filter};
    while (!pending.empty()) {
        HWND next = pending.back();
        pending.pop_back();
        Window* window = FindWindowLocked(next);
        if (window == nullptr)
            continue;
        family.insert(next);
        pending.insert(pending.end(), window->children.begin(), window->children.end());
    }
    return family;
}

bool IsShownLocked(const Window& window) {
    // A window counts as shown only when it and each ancestor have WS_VISIBLE; a parent handle
    // that no longer resolves ends the walk as shown.
    for (const Window* step = &window; step != nullptr;
         step = step->parent != nullptr ? FindWindowLocked(step->parent) : nullptr) {
        if ((step->style & WS_VISIBLE) == 0)
            return false;
    }
    return true;
}

} // namespace

// Machine time is in 100-nanosecond units: the kernel clock when there is one, else real time
// since the process started, so 1 ms of real time reads as 10000.
std::int64_t MachineNow() {
    if (Kernel* kernel = Kernel::Current())
        return kernel->GetClock().Now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                g_processStart)
               .count() /
           100;
}

std::chrono::steady_clock::time_point RealTimeOf(std::int64_t machineTime) {
    if (Kernel* kernel = Kernel::Current())
        return kernel->GetClock().RealDeadline(machineTime);
    // The inverse of the fallback in MachineNow, used to turn timer due times into real deadlines
    // for waiting.
    return g_processStart + std::chrono::nanoseconds(machineTime * 100);
}

ThreadQueue::ThreadQueue() : m_threadId(g_nextThreadId++) {}

ThreadQueue::~ThreadQueue() {
    std::lock_guard lock(g_registryLock);
    g_registry.erase(m_threadId);
}

// A thread's queue is created and registered on its first call and then returned to every later
// call from that thread.
std::shared_ptr<ThreadQueue> ThreadQueue::Current() {
    if (!t_holder.queue) {
        t_holder.queue = std::make_shared<ThreadQueue>();
        std::lock_guard lock(g_registryLock);
        g_registry[t_holder.queue->m_threadId] = t_holder.queue;
    }
    return t_holder.queue;
}

std::shared_ptr<ThreadQueue> ThreadQueue::OfThread(DWORD threadId) {
    std::lock_guard lock(g_registryLock);
    auto found = g_registry.find(threadId);
    return found == g_registry.end() ? nullptr : found->second.lock();
}

bool ThreadQueue::IsCurrentThread() const {
    return t_holder.queue.get() == this;
}

void ThreadQueue::Post(const MSG& message) {
    {
        std::lock_guard lock(m_lock);
        m_posted.push_back(message);
    }
    m_wake.notify_all();
}

void ThreadQueue::PostFront(const MSG& message) {
    std::lock_guard lock(m_lock);
    // Puts the message ahead of everything posted, so the next Retrieve that admits it returns it
    // first; no waiting thread is woken here.
    m_posted.push_front(message);
}

void ThreadQueue::Quit(int exitCode) {
    {
        std::lock_guard lock(m_lock);
        // The quit flag persists until a removing Retrieve returns WM_QUIT, which happens only
        // after every admitted posted message has been taken.
        m_quit = true;
        m_quitCode = exitCode;
    }
    m_wake.notify_all();
}

void ThreadQueue::Deliver(const std::shared_ptr<SentMessage>& sent) {
    {
        std::lock_guard lock(m_lock);
        if (!m_ended) {
            m_sent.push_back(sent);
            m_wake.notify_all();
            return;
        }
    }
    // Completed outside the lock, because Complete takes the sender's lock, which is this same
    // mutex when a thread sends to itself.
    Complete(sent, 0);
}

void ThreadQueue::Complete(const std::shared_ptr<SentMessage>& sent, LRESULT result) {
    ThreadQueue& sender = *sent->sender;
    {
        std::lock_guard lock(sender.m_lock);
        // Result and done are set together under the sender's lock, so WaitForReply's predicate
        // never sees done without the result.
        sent->result = result;
        sent->done = true;
    }
    sender.m_wake.notify_all();
}

void ThreadQueue::AbandonSentTo(HWND window) {
    std::vector<std::shared_ptr<SentMessage>> abandoned;
    {
        std::lock_guard lock(m_lock);
        // A null window ends the whole queue, so later deliveries complete at once; a real window
        // drops only the messages sent to it.
        if (window == nullptr)
            m_ended = true;
        for (auto it = m_sent.begin(); it != m_sent.end();) {
            if (window == nullptr || (*it)->window == window) {
                abandoned.push_back(*it);
                it = m_sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& sent : abandoned)
        Complete(sent, 0);
}

void ThreadQueue::Wake() {
    {
        std::lock_guard lock(m_lock);
        m_woken = true;
    }
    m_wake.notify_all();
}

// Pops one message at a time and drops the lock while it runs, so the handler may send or post to
// this same queue; an attached action is run instead of the window procedure.
bool ThreadQueue::RunSentMessages() {
    bool ran = false;
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard lock(m_lock);
            if (m_sent.empty())
                return ran;
            sent = m_sent.front();
            m_sent.pop_front();
        }
        ran = true;
        ++inSentMessage;
        LRESULT result = sent->action ? sent->action()
                                      : CallWindowProcedure(sent->window, sent->message,
                                                            sent->wParam, sent->lParam);
        --inSentMessage;
        Complete(sent, result);
    }
}

void ThreadQueue::WaitForReply(const std::shared_ptr<SentMessage>& sent) {
    for (;;) {
        // Messages sent to this thread are run while it waits, so two threads sending to each
        // other still make progress instead of blocking.
        RunSentMessages();
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [&] { return sent->done || !m_sent.empty(); });
        if (sent->done)
            return;
    }
}

void ThreadQueue::ForgetWindow(HWND window) {
    std::lock_guard lock(m_lock);
    // Sent messages for the window are left alone here; AbandonSentTo is the call that completes
    // them.
    std::erase_if(m_posted, [&](const MSG& message) { return message.hwnd == window; });
    std::erase_if(m_timers, [&](const Timer& timer) { return timer.window == window; });
}

bool ThreadQueue::HasInputLocked() const {
    // Timers and pending paints are not counted; Wait checks timers itself and paints only come
    // from Retrieve.
    return !m_posted.empty() || m_quit || !m_sent.empty();
}

std::optional<std::chrono::steady_clock::time_point>
ThreadQueue::NextTimerDeadlineLocked() const {
    std::optional<std::int64_t> earliest;
    for (const Timer& timer : m_timers)
        if (!earliest || timer.due < *earliest)
            earliest = timer.due;
    if (!earliest)
        return std::nullopt;
    return RealTimeOf(*earliest);
}

void ThreadQueue::NoteInput(const MSG& message) {
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // Bit 0x80 means down and bit 0x01 toggles only on a fresh press: 0x00 becomes 0x81 on a
        // key-down, stays 0x81 on auto-repeat, becomes 0x01 on key-up and 0x80 on the next press.
        BYTE& key = keys[message.wParam & 0xFF];
        if ((key & 0x80) == 0)
            key ^= 0x01;
        key |= 0x80;
        break;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        keys[message.wParam & 0xFF] &= static_cast<BYTE>(~0x80);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        keys[VK_LBUTTON] |= 0x80;
        break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        keys[VK_LBUTTON] &= static_cast<BYTE>(~0x80);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        keys[VK_RBUTTON] |= 0x80;
        break;
    case WM_RBUTTONUP:
        keys[VK_RBUTTON] &= static_cast<BYTE>(~0x80);
        break;
    default:
        break;
    }
}

// Search order is posted messages in order, then quit, then paint, then timers. A null filter
// admits all, -1 admits only thread messages, another handle admits that window and its
// descendants; a range of 0 to 0 admits every message.
bool ThreadQueue::Retrieve(MSG* message, HWND filter, UINT filterMin, UINT filterMax,
                           bool remove) {
    auto inRange = [&](UINT code) {
        return (filterMin == 0 && filterMax == 0) || (code >= filterMin && code <= filterMax);
    };
    const bool threadOnly = filter == reinterpret_cast<HWND>(-1);
    std::set<HWND> family;
    if (filter != nullptr && !threadOnly)
        family = FamilyOf(filter);
    auto admits = [&](HWND window) {
        if (filter == nullptr)
            return true;
        if (threadOnly)
            return window == nullptr;
        return family.count(window) != 0;
    };

    {
        std::unique_lock lock(m_lock);
        for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
            if (!inRange(it->message) || !admits(it->hwnd))
                continue;
            *message = *it;
            if (remove)
                m_posted.erase(it);
            lock.unlock();
            lastMessageTime = message->time;
            // Key and button states change only when a message is removed, so peeking never moves
            // them.
            if (remove && (IsKeyMessage(message->message) || IsMouseMessage(message->message) ||
                           message->message == WM_NCLBUTTONDOWN ||
                           message->message == WM_NCLBUTTONUP))
                NoteInput(*message);
            return true;
        }
        if (m_quit) {
            *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(m_quitCode), 0, 0, {}};
            if (remove)
                m_quit = false;
            return true;
        }
    }

    if (inRange(WM_PAINT)) {
        std::lock_guard lock(UserLock());
        for (Window* window : AllWindowsLocked()) {
            // needsPaint is not cleared here, so the same window keeps being returned until the
            // flag is reset.
            if (window->queue.get() != this || !window->needsPaint || window->destroying)
                continue;
            if (!IsShownLocked(*window) || !admits(window->handle))
                continue;
            *message = MSG{window->handle, WM_PAINT, 0, 0, 0, {}};
            return true;
        }
    }

    if (inRange(WM_TIMER)) {
        std::lock_guard lock(m_lock);
        std::int64_t now = MachineNow();
        Timer* due = nullptr;
        // Picks the admitted due timer with the earliest due time.
        for (Timer& timer : m_timers)
            if (timer.due <= now && admits(timer.window) && (due == nullptr || timer.due < due->due))
                due = &timer;
        if (due != nullptr) {
            *message = MSG{due->window, WM_TIMER, due->id,
                           reinterpret_cast<LPARAM>(due->procedure), 0, {}};
            if (remove)
                due->due = now + static_cast<std::int64_t>(due->period) * 10000;
            return true;
        }
    }
    return false;
}

// True when there may be something to retrieve: sent messages ran, Wake was called, input or quit
// is pending, or a timer is due; false only once the deadline has passed. The sleep ends at the
// earlier of the deadline and the next timer.
bool ThreadQueue::Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(m_lock);
    for (;;) {
        if (!m_sent.empty()) {
            lock.unlock();
            RunSentMessages();
            return true;
        }
        if (m_woken || HasInputLocked()) {
            m_woken = false;
            return true;
        }
        auto timerDeadline = NextTimerDeadlineLocked();
        auto now = std::chrono::steady_clock::now();
        if (timerDeadline && *timerDeadline <= now)
            return true;
        if (deadline && *deadline <= now)
            return false;
        std::optional<std::chrono::steady_clock::time_point> until = deadline;
        if (timerDeadline && (!until || *timerDeadline < *until))
            until = timerDeadline;
        if (until)
            m_wake.wait_until(lock, *until);
        else
            m_wake.wait(lock);
    }
}

UINT_PTR ThreadQueue::SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
    std::lock_guard lock(m_lock);
    // Periods under 10 ms are raised to 10: SetTimer with 0 first fires about 100000 units later.
    UINT period = std::max<UINT>(elapse, 10);
    std::int64_t due = MachineNow() + static_cast<std::int64_t>(period) * 10000;
    for (Timer& timer : m_timers) {
        // A window's timer is identified by window and id, so setting it again reschedules it; a
        // thread timer with id 0 never matches and always gets a new id from the counter.
        if (timer.window == window && timer.id == id && (window != nullptr || id != 0)) {
            timer.period = period;
            timer.due = due;
            timer.procedure = procedure;
            return window != nullptr ? id : timer.id;
        }
    }
    if (window == nullptr)
        id = ++m_nextThreadTimerId;
    m_timers.push_back(Timer{window, id, period, due, procedure});
    return window != nullptr ? (id != 0 ? id : 1) : id;
}

bool ThreadQueue::KillTimer(HWND window, UINT_PTR id) {
    std::lock_guard lock(m_lock);
    auto before = m_timers.size();
    // Removes the timer with exactly this window and id; FALSE when there was none.
    std::erase_if(m_timers,
                  [&](const Timer& timer) { return timer.window == window && timer.id == id; });
    return m_timers.size() != before;
}

} // namespace vsp::ui
