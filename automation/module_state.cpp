/*
 * Process-wide state: a platform code and module handle set by InitializeModule, and a live-object
 * count changed and read only through interlocked calls.
 */
#include "automation/module_state.h"

#include "platform/base/interlocked.h"
#include "platform/win32/version.h"

#include <atomic>

namespace portman {

namespace {

// Until InitializeModule runs, Platform() reports NT 4.0, the same answer as a failed version
// query.
std::atomic<PlatformCode> g_platform{PlatformCode::WindowsNT4};
std::atomic<HINSTANCE> g_module{nullptr};
LONG g_objects = 0;

} // namespace

PlatformCode DeterminePlatformCode() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
        return PlatformCode::WindowsNT4;
    return vspdevices::PlatformCodeOf(info);
}

void InitializeModule(HINSTANCE module) {
    g_platform = DeterminePlatformCode();
    g_module = module;
}

void EndModule() {
    g_module = nullptr;
}

PlatformCode Platform() {
    return g_platform;
}

bool OnWindows9x() {
    return vspdevices::IsWindows9x(g_platform);
}

HINSTANCE ModuleHandle() {
    return g_module;
}

void AddObject() {
    InterlockedIncrement(&g_objects);
}

void RemoveObject() {
    InterlockedDecrement(&g_objects);
}

// Exchanging 0 for 0 reads the count atomically without changing it.
LONG ObjectCount() {
    return InterlockedCompareExchange(&g_objects, 0, 0);
}

} // namespace portman
