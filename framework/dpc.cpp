#include "framework/dpc.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

CDpc::CDpc() {
    KeInitializeDpc(&m_dpc, &CDpc::DeferredRoutine, this);
}

CDpc::~CDpc() {
    if (!KeRemoveQueueDpc(&m_dpc) && KeGetCurrentIrql() < DISPATCH_LEVEL)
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
