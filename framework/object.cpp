/*
 * Routes every framework allocation through one tagged pool call and one free, and gives CObject
 * its runtime-class record and the class tests built on it. The class-level new and delete of
 * RuxenPoolAllocated go through RuxenAllocatePool and RuxenFreePool; IsKindOf and
 * RuxenDynamicDownCast both ask the object's most derived record whether it derives from the one
 * given.
 */
#include "framework/object.h"

#include "framework/runtime_class.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

PVOID RuxenAllocatePool(SIZE_T bytes, POOL_TYPE type) {
    return ExAllocatePoolWithTag(type, bytes, kRuxenPoolTag);
}

void RuxenFreePool(PVOID block) {
    ExFreePool(block);
}

void* RuxenPoolAllocated::operator new(std::size_t bytes) noexcept {
    return RuxenAllocatePool(bytes, NonPagedPool);
}

void* RuxenPoolAllocated::operator new(std::size_t bytes, POOL_TYPE type) noexcept {
    return RuxenAllocatePool(bytes, type);
}

// A delete of a NULL pointer also reaches here; it is skipped rather than handed to the pool.
void RuxenPoolAllocated::operator delete(void* block) noexcept {
    if (block != nullptr)
        RuxenFreePool(block);
}

// C++ calls this form only when a constructor run by the pool-type new throws; NULL is skipped as
// above.
void RuxenPoolAllocated::operator delete(void* block, POOL_TYPE) noexcept {
    if (block != nullptr)
        RuxenFreePool(block);
}

// The root record: no base, and nothing the framework makes from it.
constinit CRuntimeClass CObject::s_rtcCObject = {"CObject", sizeof(CObject), nullptr,
                                                 nullptr,   nullptr,         nullptr};

CObject::CObject(void*) {}

CObject::~CObject() = default;

const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &s_rtcCObject;
}

BOOLEAN CObject::IsKindOf(const CRuntimeClass* runtimeClass) const {
    // GetRuntimeClass is virtual, so the test starts from the object's most derived class, not
    // from CObject.
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

CObject* RuxenDynamicDownCast(const CRuntimeClass* runtimeClass, const CObject* object) {
    if (object == nullptr || !object->GetRuntimeClass()->IsDerivedFrom(runtimeClass))
        return nullptr;
    return const_cast<CObject*>(object);
}

RUXEN_END_NAMESPACE
