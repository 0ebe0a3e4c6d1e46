#pragma once
// Memory of the port core. The binding supplies the allocator: non-paged pool with the tag
// "Ddk " on Windows 2000/XP, the system heap on Windows 9x. Every allocation the core makes on
// a path that may fail (work items, byte lists, records, stages, buffers) goes through it, so
// that a failing allocation takes the failure path the port defines instead of throwing.

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// Zero-filled block of `bytes` bytes, or null when none can be had. Callable from any context
// the port core runs in (DPCs and network indications included).
void* CoreAllocate(std::size_t bytes);
// Frees a block from CoreAllocate; null is ignored.
void CoreFree(void* block);

// Constructs a T in core memory; null when the memory cannot be had.
template <typename T, typename... Arguments> T* CoreNew(Arguments&&... arguments) {
    void* block = CoreAllocate(sizeof(T));
    if (block == nullptr)
        return nullptr;
    return new (block) T(std::forward<Arguments>(arguments)...);
}

// Destroys an object made by CoreNew, also through a pointer to one of its bases.
template <typename T> void CoreDelete(T* object) {
    if (object == nullptr)
        return;
    const void* block = object;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<const void*>(object); // the most-derived object's start
    object->~T();
    CoreFree(const_cast<void*>(block));
}

template <typename T> struct CoreDeleter {
    void operator()(T* object) const { CoreDelete(object); }
};

// Owner of an object made by CoreNew.
template <typename T> using CoreUnique = std::unique_ptr<T, CoreDeleter<T>>;

template <typename T, typename... Arguments>
CoreUnique<T> MakeCoreUnique(Arguments&&... arguments) {
    return CoreUnique<T>(CoreNew<T>(std::forward<Arguments>(arguments)...));
}
