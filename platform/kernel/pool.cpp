#include "platform/kernel/pool.h"

#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"

#include <cstdlib>
#include <cstring>

namespace vsp {

namespace {
// New blocks are filled with this byte, so that code relying on zeroed pool shows at once.
constexpr unsigned char kFreshPoolByte = 0xA5;

std::string TagText(ULONG tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(tag >> (8 * i) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return text;
}
} // namespace

Pool::~Pool() {
    for (auto& [block, info] : m_blocks)
        std::free(const_cast<void*>(block));
}

PVOID Pool::Allocate(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_allocations;
    if (m_failAt != 0 && m_allocations == m_failAt) {
        m_failAt = 0;
        return nullptr;
    }
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr)
        return nullptr;
    std::memset(block, kFreshPoolByte, bytes);
    m_blocks[block] = {tag, bytes};
    TagCount& count = m_byTag[tag];
    count.blocks++;
    count.bytes += bytes;
    return block;
}

void Pool::Free(PVOID block, ULONG expectedTag, bool checkTag) {
    if (block == nullptr)
        KernelAssertFailed("ExFreePool of a NULL block", __FILE__, __LINE__);
    std::unique_lock<std::mutex> guard(m_lock);
    auto it = m_blocks.find(block);
    if (it == m_blocks.end()) {
        guard.unlock();
        KernelAssertFailed("ExFreePool of a block the pool does not own (or a second free)",
                           __FILE__, __LINE__);
    }
    auto [tag, bytes] = it->second;
    if (checkTag && tag != expectedTag) {
        guard.unlock();
        KernelAssertFailed("ExFreePoolWithTag with a tag other than the block's", __FILE__,
                           __LINE__);
    }
    m_blocks.erase(it);
    TagCount& count = m_byTag[tag];
    count.blocks--;
    count.bytes -= bytes;
    if (count.blocks == 0)
        m_byTag.erase(tag);
    std::free(block);
}

void Pool::FailAllocationAfter(std::uint64_t n) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_failAt = n == 0 ? 0 : m_allocations + n;
}

std::uint64_t Pool::AllocationCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_allocations;
}

SIZE_T Pool::LiveBlocks(ULONG tag) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_byTag.find(tag);
    return it == m_byTag.end() ? 0 : it->second.blocks;
}

std::vector<PoolLeak> Pool::Leaks() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<PoolLeak> leaks;
    for (const auto& [tag, count] : m_byTag)
        leaks.push_back({tag, TagText(tag), count.blocks, count.bytes});
    return leaks;
}

} // namespace vsp

namespace {
vsp::Pool& MachinePool() { return vsp::Machine::Get().GetPool(); }
} // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    return MachinePool().Allocate(type, bytes, tag);
}

PVOID ExAllocatePool(POOL_TYPE type, SIZE_T bytes) {
    return MachinePool().Allocate(type, bytes, MakePoolTag('N', 'o', 'n', 'e'));
}

void ExFreePool(PVOID block) { MachinePool().Free(block, 0, false); }

void ExFreePoolWithTag(PVOID block, ULONG tag) { MachinePool().Free(block, tag, true); }
