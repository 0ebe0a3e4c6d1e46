#pragma once
// Pool allocation with tags. Every block carries its tag; the machine counts live blocks per
// tag, reports what is left at shutdown, and can be told to fail the Nth allocation so that
// failure paths are exercised for real.

#include "platform/kernel/types.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
PVOID ExAllocatePool(POOL_TYPE type, SIZE_T bytes); // tag "None"
void ExFreePool(PVOID block);
void ExFreePoolWithTag(PVOID block, ULONG tag);

// A tag as it reads in memory: the four characters in order.
constexpr ULONG MakePoolTag(char a, char b, char c, char d) {
    return static_cast<ULONG>(static_cast<UCHAR>(a)) |
           static_cast<ULONG>(static_cast<UCHAR>(b)) << 8 |
           static_cast<ULONG>(static_cast<UCHAR>(c)) << 16 |
           static_cast<ULONG>(static_cast<UCHAR>(d)) << 24;
}

namespace vsp {

struct PoolLeak {
    ULONG tag;
    std::string tagText; // the four characters, unprintable ones as '.'
    SIZE_T blocks;
    SIZE_T bytes;
};

// The machine's pool. Thread-safe; allocation works at any IRQL.
class Pool {
public:
    Pool() = default;
    // The machine's memory goes with it: blocks still live (reported as leaks) are freed.
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A fresh block is filled with a pattern, so that a read of memory nobody wrote shows.
    PVOID Allocate(POOL_TYPE type, SIZE_T bytes, ULONG tag);
    // A block without the pattern, for a caller that writes all of it at once.
    PVOID AllocateUnfilled(POOL_TYPE type, SIZE_T bytes, ULONG tag);
    // Frees a block; a block the pool did not hand out, or a second free, is an assertion.
    void Free(PVOID block, ULONG expectedTag, bool checkTag);

    // Makes the allocation that is `n` allocations from now (1 = the next one) fail, and only
    // that one. 0 switches injection off.
    void FailAllocationAfter(std::uint64_t n);
    // Allocations made so far (failed ones included).
    std::uint64_t AllocationCount() const;

    SIZE_T LiveBlocks(ULONG tag) const;
    std::vector<PoolLeak> Leaks() const;

    // Live blocks by address (one table per shard below).
    struct BlockInfo {
        ULONG tag;
        SIZE_T bytes;
    };
    using BlockTable = std::unordered_map<const void*, BlockInfo>;

private:
    struct TagCount {
        SIZE_T blocks = 0;
        SIZE_T bytes = 0;
    };
    // A share of the live blocks, chosen by the block's address, so that threads allocating
    // and freeing different blocks rarely meet on the same lock. A block is counted under its
    // tag in the shard that holds it, so one shard's lock covers both its entry and its count;
    // the per-tag figures are the sums over all shards.
    struct Shard {
        mutable std::mutex lock; // guards the two tables below; any thread, any IRQL
        BlockTable blocks;
        std::map<ULONG, TagCount> byTag; // tags that had a block in this shard
    };
    static constexpr std::size_t kShardCount = 64;
    Shard& ShardOf(const void* block);

    std::array<Shard, kShardCount> m_shards;
    // Allocation numbering and failure injection need no shard: every allocation takes the
    // next number atomically, and exactly the one that draws m_failAt fails (it also resets it).
    std::atomic<std::uint64_t> m_allocations{0};
    std::atomic<std::uint64_t> m_failAt{0}; // allocation number that fails; 0 = none
};

} // namespace vsp
