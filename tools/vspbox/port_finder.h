#pragma once
// How every vspbox command finds a virtual port by its name. The port list's own index
// (PortManager.Item, Remove) reads a name that reads as a number ("0", "7") as a position, which
// finds another port: a port that an older state named so would have its changes, its session
// and its removal land on the port at that position. So the finder compares names alone.

#include "platform/com/dispatch.h"

#include <string>

namespace vspbox {

// A port of the manager's list and its position there (for Remove, which takes positions).
struct ListedPort {
    vsp::com::ComPtr<IDispatch> port;
    LONG position = -1;
};

// The port named `name` (in any letter case) among the manager's ports; no port when none has
// that name.
ListedPort FindPort(IDispatch* manager, const std::string& name);

// The port's configuration as the library has it now: a copy, so a later change of the port
// shows only in a new read. None for no port, or when the library gives none.
vsp::com::ComPtr<IDispatch> PortConfig(IDispatch* port);

} // namespace vspbox
