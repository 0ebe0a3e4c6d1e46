#pragma once
// The object manager of the machine: reference counts and handles for every kernel object
// that is handed out by pointer or handle. Objects are registered with a type; the type's
// close routine runs when a handle closes and its delete routine when the last reference
// goes. The records live beside the objects (keyed by address), so the platform structures
// keep the shape the system's code expects.

#include "platform/kernel/thread.h"

#include <array>
#include <atomic>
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
    // Every request from a handle references its file by the handle and by pointer, so the
    // records and the handle table are spread over shards (by the object's address, by the
    // handle's value), each with its own lock: the requests of different ports rarely meet on
    // one. A handle shard's lock may be held while an object shard's is taken, never the
    // other way round, and never two of one kind.
    struct alignas(64) ObjectShard {
        mutable std::mutex lock;
        std::unordered_map<PVOID, Record> records;
    };
    struct alignas(64) HandleShard {
        mutable std::mutex lock;
        std::unordered_map<ULONG_PTR, HandleEntry> entries;
    };
    static constexpr std::size_t kShards = 32;
    ObjectShard& ObjectShardOf(PVOID object) const;
    HandleShard& HandleShardOf(ULONG_PTR handle) const;

    mutable std::array<ObjectShard, kShards> m_objects;
    mutable std::array<HandleShard, kShards> m_handles;
    std::atomic<ULONG_PTR> m_nextHandle = 4;
};

} // namespace vsp
