/*
 * Implements the tagged pool over malloc, recording each live block by address in one of 64 shards
 * picked from the block's address, with a block and byte count per tag kept in the same shard
 * under the same lock. Allocate gives every request an atomic number, so failure injection can
 * refuse exactly one request; it then fills the new block with a pattern and records it. Free
 * finds the record, checks the tag if asked, removes the record, frees the memory and keeps the
 * table node for the thread's next allocation. LiveBlocks and Leaks add up the per-tag counts over
 * all shards, and the Ex* functions route to the pool of the current kernel.
 */
#include "platform/kernel/pool.h"

#include "platform/kernel/address_shard.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/spare_nodes.h"

#include <cstdlib>
#include <cstring>

namespace vsp {

namespace {
// New blocks are filled with this byte, so that code relying on zeroed pool shows at once.
constexpr unsigned char kFreshPoolByte = 0xA5;

// Nodes of the blocks' tables, for the blocks the thread allocates next.
[[gnu::tls_model("initial-exec")]] thread_local SpareNodes<Pool::BlockTable> t_spareBlockNodes;

// Reads the tag low byte first, so MakePoolTag('P','n','p','A') reads back as "PnpA"; bytes
// outside printable ASCII show as '.'.
std::string TagText(ULONG tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(tag >> (8 * i) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return text;
}
} // namespace

// Every block still recorded is freed, whatever its tag.
Pool::~Pool() {
    for (Shard& shard : m_shards)
        for (auto& [block, info] : shard.blocks)
            std::free(const_cast<void*>(block));
}

Pool::Shard& Pool::ShardOf(const void* block) {
    return m_shards[AddressShard<kShardCount>(block)];
}

PVOID Pool::Allocate(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    PVOID block = AllocateUnfilled(type, bytes, tag);
    if (block != nullptr)
        std::memset(block, kFreshPoolByte, bytes);
    return block;
}

PVOID Pool::AllocateUnfilled(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    // The number is drawn before the failure check, so a refused allocation still counts.
    std::uint64_t number = m_allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    std::uint64_t failAt = m_failAt.load(std::memory_order_relaxed);
    // Only the allocation whose number equals m_failAt fails; the compare-exchange turns injection
    // off only if no new target was set in the meantime.
    if (failAt != 0 && number == failAt &&
        m_failAt.compare_exchange_strong(failAt, 0, std::memory_order_relaxed))
        return nullptr;
    // A zero-byte request still gets a distinct block, so it can be recorded and freed like any
    // other.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr)
        return nullptr;
    // A node that an earlier Free on this thread kept is filled outside the lock, so inserting it
    // under the lock allocates nothing; without a node, the table allocates its own.
    BlockTable::node_type node = t_spareBlockNodes.Take();
    if (node) {
        node.key() = block;
        node.mapped() = {tag, bytes};
    }
    Shard& shard = ShardOf(block);
    std::lock_guard<std::mutex> guard(shard.lock);
    if (node)
        shard.blocks.insert(std::move(node));
    else
        shard.blocks[block] = {tag, bytes};
    TagCount& count = shard.byTag[tag];
    count.blocks++;
    count.bytes += bytes;
    return block;
}

void Pool::Free(PVOID block, ULONG expectedTag, bool checkTag) {
    if (block == nullptr)
        KernelAssertFailed("ExFreePool of a NULL block", __FILE__, __LINE__);
    Shard& shard = ShardOf(block);
    BlockTable::node_type node;
    {
        std::unique_lock<std::mutex> guard(shard.lock);
        auto it = shard.blocks.find(block);
        if (it == shard.blocks.end()) {
            // The lock is released before the assertion, so that path never runs while the shard
            // is held.
            guard.unlock();
            KernelAssertFailed("ExFreePool of a block the pool does not own (or a second free)",
                               __FILE__, __LINE__);
        }
        BlockInfo info = it->second;
        if (checkTag && info.tag != expectedTag) {
            guard.unlock();
            KernelAssertFailed("ExFreePoolWithTag with a tag other than the block's", __FILE__,
                               __LINE__);
        }
        // Extracting keeps the node for reuse rather than freeing it.
        node = shard.blocks.extract(it);
        auto counted = shard.byTag.find(info.tag);
        // A tag's count stays in the table when it drops to zero: the tags are few, and a
        // block allocated and freed again and again then costs no node of the table each time.
        counted->second.blocks--;
        counted->second.bytes -= info.bytes;
    }
    // Outside the lock: the block left the table already, and no one else may hold it.
    std::free(block);
    t_spareBlockNodes.Keep(std::move(node));
}

void Pool::FailAllocationAfter(std::uint64_t n) {
    // The target is an absolute allocation number: after 10 allocations, n = 3 makes allocation 13
    // fail (the next one is 11).
    m_failAt.store(n == 0 ? 0 : m_allocations.load(std::memory_order_relaxed) + n,
                   std::memory_order_relaxed);
}

std::uint64_t Pool::AllocationCount() const {
    return m_allocations.load(std::memory_order_relaxed);
}

// Shards are locked one at a time, so the total is not a single snapshot while other threads
// allocate.
SIZE_T Pool::LiveBlocks(ULONG tag) const {
    SIZE_T blocks = 0;
    for (const Shard& shard : m_shards) {
        std::lock_guard<std::mutex> guard(shard.lock);
        auto it = shard.byTag.find(tag);
        if (it != shard.byTag.end())
            blocks += it->second.blocks;
    }
    return blocks;
}

std::vector<PoolLeak> Pool::Leaks() const {
    std::map<ULONG, TagCount> byTag; // ordered by tag, as the report lists them
    for (const Shard& shard : m_shards) {
        std::lock_guard<std::mutex> guard(shard.lock);
        for (const auto& [tag, count] : shard.byTag) {
            TagCount& total = byTag[tag];
            total.blocks += count.blocks;
            total.bytes += count.bytes;
        }
    }
    std::vector<PoolLeak> leaks;
    // Tags whose counts fell to zero stay in the tables and are dropped here, so only tags with
    // live blocks appear.
    for (const auto& [tag, count] : byTag)
        if (count.blocks != 0)
            leaks.push_back({tag, TagText(tag), count.blocks, count.bytes});
    return leaks;
}

} // namespace vsp

namespace {
vsp::Pool& MachinePool() {
    return vsp::Kernel::Get().GetPool();
}
} // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    return MachinePool().Allocate(type, bytes, tag);
}

PVOID ExAllocatePool(POOL_TYPE type, SIZE_T bytes) {
    // Allocations without a tag are counted under "None".
    return MachinePool().Allocate(type, bytes, MakePoolTag('N', 'o', 'n', 'e'));
}

void ExFreePool(PVOID block) {
    // Skips the tag check, which ExFreePoolWithTag requires.
    MachinePool().Free(block, 0, false);
}

void ExFreePoolWithTag(PVOID block, ULONG tag) {
    MachinePool().Free(block, tag, true);
}
