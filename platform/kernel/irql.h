#pragma once
// IRQL, modelled per thread. Spin locks, DPCs, timer routines and network indications run at
// DISPATCH_LEVEL; a wait there is a kernel assertion failure rather than a silent deadlock.

#include "platform/kernel/types.h"

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql);
void KeLowerIrql(KIRQL newIrql);
KIRQL KeRaiseIrqlToDpcLevel();

namespace vsp {

// Reports a broken kernel rule (a wait at DISPATCH_LEVEL, a double free, a lock released
// twice). The default handler prints the message and aborts the process (tests check rules
// with death tests); an installed handler that returns still ends in abort.
using KernelAssertHandler = void (*)(const char* message, const char* file, int line);
void SetKernelAssertHandler(KernelAssertHandler handler);
[[noreturn]] void KernelAssertFailed(const char* message, const char* file, int line);

// Scoped IRQL for platform code that runs driver callbacks (DPC thread, network thread).
class IrqlScope {
public:
    explicit IrqlScope(KIRQL irql);
    ~IrqlScope();
    IrqlScope(const IrqlScope&) = delete;
    IrqlScope& operator=(const IrqlScope&) = delete;

private:
    KIRQL m_previous;
};

} // namespace vsp

#define VSP_KERNEL_ASSERT(condition, message)                                                     \
    do {                                                                                          \
        if (!(condition))                                                                         \
            ::vsp::KernelAssertFailed(message, __FILE__, __LINE__);                               \
    } while (0)
