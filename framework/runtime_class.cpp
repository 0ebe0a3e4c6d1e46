/*
 * Implements the class-record queries: walking a record's base chain, and calling its factory or
 * placement constructor when the record has them.
 */
#include "framework/runtime_class.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

BOOLEAN CRuntimeClass::IsDerivedFrom(const CRuntimeClass* runtimeClass) const {
    // Climbs through baseClass to the NULL that ends the chain, comparing records by address only.
    for (const CRuntimeClass* record = this; record != nullptr; record = record->baseClass) {
        if (record == runtimeClass)
            return TRUE;
    }
    return FALSE;
}

CObject* CRuntimeClass::CreateObject(void* block) const {
    return createObject != nullptr ? createObject(block) : nullptr;
}

void CRuntimeClass::CallConstructor(void* memory, void* block) const {
    if (callConstructor != nullptr)
        callConstructor(memory, block);
}

RUXEN_END_NAMESPACE
