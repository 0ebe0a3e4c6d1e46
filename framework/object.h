#pragma once
// The root of the framework's classes. Every framework object carries the status of its last
// operation and can name its class through a runtime-class record; every framework allocation
// comes from non-paged pool with the tag "Ddk ".

#include "framework/ruxen_namespace.h"
#include "platform/kernel/ntddk.h"

#include <atomic>
#include <cstddef>

RUXEN_BEGIN_NAMESPACE

struct CRuntimeClass;

// The pool tag of every framework allocation: the bytes 'D' 'd' 'k' ' ' in this order.
constexpr ULONG kRuxenPoolTag = MakePoolTag('D', 'd', 'k', ' ');

// Framework memory: NULL when the pool is exhausted. Blocks go back with RuxenFreePool (or
// ExFreePool, which is the same).
PVOID RuxenAllocatePool(SIZE_T bytes, POOL_TYPE type = NonPagedPool);
void RuxenFreePool(PVOID block);

// Class-level allocation of the framework's objects and records. `new` takes non-paged pool (or
// the given pool type) with the framework's tag and yields NULL without running the constructor
// when the pool is exhausted; `delete` returns the block; the placement form constructs in memory
// that the caller owns (a device extension).
class RuxenPoolAllocated {
public:
    static void* operator new(std::size_t bytes) noexcept;
    static void* operator new(std::size_t bytes, POOL_TYPE type) noexcept;
    static void* operator new(std::size_t, void* memory) noexcept { return memory; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, POOL_TYPE) noexcept;
    static void operator delete(void*, void*) noexcept {}
};

// A list entry that knows its owner, for lists of framework objects: these are not
// standard-layout classes, so CONTAINING_RECORD cannot find them from their entry.
template <class T> struct RuxenListLink {
    LIST_ENTRY Entry;
    T* Owner;

    static T* OwnerOf(LIST_ENTRY* entry) {
        return CONTAINING_RECORD(entry, RuxenListLink, Entry)->Owner;
    }
};

class CObject : public RuxenPoolAllocated {
public:
    static CRuntimeClass s_rtcCObject;

    // Framework objects own kernel resources (names, links, pool records) that a member-wise
    // copy would release twice; none of them is copied.
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // The record of the object's most derived class.
    virtual const CRuntimeClass* GetRuntimeClass() const;

    NTSTATUS GetStatus() const { return m_status; }
    BOOLEAN IsKindOf(const CRuntimeClass* runtimeClass) const;

protected:
    // The block is the derived class's construction block; the root has no use for it.
    explicit CObject(void* block = nullptr);
    virtual ~CObject();

    // Status of the last operation: constructors report failure only here, and an operation
    // that returns a BOOLEAN leaves the detail here. Operations of one object may run on
    // several threads at once (a port's worker reports the port's state here while Plug and
    // Play starts or stops the port), so the word is atomic: a reader sees a whole status, the
    // last one written. An operation that tests the outcome of its own call tests its local
    // copy, not this word, which another thread may have written meanwhile.
    std::atomic<NTSTATUS> m_status = STATUS_SUCCESS;
};

// `object` when it is of class `runtimeClass` or of a class derived from it, else NULL (also
// for a NULL object, which is never touched).
CObject* RuxenDynamicDownCast(const CRuntimeClass* runtimeClass, const CObject* object);

RUXEN_END_NAMESPACE
