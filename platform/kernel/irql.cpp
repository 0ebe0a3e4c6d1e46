#include "platform/kernel/irql.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
// Each thread has its own IRQL; threads start at PASSIVE_LEVEL. Read on every lock, so reached
// by the initial-exec model, without a call (the library is loaded with its program).
[[gnu::tls_model("initial-exec")]] thread_local KIRQL t_irql = PASSIVE_LEVEL;
std::atomic<vsp::KernelAssertHandler> g_assertHandler{nullptr};
} // namespace

namespace vsp {

void SetKernelAssertHandler(KernelAssertHandler handler) { g_assertHandler = handler; }

void KernelAssertFailed(const char* message, const char* file, int line) {
    if (KernelAssertHandler handler = g_assertHandler.load())
        handler(message, file, line);
    std::fprintf(stderr, "kernel assertion failed: %s (%s:%d)\n", message, file, line);
    std::fflush(stderr);
    std::abort();
}

IrqlScope::IrqlScope(KIRQL irql) : m_previous(t_irql) { t_irql = irql; }
IrqlScope::~IrqlScope() { t_irql = m_previous; }

} // namespace vsp

KIRQL KeGetCurrentIrql() { return t_irql; }

void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql) {
    VSP_KERNEL_ASSERT(newIrql >= t_irql, "KeRaiseIrql to a lower IRQL");
    *oldIrql = t_irql;
    t_irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) {
    VSP_KERNEL_ASSERT(newIrql <= t_irql, "KeLowerIrql to a higher IRQL");
    t_irql = newIrql;
}

KIRQL KeRaiseIrqlToDpcLevel() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}
