#pragma once
// The framework's names live in an inline namespace. Code names them plainly (CObject, CEvent,
// CSocket, CFile), but their linker names differ from those of the user-mode class library's
// classes of the same names, which share a process with them in the emulated machine (on the
// platform the two never met: one of them ran in the kernel).

#define RUXEN_BEGIN_NAMESPACE inline namespace ruxen {
#define RUXEN_END_NAMESPACE }
