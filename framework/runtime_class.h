#pragma once
// Runtime-class records: what kernel code can ask an object about its class without the
// compiler's run-time type information, and the factories through which the framework makes
// driver and device objects.

#include "framework/object.h"

#include <new>
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

// Parameters of IoCreateDevice for a device class (published as CDevice::DEVICE_INFO).
struct RUXEN_DEVICE_INFO {
    ULONG DeviceType;
    ULONG DeviceCharacteristics;
    BOOLEAN Exclusive;
};

// One record per class, named s_rtc<class name>. Records are compared by identity: two
// records with the same class name are different classes.
struct CRuntimeClass {
    const char* className;          // the class's name as written
    ULONG objectSize;               // one object; for device classes also the device extension
    const CRuntimeClass* baseClass; // the direct base's record; NULL for CObject
    // Pool-allocating factory; NULL for classes the framework does not make.
    CObject* (*createObject)(void* block);
    // Constructs the class in memory that the caller provides; NULL likewise.
    void (*callConstructor)(void* memory, void* block);
    const RUXEN_DEVICE_INFO* deviceInfo; // NULL for classes that are not device objects

    // TRUE when this record or one up its base chain is `runtimeClass`.
    BOOLEAN IsDerivedFrom(const CRuntimeClass* runtimeClass) const;
    // The factory's object for the block, or NULL (no factory, or the pool is exhausted).
    CObject* CreateObject(void* block) const;
    // Runs the placement constructor; nothing when the record has none.
    void CallConstructor(void* memory, void* block) const;
};

// Places a T in caller-provided memory. The framework finds a device's object at the start of
// its device extension, so the object's CObject part must start there: the class derives from
// CObject through its first base at every level.
template <class T> T* RuxenConstructAt(void* memory, void* block) {
    T* object = ::new (memory) T(block);
    VSP_KERNEL_ASSERT(static_cast<CObject*>(object) == memory,
                      "a framework class whose CObject part does not start the object");
    return object;
}

// The record of class T. Device classes (those with a s_DeviceInfo, their own or inherited)
// point at it; every other class has none.
template <class T>
constexpr CRuntimeClass RuxenRuntimeClassOf(const char* className, const CRuntimeClass* baseClass) {
    const RUXEN_DEVICE_INFO* deviceInfo = nullptr;
    if constexpr (requires { T::s_DeviceInfo; })
        deviceInfo = &T::s_DeviceInfo;
    return {className,        static_cast<ULONG>(sizeof(T)), baseClass,
            &T::CreateObject, &T::CallConstructor,           deviceInfo};
}

// Declares, inside a class made by the framework (a driver class or a device class), its record
// s_rtc<class name>, the override that returns it, and the static factory and placement
// constructor that the record points at. The class has a constructor taking the construction
// block (void*).
#define RUXEN_DECLARE_DYNCREATE(className)                                                         \
public:                                                                                            \
    static CRuntimeClass s_rtc##className;                                                         \
    const CRuntimeClass* GetRuntimeClass() const override {                                        \
        return &s_rtc##className;                                                                  \
    }                                                                                              \
    static CObject* CreateObject(void* block) {                                                    \
        return new className(block);                                                               \
    }                                                                                              \
    static void CallConstructor(void* memory, void* block) {                                       \
        if (memory != nullptr)                                                                     \
            RuxenConstructAt<className>(memory, block);                                            \
    }

// Declares the record and its override for a class the framework does not make.
#define RUXEN_DECLARE_DYNAMIC(className)                                                           \
public:                                                                                            \
    static CRuntimeClass s_rtc##className;                                                         \
    const CRuntimeClass* GetRuntimeClass() const override {                                        \
        return &s_rtc##className;                                                                  \
    }

RUXEN_END_NAMESPACE
