/*
 * Keeps the armed failures and the log of checked calls in two vectors behind one mutex.
 * CallFailureDue logs the name it is given, then uses up the first arming that matches it.
 */
#include "platform/win32/call_faults.h"

#include "platform/win32/last_error.h"

#include <mutex>

namespace vsp {

namespace {

struct ArmedFailure {
    std::string call;
    DWORD error = 0;
    unsigned skip = 0;
    unsigned count = 0;
};

// Checked calls kept for CheckedCalls, at most this many (a bound for long-running tests).
constexpr size_t kMaximumChecked = 4096;

std::mutex g_lock; // guards g_armed and g_checked
std::vector<ArmedFailure> g_armed;
std::vector<std::string> g_checked;

} // namespace

void InjectCallFailure(std::string call, DWORD error, unsigned skip, unsigned count) {
    std::lock_guard guard(g_lock);
    g_armed.push_back({std::move(call), error, skip, count});
}

void ClearCallFailures() {
    std::lock_guard guard(g_lock);
    g_armed.clear();
    g_checked.clear();
}

bool CallFailureDue(std::string_view call) {
    std::lock_guard guard(g_lock);
    if (g_checked.size() < kMaximumChecked)
        g_checked.emplace_back(call);
    // Only the first arming whose name matches counts, so a second arming of the same call waits
    // until the first is erased. With skip 2 and count 1, calls one and two go through, call three
    // fails and erases the entry, and call four goes through. The error is copied before the erase
    // because the erase invalidates the iterator.
    for (auto it = g_armed.begin(); it != g_armed.end(); ++it) {
        if (it->call != call)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        DWORD error = it->error;
        if (--it->count == 0)
            g_armed.erase(it);
        SetLastError(error);
        return true;
    }
    return false;
}

std::vector<std::string> CheckedCalls() {
    std::lock_guard guard(g_lock);
    return g_checked;
}

} // namespace vsp
