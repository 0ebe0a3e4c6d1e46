/*
 * Implements the byte ring over its five counter words. Setup gives it a buffer; Put and Get copy
 * bytes in and out in at most two runs that wrap at the size. ContiguousPieces and Consume let a
 * caller read stored bytes in place. The piece lengths remembered between those two calls make
 * Clear do nothing, so the region handed out is neither zeroed nor reset under the caller.
 */
#include "driver/core/pipeline/ring_queue.h"

#include "driver/core/core_memory.h"

#include <algorithm>
#include <cstring>

CRingQueue::CRingQueue() : m_counters(&m_ownCounters) {}

// The caller's words are reset so the ring starts with no buffer; Free later resets them again
// through the same pointer.
CRingQueue::CRingQueue(Counters& counters) : m_counters(&counters) {
    counters = Counters{};
}

CRingQueue::~CRingQueue() {
    Free();
}

bool CRingQueue::Setup(std::uint8_t* buffer, std::uint32_t size) {
    if (size == 0) {
        Free();
        return true;
    }
    // The allocation comes before Free, so a failed allocation leaves the old buffer and counters
    // as they were.
    bool owned = buffer == nullptr;
    if (owned) {
        buffer = static_cast<std::uint8_t*>(CoreAllocate(size));
        if (buffer == nullptr)
            return false;
    }
    Free();
    m_ownsBuffer = owned;
    m_counters->buffer = reinterpret_cast<std::uintptr_t>(buffer);
    m_counters->size = size;
    Clear();
    return true;
}

void CRingQueue::Free() {
    // The buffer address is read from the counters here, before they are zeroed below; after the
    // reset it would be lost.
    if (m_ownsBuffer)
        CoreFree(Buffer());
    m_ownsBuffer = false;
    *m_counters = Counters{};
    m_firstPieceLength = 0;
    m_secondPieceLength = 0;
}

void CRingQueue::Clear() {
    // Without a buffer there is nothing to zero. While pieces are handed out, resetting the
    // positions would make Consume advance from the wrong place.
    if (Buffer() == nullptr || m_firstPieceLength != 0 || m_secondPieceLength != 0)
        return;
    std::memset(Buffer(), 0, m_counters->size);
    m_counters->count = 0;
    m_counters->readPosition = 0;
    m_counters->writePosition = 0;
}

std::uint32_t CRingQueue::Put(std::span<const std::uint8_t> bytes, std::uint8_t mask) {
    Counters& ring = *m_counters;
    // Only the free room is filled: with size 16, count 10 and 8 bytes given, 6 are stored and 6
    // is returned.
    auto stored = static_cast<std::uint32_t>(
        std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(ring.size - ring.count)));
    std::uint32_t done = 0;
    while (done < stored) {
        // Each pass copies up to the end of the buffer. With size 16, writePosition 14 and 6 bytes
        // to store, the first pass copies 2 and wraps to 0, and the second copies 4.
        std::uint32_t piece = std::min(stored - done, ring.size - ring.writePosition);
        const std::uint8_t* from = bytes.data() + done;
        if (mask == 0xFF)
            std::memcpy(Buffer() + ring.writePosition, from, piece);
        else
            std::transform(
                from, from + piece, Buffer() + ring.writePosition,
                [mask](std::uint8_t byte) { return static_cast<std::uint8_t>(byte & mask); });
        done += piece;
        ring.writePosition += piece;
        if (ring.writePosition == ring.size)
            ring.writePosition = 0;
    }
    ring.count += stored;
    return stored;
}

std::uint32_t CRingQueue::Get(std::uint8_t* destination, std::uint32_t length) {
    Counters& ring = *m_counters;
    std::uint32_t taken = std::min(length, ring.count);
    std::uint32_t done = 0;
    while (done < taken) {
        // The same two-run walk as Put. A null destination still advances the read position and
        // the count, so the bytes are dropped.
        std::uint32_t piece = std::min(taken - done, ring.size - ring.readPosition);
        if (destination != nullptr)
            std::memcpy(destination + done, Buffer() + ring.readPosition, piece);
        done += piece;
        ring.readPosition += piece;
        if (ring.readPosition == ring.size)
            ring.readPosition = 0;
    }
    ring.count -= taken;
    return taken;
}

void CRingQueue::ContiguousPieces(std::uint8_t** first, std::uint32_t* firstLength,
                                  std::uint8_t** second, std::uint32_t* secondLength) {
    Counters& ring = *m_counters;
    // The first piece runs from the read position to the buffer's end or the last stored byte; the
    // second starts at the buffer's start. Size 16, readPosition 12 and count 7 give pieces of 4
    // and 3.
    m_firstPieceLength = std::min(ring.count, ring.size - ring.readPosition);
    m_secondPieceLength = ring.count - m_firstPieceLength;
    *first = Buffer() == nullptr ? nullptr : Buffer() + ring.readPosition;
    *firstLength = m_firstPieceLength;
    *second = m_secondPieceLength == 0 ? nullptr : Buffer();
    *secondLength = m_secondPieceLength;
}

void CRingQueue::Consume() {
    Counters& ring = *m_counters;
    // With a second piece, reading ended inside it, at an offset equal to its length: pieces of 4
    // and 3 leave readPosition 3. With nothing handed out, both lengths are 0 and nothing changes.
    if (m_secondPieceLength != 0) {
        ring.readPosition = m_secondPieceLength;
    } else {
        ring.readPosition += m_firstPieceLength;
        if (ring.readPosition >= ring.size)
            ring.readPosition = 0;
    }
    ring.count -= m_firstPieceLength + m_secondPieceLength;
    m_firstPieceLength = 0;
    m_secondPieceLength = 0;
}
