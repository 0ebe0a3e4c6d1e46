#pragma once
// Spreads tables that any thread may touch (pool blocks, request records) over shards chosen by
// an object's address, so that threads working on different objects rarely meet on one lock.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vsp {

// The shard (0 .. shardCount - 1) of an address. Multiplicative hashing: allocations a few
// bytes apart land in different shards, as the top bits of the product mix in all of the
// address.
template <std::size_t shardCount> std::size_t AddressShard(const void* address) {
    static_assert(std::has_single_bit(shardCount) && shardCount > 1,
                  "the shard count is a power of two");
    constexpr int kShardBits = std::countr_zero(shardCount);
    auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
    return static_cast<std::size_t>((value * 0x9E3779B97F4A7C15ull) >> (64 - kShardBits));
}

} // namespace vsp
