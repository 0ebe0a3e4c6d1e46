#pragma once
// Internal to the user-interface layer: lookup of registered window classes.

#include "platform/ui/window_internal.h"

#include <memory>

namespace vsp::ui {

// The class of a name (without case) or of an atom (MAKEINTATOM), or null.
std::shared_ptr<WindowClassRecord> FindWindowClass(LPCSTR name);

} // namespace vsp::ui
