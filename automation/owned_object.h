#pragma once
// Objects that an owner holds by one counted reference while clients may hold more: a port
// object held by its node in the manager's list, an item view held by its collection's cache.
// When the clients' last reference goes, the owner's must go too, decided under the owner's
// lock so that it never races the owner handing the object out again or detaching it itself.
//
// Release keeps its own reference while it decides (no thread ever touches an object it holds
// no reference on): when the count would fall to one, the object asks its owner (with a
// reference on the owner, the owner's lock, then its own lock) whether only the owner still
// holds it, and then detaches. The owner-side detach (under the same locks) forgets the object
// before dropping the owner's reference.
//
// `Object` offers: Owner* AcquireOwner() (its owner with a new reference, or null once
// detached); bool OwnedBy(Owner*) and Owner* DetachFromOwner() (called with both locks held;
// the latter makes both forget each other and returns the owner whose reference the object
// held); CRITICAL_SECTION& ObjectLock(); static void Destroy(Object*). `Owner` offers AddRef,
// Release and CRITICAL_SECTION& ObjectLock().

#include "platform/base/interlocked.h"
#include "platform/win32/critical_section.h"

namespace portman {

template <typename Object> ULONG ReleaseOwnedObject(Object* object, volatile LONG* references) {
    for (;;) {
        LONG count = InterlockedCompareExchange(references, 0, 0);
        if (count != 2) {
            if (InterlockedCompareExchange(references, count - 1, count) != count)
                continue;
            if (count == 1)
                Object::Destroy(object);
            return static_cast<ULONG>(count - 1);
        }
        break;
    }
    // The caller's reference is the guard from here on.
    for (;;) {
        auto* owner = object->AcquireOwner();
        bool owned = false;
        bool detached = false;
        decltype(owner) held = nullptr;
        if (owner != nullptr) {
            vsp::CriticalSectionLock ownerLock(owner->ObjectLock());
            vsp::CriticalSectionLock ownLock(object->ObjectLock());
            if (object->OwnedBy(owner)) {
                owned = true;
                if (InterlockedCompareExchange(references, 0, 0) == 2) {
                    held = object->DetachFromOwner();
                    detached = true;
                    InterlockedDecrement(references); // the owner's reference
                }
            }
        }
        if (held != nullptr)
            held->Release();
        if (owner != nullptr)
            owner->Release();
        LONG count = InterlockedCompareExchange(references, 0, 0);
        // Still owned with the owner's reference and the guard only: the client who held the
        // other one left meanwhile, so the owner's must go after all.
        if (!detached && owned && count == 2)
            continue;
        if (InterlockedCompareExchange(references, count - 1, count) != count)
            continue;
        if (count == 1)
            Object::Destroy(object);
        return static_cast<ULONG>(count - 1);
    }
}

} // namespace portman
