#pragma once
// CRingQueue: the byte ring that holds a port's received data until the application reads them
// (16384 bytes on Windows 2000/XP, 4096 on Windows 9x, where a second ring holds writes).
//
// The ring keeps five counter words: buffer address, size, count of stored bytes, read position
// and write position. They are its own, or words the caller holds (the Windows 9x port keeps
// them in its system structure, where the communications layer reads them too). Positions wrap
// to 0 exactly when they reach the size.
//
// Concurrency: the ring does not lock itself. Every user holds Lock() around every call (the
// receive path at DISPATCH_LEVEL, reads, purge and status queries in the callers' threads).

#include "driver/core/core_sync.h"

#include <cstdint>
#include <memory>
#include <span>

class CRingQueue {
public:
    // The five counter words the ring works on.
    struct Counters {
        std::uintptr_t buffer = 0;
        std::uint32_t size = 0;
        std::uint32_t count = 0;
        std::uint32_t readPosition = 0;
        std::uint32_t writePosition = 0;
    };

    // With counters of its own.
    CRingQueue();
    // With counters the caller holds (zeroed here); they must outlive the ring.
    explicit CRingQueue(Counters& counters);
    // Frees an owned buffer.
    ~CRingQueue();
    CRingQueue(const CRingQueue&) = delete;
    CRingQueue& operator=(const CRingQueue&) = delete;

    // Size 0 frees the buffer. A given buffer is used without being owned; without one, `size`
    // bytes are allocated (false when they cannot be had: the ring is unchanged). Clears.
    bool Setup(std::uint8_t* buffer, std::uint32_t size);
    // Releases an owned buffer; all counters and piece lengths become 0.
    void Free();
    // Empties the ring (and zeroes its bytes); nothing while pieces are handed out.
    void Clear();
    // Stores as many of the bytes as fit, each ANDed with `mask` as it is copied in (received
    // data keep the port's data bits only); returns how many.
    std::uint32_t Put(std::span<const std::uint8_t> bytes, std::uint8_t mask = 0xFF);
    // Takes up to `length` bytes into `destination` (or only drops them when it is null).
    std::uint32_t Get(std::uint8_t* destination, std::uint32_t length);
    // The stored bytes as at most two contiguous pieces, remembered until Consume.
    void ContiguousPieces(std::uint8_t** first, std::uint32_t* firstLength, std::uint8_t** second,
                          std::uint32_t* secondLength);
    // Drops the pieces handed out by ContiguousPieces.
    void Consume();

    std::uint32_t Count() const { return m_counters->count; }
    std::uint32_t Size() const { return m_counters->size; }
    std::uint32_t FreeSpace() const { return m_counters->size - m_counters->count; }
    ICoreLock& Lock() { return *m_lock; }

private:
    std::uint8_t* Buffer() const { return reinterpret_cast<std::uint8_t*>(m_counters->buffer); }

    Counters m_ownCounters;
    Counters* m_counters;
    std::uint32_t m_firstPieceLength = 0;
    std::uint32_t m_secondPieceLength = 0;
    bool m_ownsBuffer = false;
    std::unique_ptr<ICoreLock> m_lock = CreateCoreLock();
};
