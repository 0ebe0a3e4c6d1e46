// The client image's table of exit routines: filled while the static initialisers run (static
// objects register their destruction), run backwards at unload. Pool-allocated at each load.
#include "framework/exit_routines.h"
#include "framework/driver_start.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

namespace {

constexpr ULONG kExitTableGrowth = 16;

struct ExitRoutine {
    void (*routine)(void* context);
    void* context;
};

// The table, its count and capacity: created at load, freed at unload, on the Plug and Play
// thread.
ExitRoutine* g_table = nullptr;
ULONG g_count = 0;
ULONG g_capacity = 0;

} // namespace

bool RuxenCreateExitTable() {
    SIZE_T bytes = kExitTableGrowth * sizeof(ExitRoutine);
    g_table = static_cast<ExitRoutine*>(RuxenAllocatePool(bytes));
    if (g_table == nullptr)
        return false;
    RtlZeroMemory(g_table, bytes);
    g_count = 0;
    g_capacity = kExitTableGrowth;
    return true;
}

int RuxenAtExit(void (*routine)(void* context), void* context) {
    if (g_table == nullptr)
        return -1;
    if (g_count == g_capacity) {
        ULONG capacity = g_capacity + kExitTableGrowth;
        SIZE_T bytes = capacity * sizeof(ExitRoutine);
        auto* grown = static_cast<ExitRoutine*>(RuxenAllocatePool(bytes));
        if (grown == nullptr)
            return -1;
        RtlZeroMemory(grown, bytes);
        RtlCopyMemory(grown, g_table, g_count * sizeof(ExitRoutine));
        RuxenFreePool(g_table);
        g_table = grown;
        g_capacity = capacity;
    }
    g_table[g_count++] = {routine, context};
    return 0;
}

void RuxenRunExitRoutines() {
    if (g_table == nullptr)
        return;
    for (ULONG i = g_count; i > 0; --i) {
        if (g_table[i - 1].routine != nullptr)
            g_table[i - 1].routine(g_table[i - 1].context);
    }
    RuxenFreePool(g_table);
    g_table = nullptr;
    g_count = 0;
    g_capacity = 0;
}

RUXEN_END_NAMESPACE
