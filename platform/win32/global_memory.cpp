// Global and local memory blocks over the process heap.

#include "platform/win32/global_memory.h"

#include "platform/win32/last_error.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// A block owns its bytes. size is the size asked for and may be 0, though at least one byte is
// allocated. locks counts GlobalLock calls not yet matched by GlobalUnlock.
struct Block {
    std::unique_ptr<BYTE[]> bytes;
    SIZE_T size = 0;
    bool moveable = false;
    int locks = 0;
};

// Any thread allocates and frees; the mutex guards the table.
std::mutex g_lock;
// Keyed by handle: a moveable block's key comes from the counter below, and a fixed block's key is
// its own address.
std::map<HGLOBAL, Block> g_blocks;
// Each moveable block adds 8 to this before using it, so the first moveable handle is 0x70008.
ULONG_PTR g_nextHandle = 0x70000;

// A handle is looked up first as a key, then by scanning the fixed blocks for that address. The
// caller must hold g_lock.
Block* FindLocked(HGLOBAL memory) {
    auto found = g_blocks.find(memory);
    if (found != g_blocks.end())
        return &found->second;
    // A fixed block's handle is its address.
    for (auto& [handle, block] : g_blocks)
        if (!block.moveable && reinterpret_cast<HGLOBAL>(block.bytes.get()) == memory)
            return &block;
    return nullptr;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    Block block;
    // A zero-byte request still gets one byte, while size keeps 0, so GlobalSize reports 0 for it.
    block.bytes.reset(new (std::nothrow) BYTE[bytes > 0 ? bytes : 1]);
    if (!block.bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((flags & GMEM_ZEROINIT) != 0)
        std::memset(block.bytes.get(), 0, bytes > 0 ? bytes : 1);
    block.size = bytes;
    block.moveable = (flags & GMEM_MOVEABLE) != 0;
    // The lock is taken only after allocating and zeroing, so that work does not hold up other
    // threads.
    std::lock_guard lock(g_lock);
    HGLOBAL handle = block.moveable ? reinterpret_cast<HGLOBAL>(g_nextHandle += 8)
                                    : reinterpret_cast<HGLOBAL>(block.bytes.get());
    g_blocks.emplace(handle, std::move(block));
    return handle;
}

LPVOID GlobalLock(HGLOBAL memory) {
    std::lock_guard lock(g_lock);
    Block* block = FindLocked(memory);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The count only feeds GlobalUnlock's answer; the bytes never move, locked or not.
    ++block->locks;
    return block->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL memory) {
    std::lock_guard lock(g_lock);
    Block* block = FindLocked(memory);
    if (block == nullptr || block->locks == 0)
        return FALSE;
    --block->locks;
    // TRUE while other locks remain. The last unlock, an unknown handle and a block that is not
    // locked all give FALSE.
    return block->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
    std::lock_guard lock(g_lock);
    Block* block = FindLocked(memory);
    // 0 both for an unknown handle and for a block allocated with 0 bytes.
    return block != nullptr ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    if (memory == nullptr)
        return nullptr;
    std::lock_guard lock(g_lock);
    // Matches the same two ways as FindLocked, but keeps the iterator for erase. Erasing frees the
    // bytes through the unique_ptr, whatever the lock count.
    for (auto it = g_blocks.begin(); it != g_blocks.end(); ++it) {
        if (it->first == memory ||
            (!it->second.moveable && reinterpret_cast<HGLOBAL>(it->second.bytes.get()) == memory)) {
            g_blocks.erase(it);
            return nullptr;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // Local blocks are always fixed, so an HLOCAL is the block's own address.
    return GlobalAlloc(flags & ~GMEM_MOVEABLE, bytes);
}

HLOCAL LocalFree(HLOCAL memory) {
    return GlobalFree(memory);
}
