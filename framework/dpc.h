#pragma once
// CDpc: a deferred procedure call whose routine is a virtual member. The kernel calls the static
// DeferredRoutine with the object as its context, which calls the virtual one at DISPATCH_LEVEL
// on the machine's DPC thread.

#include "framework/object.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CDpc : public RuxenPoolAllocated {
public:
    CDpc();
    // Removes the DPC from the queue and, below DISPATCH_LEVEL, waits until a run that has begun
    // has ended, so that no run outlives the object. (A DPC routine that frees its own object
    // runs at DISPATCH_LEVEL and is itself the run in progress.)
    virtual ~CDpc();
    CDpc(const CDpc&) = delete;
    CDpc& operator=(const CDpc&) = delete;

    // KeInsertQueueDpc: FALSE when queued already. KeRemoveQueueDpc: TRUE when it was queued.
    BOOLEAN InsertDpc(void* argument1 = nullptr, void* argument2 = nullptr);
    BOOLEAN RemoveDpc();
    operator KDPC*() { return &m_dpc; }

    static void DeferredRoutine(KDPC* dpc, void* context, void* argument1, void* argument2);

protected:
    virtual void DeferredRoutine(void* argument1, void* argument2);

private:
    KDPC m_dpc;
};

RUXEN_END_NAMESPACE
