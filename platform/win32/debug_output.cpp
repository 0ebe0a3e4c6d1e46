#include "platform/win32/debug_output.h"

#include <cstdio>
#include <mutex>

namespace {
// Any thread may write or swap the sink; the mutex guards the sink and orders the writes.
std::mutex g_lock;
vsp::DebugOutputSink g_sink;
} // namespace

void OutputDebugStringA(LPCSTR lpOutputString) {
    std::string_view text = lpOutputString ? lpOutputString : "";
    std::lock_guard lock(g_lock);
    if (g_sink) {
        g_sink(text);
        return;
    }
    std::fprintf(stderr, "%.*s%s", static_cast<int>(text.size()), text.data(),
                 text.ends_with('\n') ? "" : "\n");
}

namespace vsp {

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
    std::lock_guard lock(g_lock);
    DebugOutputSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

} // namespace vsp
