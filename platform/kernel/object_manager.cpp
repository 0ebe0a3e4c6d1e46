// The object manager: reference counts and the handle table, and the Ob* routines over them.
// A type's close and delete routines run after the manager's locks are released, so they may
// call back into the object manager (a file object's delete dereferences its device).

#include "platform/kernel/object_manager.h"

#include "platform/kernel/address_shard.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_object.h"

#include <cstdio>

namespace {

OBJECT_TYPE g_fileType{"File", nullptr, nullptr};
OBJECT_TYPE g_threadType{"Thread", nullptr, [](PVOID object) {
                             vsp::ReleaseThreadObject(static_cast<KTHREAD*>(object));
                         }};
OBJECT_TYPE g_eventType{"Event", nullptr, nullptr};

POBJECT_TYPE g_fileTypePointer = &g_fileType;
POBJECT_TYPE g_threadTypePointer = &g_threadType;
POBJECT_TYPE g_eventTypePointer = &g_eventType;

constexpr ULONG_PTR kHandleStep = 4;

// The record of an object, or a kernel assertion (after the lock is let go) when the manager
// does not know it.
template <typename Records>
auto& KnownRecord(Records& records, std::unique_lock<std::mutex>& guard, PVOID object,
                  const char* message) {
    auto it = records.find(object);
    if (it == records.end()) {
        guard.unlock();
        vsp::KernelAssertFailed(message, __FILE__, __LINE__);
    }
    return it->second;
}

std::string Describe(PVOID object, const OBJECT_TYPE* type, LONG references, ULONG handles) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s object %p still referenced (%d reference(s), %u handle(s))",
                  type->Name != nullptr ? type->Name : "unnamed", object,
                  static_cast<int>(references), handles);
    return text;
}

} // namespace

// The I/O manager fills in the file type's close and delete routines; the thread type frees a
// thread object when both the last reference and the thread itself are gone.
POBJECT_TYPE* IoFileObjectType = &g_fileTypePointer;
POBJECT_TYPE* PsThreadType = &g_threadTypePointer;
POBJECT_TYPE* ExEventObjectType = &g_eventTypePointer;

namespace vsp {

ObjectManager::ObjectShard& ObjectManager::ObjectShardOf(PVOID object) const {
    return m_objects[AddressShard<kShards>(object)];
}

ObjectManager::HandleShard& ObjectManager::HandleShardOf(ULONG_PTR handle) const {
    return m_handles[AddressShard<kShards>(reinterpret_cast<const void*>(handle))];
}

void ObjectManager::Insert(PVOID object, OBJECT_TYPE* type) {
    VSP_KERNEL_ASSERT(object != nullptr && type != nullptr,
                      "object inserted without an object or a type");
    ObjectShard& shard = ObjectShardOf(object);
    std::unique_lock<std::mutex> guard(shard.lock);
    auto [it, inserted] = shard.records.try_emplace(object);
    if (!inserted) {
        guard.unlock();
        VSP_KERNEL_ASSERT(false, "object inserted twice into the object manager");
    }
    it->second.type = type;
    it->second.references = 1;
}

bool ObjectManager::IsKnown(PVOID object) const {
    ObjectShard& shard = ObjectShardOf(object);
    std::lock_guard<std::mutex> guard(shard.lock);
    return shard.records.count(object) != 0;
}

OBJECT_TYPE* ObjectManager::TypeOf(PVOID object) const {
    ObjectShard& shard = ObjectShardOf(object);
    std::lock_guard<std::mutex> guard(shard.lock);
    auto it = shard.records.find(object);
    return it == shard.records.end() ? nullptr : it->second.type;
}

void ObjectManager::Reference(PVOID object) {
    ObjectShard& shard = ObjectShardOf(object);
    std::unique_lock<std::mutex> guard(shard.lock);
    KnownRecord(shard.records, guard, object,
                "reference to an object the object manager does not know")
        .references++;
}

void ObjectManager::Dereference(PVOID object) {
    OBJECT_TYPE* type = nullptr;
    {
        ObjectShard& shard = ObjectShardOf(object);
        std::unique_lock<std::mutex> guard(shard.lock);
        Record& record = KnownRecord(shard.records, guard, object,
                                     "dereference of an object the object manager does not know "
                                     "(or one dereferenced once too often)");
        if (--record.references > 0)
            return;
        type = record.type;
        shard.records.erase(object);
    }
    if (type->Delete != nullptr)
        type->Delete(object);
}

LONG ObjectManager::ReferenceCount(PVOID object) const {
    ObjectShard& shard = ObjectShardOf(object);
    std::lock_guard<std::mutex> guard(shard.lock);
    auto it = shard.records.find(object);
    return it == shard.records.end() ? 0 : it->second.references;
}

NTSTATUS ObjectManager::CreateHandle(PVOID object, ACCESS_MASK access, HANDLE* handle) {
    {
        ObjectShard& shard = ObjectShardOf(object);
        std::unique_lock<std::mutex> guard(shard.lock);
        Record& record = KnownRecord(shard.records, guard, object,
                                     "handle to an object the object manager does not know");
        record.references++;
        record.handles++;
    }
    // The reference taken above keeps the object until the handle is in the table; nobody
    // knows the handle before this returns.
    ULONG_PTR value = m_nextHandle.fetch_add(kHandleStep, std::memory_order_relaxed);
    HandleShard& shard = HandleShardOf(value);
    std::lock_guard<std::mutex> guard(shard.lock);
    shard.entries[value] = {object, access};
    *handle = reinterpret_cast<HANDLE>(value);
    return STATUS_SUCCESS;
}

NTSTATUS ObjectManager::ReferenceByHandle(HANDLE handle, OBJECT_TYPE* type, PVOID* object,
                                          ACCESS_MASK* grantedAccess) {
    // The handle's shard stays locked while its object's record changes, so that a close of
    // the handle cannot let go of the object in between.
    HandleShard& handles = HandleShardOf(reinterpret_cast<ULONG_PTR>(handle));
    std::lock_guard<std::mutex> handleGuard(handles.lock);
    auto entry = handles.entries.find(reinterpret_cast<ULONG_PTR>(handle));
    if (entry == handles.entries.end())
        return STATUS_INVALID_HANDLE;
    ObjectShard& objects = ObjectShardOf(entry->second.object);
    std::lock_guard<std::mutex> objectGuard(objects.lock);
    Record& record = objects.records.at(entry->second.object);
    if (type != nullptr && record.type != type)
        return STATUS_OBJECT_TYPE_MISMATCH;
    record.references++;
    *object = entry->second.object;
    if (grantedAccess != nullptr)
        *grantedAccess = entry->second.access;
    return STATUS_SUCCESS;
}

NTSTATUS ObjectManager::CloseHandle(HANDLE handle) {
    PVOID object = nullptr;
    OBJECT_TYPE* type = nullptr;
    ULONG remaining = 0;
    {
        HandleShard& handles = HandleShardOf(reinterpret_cast<ULONG_PTR>(handle));
        std::lock_guard<std::mutex> handleGuard(handles.lock);
        auto entry = handles.entries.find(reinterpret_cast<ULONG_PTR>(handle));
        if (entry == handles.entries.end())
            return STATUS_INVALID_HANDLE;
        object = entry->second.object;
        handles.entries.erase(entry);
        ObjectShard& objects = ObjectShardOf(object);
        std::lock_guard<std::mutex> objectGuard(objects.lock);
        Record& record = objects.records.at(object);
        remaining = --record.handles;
        type = record.type;
    }
    if (type->Close != nullptr)
        type->Close(object, remaining);
    Dereference(object);
    return STATUS_SUCCESS;
}

size_t ObjectManager::HandleCount() const {
    size_t count = 0;
    for (const HandleShard& shard : m_handles) {
        std::lock_guard<std::mutex> guard(shard.lock);
        count += shard.entries.size();
    }
    return count;
}

std::vector<std::string> ObjectManager::LiveObjects() const {
    std::vector<std::string> live;
    for (const ObjectShard& shard : m_objects) {
        std::lock_guard<std::mutex> guard(shard.lock);
        for (const auto& [object, record] : shard.records)
            live.push_back(Describe(object, record.type, record.references, record.handles));
    }
    return live;
}

} // namespace vsp

namespace {
vsp::ObjectManager& Objects() {
    return vsp::Kernel::Get().Objects();
}

// A known object of another type than the one asked for (NULL asks for any type).
bool IsOtherType(const vsp::ObjectManager& objects, PVOID object, POBJECT_TYPE wanted) {
    OBJECT_TYPE* type = objects.TypeOf(object);
    return wanted != nullptr && type != nullptr && type != wanted;
}
} // namespace

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess,
                                   POBJECT_TYPE objectType, KPROCESSOR_MODE accessMode,
                                   PVOID* object, PVOID handleInformation) {
    // Access is not checked: every caller in the machine is trusted kernel code or the Win32
    // layer, which checks access when it opens.
    if (object == nullptr)
        return STATUS_INVALID_PARAMETER;
    return Objects().ReferenceByHandle(handle, objectType, object);
}

NTSTATUS ObReferenceObjectByPointer(PVOID object, ACCESS_MASK desiredAccess,
                                    POBJECT_TYPE objectType, KPROCESSOR_MODE accessMode) {
    vsp::ObjectManager& objects = Objects();
    if (IsOtherType(objects, object, objectType))
        return STATUS_OBJECT_TYPE_MISMATCH;
    objects.Reference(object); // an object the manager does not know is an assertion here
    return STATUS_SUCCESS;
}

NTSTATUS ObOpenObjectByPointer(PVOID object, ULONG handleAttributes, PVOID passedAccessState,
                               ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                               KPROCESSOR_MODE accessMode, HANDLE* handle) {
    vsp::ObjectManager& objects = Objects();
    if (IsOtherType(objects, object, objectType))
        return STATUS_OBJECT_TYPE_MISMATCH;
    if (handle == nullptr)
        return STATUS_INVALID_PARAMETER;
    return objects.CreateHandle(object, desiredAccess, handle);
}

void ObReferenceObject(PVOID object) {
    Objects().Reference(object);
}

void ObDereferenceObject(PVOID object) {
    Objects().Dereference(object);
}

NTSTATUS ZwClose(HANDLE handle) {
    return Objects().CloseHandle(handle);
}
