// Sending, posting and retrieving messages; timers; the key and cursor state.

#include "platform/ui/message_queue.h"

#include "platform/ui/messages.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/win32/last_error.h"

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

using namespace vsp::ui;

namespace {

// The process-wide cursor and its position; any thread may set them.
std::mutex g_cursorLock;
POINT g_cursorPosition{0, 0};
HCURSOR g_cursor = nullptr;

// Atomic so any thread may swap the hook while another reads it.
std::atomic<PreTranslateHook> g_preTranslate{nullptr};

// Returns a shared_ptr so the queue stays alive after UserLock is released, even if the window is
// destroyed meanwhile.
std::shared_ptr<ThreadQueue> QueueOf(HWND window) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    return record != nullptr ? record->queue : nullptr;
}

// The character a key makes on the US layout, or 0.
char CharacterOfKey(UINT key, bool shift, bool control) {
    if (key >= 'A' && key <= 'Z') {
        // Control with a letter gives the control code 1 to 26 whatever shift is: ctrl+C ('C' ==
        // 0x43) gives 3.
        if (control)
            return static_cast<char>(key - 'A' + 1);
        return static_cast<char>(shift ? key : key - 'A' + 'a');
    }
    // Control with any other key makes no character, so TranslateMessage posts nothing.
    if (control)
        return 0;
    if (key >= '0' && key <= '9')
        return shift ? ")!@#$%^&*("[key - '0'] : static_cast<char>(key);
    // Codes 0x60 to 0x69 give '0' to '9' whether or not shift is held.
    if (key >= 0x60 && key <= 0x69)
        return static_cast<char>('0' + key - 0x60);
    switch (key) {
    case VK_SPACE:
        return ' ';
    case VK_RETURN:
        return '\r';
    case VK_BACK:
        return '\b';
    case VK_TAB:
        return '\t';
    case VK_ESCAPE:
        return 0x1B;
    case 0x6A:
        return '*';
    case 0x6B:
        return '+';
    case 0x6D:
        return '-';
    case 0x6E:
        return '.';
    case 0x6F:
        return '/';
    case 0xBA:
        return shift ? ':' : ';';
    case 0xBB:
        return shift ? '+' : '=';
    case 0xBC:
        return shift ? '<' : ',';
    case 0xBD:
        return shift ? '_' : '-';
    case 0xBE:
        return shift ? '>' : '.';
    case 0xBF:
        return shift ? '?' : '/';
    case 0xC0:
        return shift ? '~' : '`';
    case 0xDB:
        return shift ? '{' : '[';
    case 0xDC:
        return shift ? '|' : '\\';
    case 0xDD:
        return shift ? '}' : ']';
    case 0xDE:
        return shift ? '"' : '\'';
    default:
        return 0;
    }
}

} // namespace

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Looking up the queue also checks the window, so an unknown handle fails before anything is
    // sent.
    std::shared_ptr<ThreadQueue> target = QueueOf(window);
    if (!target) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A window of the calling thread has its procedure called at once, with no packet and no
    // waiting.
    if (target->IsCurrentThread())
        return CallWindowProcedure(window, message, wParam, lParam);
    // Held by shared_ptr so both the sender and the target thread keep the packet until each is
    // done with it.
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = ThreadQueue::Current();
    target->Deliver(sent);
    // Waits on the sender's own queue, which lets the sender keep running messages sent to it
    // while it waits.
    sent->sender->WaitForReply(sent);
    return sent->result;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A NULL window posts a thread message to the calling thread.
    if (window == nullptr)
        return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
    std::shared_ptr<ThreadQueue> target = QueueOf(window);
    if (!target) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Stamped with the current tick count; the point is left empty.
    target->Post(MSG{window, message, wParam, lParam, GetTickCount(), {}});
    return TRUE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> target = ThreadQueue::OfThread(threadId);
    if (!target) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    target->Post(MSG{nullptr, message, wParam, lParam, GetTickCount(), {}});
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    ThreadQueue::Current()->Quit(exitCode);
}

BOOL GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
    // -1 is accepted as a window filter without checking it.
    if (window != nullptr && window != reinterpret_cast<HWND>(-1) && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    std::shared_ptr<ThreadQueue> queue = ThreadQueue::Current();
    for (;;) {
        queue->RunSentMessages();
        // Any retrieved message but WM_QUIT makes the result TRUE.
        if (queue->Retrieve(message, window, filterMin, filterMax, true))
            return message->message != WM_QUIT;
        // Waits without a timeout, then loops so sent messages that woke the thread run before
        // retrieval is tried again.
        queue->Wait(std::nullopt);
    }
}

BOOL PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    std::shared_ptr<ThreadQueue> queue = ThreadQueue::Current();
    // Sent messages run even under PM_NOREMOVE.
    queue->RunSentMessages();
    return queue->Retrieve(message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0)
               ? TRUE
               : FALSE;
}

BOOL TranslateMessage(const MSG* message) {
    // Only key-down messages translate; WM_KEYUP and the rest return FALSE.
    if (message == nullptr || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return FALSE;
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    // F1 alone asks the window with the focus for help; its default procedure turns this into
    // WM_HELP, which travels up to the dialog that answers it.
    if (message->message == WM_KEYDOWN && message->wParam == VK_F1 && !shift && !control) {
        // PostFront makes the made message the next one retrieved, ahead of input already queued.
        ThreadQueue::Current()->PostFront(
            MSG{message->hwnd, WM_KEYF1, 0, 0, message->time, message->pt});
        return TRUE;
    }
    char character = CharacterOfKey(static_cast<UINT>(message->wParam), shift, control);
    if (character == 0)
        return FALSE;
    // The key message's lParam, time and point carry over to the character message.
    ThreadQueue::Current()->PostFront(
        MSG{message->hwnd, message->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
            static_cast<WPARAM>(static_cast<unsigned char>(character)), message->lParam,
            message->time, message->pt});
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr)
        return 0;
    // A timer with a procedure calls it, a thread's own timer (no window) included.
    if (message->message == WM_TIMER && message->lParam != 0) {
        // The timer procedure travels in lParam; it is called with the current tick count as its
        // last argument.
        auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
        procedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
        return 0;
    }
    // A thread message or a message for a destroyed window reaches no procedure and answers 0.
    if (message->hwnd == nullptr || !IsWindow(message->hwnd))
        return 0;
    LRESULT result =
        CallWindowProcedure(message->hwnd, message->message, message->wParam, message->lParam);
    // The flags are cleared after the procedure returns, whether or not it painted.
    if (message->message == WM_PAINT) {
        // A procedure that painted nothing must not be asked again and again.
        std::lock_guard lock(UserLock());
        if (Window* record = FindWindowLocked(message->hwnd)) {
            record->needsPaint = false;
            record->needsErase = false;
        }
    }
    return result;
}

BOOL WaitMessage() {
    ThreadQueue::Current()->Wait(std::nullopt);
    return TRUE;
}

BOOL InSendMessage() {
    // A count above zero means a message sent from another thread is being run on this one.
    return ThreadQueue::Current()->inSentMessage > 0;
}

DWORD GetMessageTime() {
    return ThreadQueue::Current()->lastMessageTime;
}

DWORD GetCurrentThreadId() {
    return ThreadQueue::Current()->ThreadId();
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    static std::mutex lock;
    static std::map<std::string, UINT> registered; // guarded by lock; names in lower case
    std::string key = name;
    // Keys are lower-cased, so "MyMessage" and "MYMESSAGE" get the same number.
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::lock_guard guard(lock);
    auto found = registered.find(key);
    if (found != registered.end())
        return found->second;
    constexpr UINT kFirst = 0xC000;
    constexpr UINT kLast = 0xFFFF;
    // 0xC000 to 0xFFFF holds 0x4000 numbers: with 0x3FFF names registered the next gets 0xFFFF,
    // and the one after fails.
    if (registered.size() > kLast - kFirst) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Numbers follow registration order and are never reused.
    UINT number = kFirst + static_cast<UINT>(registered.size());
    registered.emplace(std::move(key), number);
    return number;
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
    if (window != nullptr) {
        if (!IsWindow(window)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A window's timer may only be set from its owner thread, since the timer is kept in the
        // calling thread's queue.
        if (!IsOwnerThread(window)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    return ThreadQueue::Current()->SetTimer(window, id, elapse, procedure);
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    // Looks only in the calling thread's queue, so a timer set on another thread is not found.
    return ThreadQueue::Current()->KillTimer(window, id) ? TRUE : FALSE;
}

SHORT GetKeyState(int virtualKey) {
    // The cast keeps the index in 0..255, so 0x110 reads the same state as 0x10.
    BYTE state = ThreadQueue::Current()->keys[static_cast<BYTE>(virtualKey)];
    // State bit 0x80 becomes 0x8000 (held down) and bit 0x01 (toggled) is kept as 1.
    return static_cast<SHORT>(((state & 0x80) != 0 ? 0x8000 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey) {
    // Reads the calling thread's state, keeping only the held-down bit.
    return static_cast<SHORT>(GetKeyState(virtualKey) & 0x8000);
}

BOOL GetCursorPos(LPPOINT point) {
    if (point == nullptr)
        return FALSE;
    std::lock_guard lock(g_cursorLock);
    *point = g_cursorPosition;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    std::lock_guard lock(g_cursorLock);
    g_cursorPosition = POINT{x, y};
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard lock(g_cursorLock);
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    return previous;
}

HCURSOR GetCursor() {
    std::lock_guard lock(g_cursorLock);
    return g_cursor;
}

DWORD GetTickCount() {
    // MachineNow() divided by 10000, truncated to 32 bits, so the count wraps around.
    return static_cast<DWORD>(MachineNow() / 10000);
}

namespace vsp::ui {

bool WaitForMessage(std::chrono::milliseconds timeout) {
    // The deadline is fixed now on the steady clock, so a wait woken early does not stretch the
    // timeout.
    return ThreadQueue::Current()->Wait(std::chrono::steady_clock::now() + timeout);
}

void SetPreTranslateHook(PreTranslateHook hook) {
    g_preTranslate = hook;
}

bool PreTranslate(MSG* message) {
    // Reads the hook once, so a change made by another thread between the null test and the call
    // cannot leave a null to call.
    PreTranslateHook hook = g_preTranslate;
    return hook != nullptr && hook(message);
}

void SetCreationHook(CreationHook hook, void* context) {
    std::shared_ptr<ThreadQueue> queue = ThreadQueue::Current();
    // Stored in the calling thread's queue only, so it serves windows created on that thread.
    queue->creationHook = hook;
    queue->creationContext = context;
}

} // namespace vsp::ui
