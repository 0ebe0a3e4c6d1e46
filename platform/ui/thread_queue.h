#pragma once
// Internal to the user-interface layer: the message queue of one user-interface thread.
//
// Concurrency: any thread posts, sends, quits and wakes a queue; those fields (posted and sent
// messages, the quit request, timers) are guarded by the queue's mutex and the condition
// variable wakes the owner. Everything else (focus, capture, key state, hooks) is the owner
// thread's own and is touched by it alone.

#include "platform/ui/message_queue.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vsp::ui {

class ThreadQueue;

// A message sent from another thread, or a call carried over to the owner thread (action).
struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> action;
    // Written by the receiving thread under the sender's queue mutex, then `done` is set and
    // the sender woken.
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;         // milliseconds of machine time
    std::int64_t due = 0;    // machine time, 100-ns units
    TIMERPROC procedure = nullptr;
};

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
public:
    ThreadQueue();
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    // The calling thread's queue, made on first use.
    static std::shared_ptr<ThreadQueue> Current();
    // The queue of a thread id, or null when that thread has none.
    static std::shared_ptr<ThreadQueue> OfThread(DWORD threadId);

    DWORD ThreadId() const { return m_threadId; }
    bool IsCurrentThread() const;

    // Any thread.
    void Post(const MSG& message);
    // Places a message before every other posted one (the character TranslateMessage makes
    // comes right after its key). Owner thread.
    void PostFront(const MSG& message);
    void Quit(int exitCode);
    // Queues a sent message and wakes the owner; the caller waits with WaitForReply.
    void Deliver(const std::shared_ptr<SentMessage>& sent);
    // Completes, with result 0, every sent message still waiting for `window` (destroyed);
    // null: the thread ends, and every message sent to it from now on answers 0 at once.
    void AbandonSentTo(HWND window);
    void Wake();

    // Owner thread. Runs every sent message waiting now; true when one ran.
    bool RunSentMessages();
    // Retrieves a message as GetMessage/PeekMessage do (without waiting); false when none.
    bool Retrieve(MSG* message, HWND filter, UINT filterMin, UINT filterMax, bool remove);
    // Waits until a message may be there or the deadline (real time) passes. Sent messages
    // that arrive are run. False on time-out.
    bool Wait(std::optional<std::chrono::steady_clock::time_point> deadline);
    // Waits for a reply to `sent`, running messages sent to this thread meanwhile.
    void WaitForReply(const std::shared_ptr<SentMessage>& sent);
    // Drops the posted messages and timers of a destroyed window.
    void ForgetWindow(HWND window);

    UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
    bool KillTimer(HWND window, UINT_PTR id);

    // The owner thread's own state.
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    std::array<BYTE, 256> keys{}; // bit 0x80 down, bit 0x01 toggled
    DWORD lastMessageTime = 0;
    int inSentMessage = 0; // nesting of messages from other threads being run
    CreationHook creationHook = nullptr;
    void* creationContext = nullptr;

private:
    bool HasInputLocked() const;
    std::optional<std::chrono::steady_clock::time_point> NextTimerDeadlineLocked() const;
    void NoteInput(const MSG& message);
    // Hands the result to the waiting sender and wakes it.
    static void Complete(const std::shared_ptr<SentMessage>& sent, LRESULT result);

    const DWORD m_threadId;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<MSG> m_posted;                          // guarded by m_lock
    std::deque<std::shared_ptr<SentMessage>> m_sent;   // guarded by m_lock
    std::vector<Timer> m_timers;                       // guarded by m_lock
    bool m_quit = false;                               // guarded by m_lock
    int m_quitCode = 0;                                // guarded by m_lock
    UINT_PTR m_nextThreadTimerId = 0x7FFF;             // guarded by m_lock
    bool m_woken = false;                              // guarded by m_lock
    bool m_ended = false;                              // guarded by m_lock
};

// Machine time in 100-ns units (the machine clock, or real time when no machine runs), and
// the real instant at which a machine time comes.
std::int64_t MachineNow();
std::chrono::steady_clock::time_point RealTimeOf(std::int64_t machineTime);

} // namespace vsp::ui
