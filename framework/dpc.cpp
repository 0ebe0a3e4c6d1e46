#include "framework/dpc.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

CDpc::CDpc() {
    KeInitializeDpc(&m_dpc, &CDpc::DeferredRoutine, this);
}

CDpc::~CDpc() {
    // A DPC may be queued again while it runs: removing the queued run says nothing about the
    // run in progress, so the flush follows either way.
    KeRemoveQueueDpc(&m_dpc);
    if (KeGetCurrentIrql() < DISPATCH_LEVEL)
        KeFlushQueuedDpcs();
}

BOOLEAN CDpc::InsertDpc(void* argument1, void* argument2) {
    return KeInsertQueueDpc(&m_dpc, argument1, argument2);
}

BOOLEAN CDpc::RemoveDpc() {
    return KeRemoveQueueDpc(&m_dpc);
}

void CDpc::DeferredRoutine(KDPC*, void* context, void* argument1, void* argument2) {
    static_cast<CDpc*>(context)->DeferredRoutine(argument1, argument2);
}

void CDpc::DeferredRoutine(void*, void*) {}

RUXEN_END_NAMESPACE
