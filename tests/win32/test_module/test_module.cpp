// A module with an entry point, a plain export and a decorated one.

#include "platform/win32/module.h"

namespace {
int g_attached = 0;
} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) VSP_EXPORT_AS("DllMain");
int AttachCount() VSP_EXPORT_AS("AttachCount");
int WINAPI Add(int a, int b) VSP_EXPORT_AS("_Add$8");

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        ++g_attached;
    return TRUE;
}
int AttachCount() {
    return g_attached;
}
int WINAPI Add(int a, int b) {
    return a + b;
}

} // extern "C"
