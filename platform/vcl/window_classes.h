#pragma once
// Internal to the form library: the window classes it registers itself (forms, panels, tab
// sheets, the timers' utility window), all with the platform's default procedure, which the
// controls then subclass.

#include <string>

namespace vsp::vcl {

// Registers the class once per process (a second call is harmless).
void RegisterLibraryClass(const std::string& name);

} // namespace vsp::vcl
