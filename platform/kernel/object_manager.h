#pragma once
// The object manager of the machine: reference counts and handles for every kernel object
// that is handed out by pointer or handle. Objects are registered with a type; the type's
// close routine runs when a handle closes and its delete routine when the last reference
// goes. The records live beside the objects (keyed by address), so the platform structures
// keep the shape the system's code expects.

#include "platform/kernel/thread.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct OBJECT_TYPE {
    const char* Name;
    // Runs when a handle to an object of the type is closed (before the reference goes).
    void (*Close)(PVOID object, ULONG remainingHandles);
    // Runs when the last reference goes; frees the object.
    void (*Delete)(PVOID object);
};

namespace vsp {

class ObjectManager {
public:
    ObjectManager() = default;
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    // Registers a new object with one reference, held by the caller.
    void Insert(PVOID object, OBJECT_TYPE* type);
    bool IsKnown(PVOID object) const;
    OBJECT_TYPE* TypeOf(PVOID object) const;
    void Reference(PVOID object);
    void Dereference(PVOID object);
    LONG ReferenceCount(PVOID object) const;

    // A handle takes a reference of its own. Handles are never reused while the machine runs.
    NTSTATUS CreateHandle(PVOID object, ACCESS_MASK access, HANDLE* handle);
    // Takes a reference for the caller; type NULL accepts any type.
    NTSTATUS ReferenceByHandle(HANDLE handle, OBJECT_TYPE* type, PVOID* object,
                               ACCESS_MASK* grantedAccess = nullptr);
    NTSTATUS CloseHandle(HANDLE handle);
    size_t HandleCount() const;
    // Names of the objects still referenced, for the shutdown report.
    std::vector<std::string> LiveObjects() const;

private:
    struct Record {
        OBJECT_TYPE* type = nullptr;
        LONG references = 0;
        ULONG handles = 0;
    };
    struct HandleEntry {
        PVOID object = nullptr;
        ACCESS_MASK access = 0;
    };
    mutable std::mutex m_lock; // guards the two maps and the handle counter
    std::unordered_map<PVOID, Record> m_objects;
    std::unordered_map<ULONG_PTR, HandleEntry> m_handles;
    ULONG_PTR m_nextHandle = 4;
};

} // namespace vsp
