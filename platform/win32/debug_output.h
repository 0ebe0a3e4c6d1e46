#pragma once
// OutputDebugStringA: the debugger's output. On the machine it goes to a sink, standard
// error (one line per call) unless a test or tool installs its own.

#include "platform/win32/types.h"

#include <functional>
#include <string_view>

void OutputDebugStringA(LPCSTR lpOutputString);

namespace vsp {

using DebugOutputSink = std::function<void(std::string_view text)>;
// Installs a sink for the whole process; an empty sink restores standard error. Returns the
// previous sink.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

} // namespace vsp
