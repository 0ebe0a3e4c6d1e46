#pragma once
// What the library keeps for the process: its platform code, set once at load, its module
// handle (for its messages), and the count of live objects and server locks that
// DllCanUnloadNow answers from.

#include "devices/platform_code.h"
#include "platform/win32/types.h"

namespace portman {

using vspdevices::PlatformCode;

// From GetVersionExA: left at Windows NT 4.0 when the call fails.
PlatformCode DeterminePlatformCode();

// Called by the library entry (and by tests that link the objects).
void InitializeModule(HINSTANCE module);
void EndModule();
PlatformCode Platform();
bool OnWindows9x();
HINSTANCE ModuleHandle();

// Live objects plus server locks (interlocked).
void AddObject();
void RemoveObject();
LONG ObjectCount();

// A live object: counted from construction to destruction.
class CountedObject {
public:
    CountedObject() { AddObject(); }
    ~CountedObject() { RemoveObject(); }
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;
};

} // namespace portman
