#pragma once
// The monitoring driver's record queue: copies of the records the port driver hands over,
// oldest first, kept while a reader is attached; the kind mask the port driver reads before
// every record; and the questions among the records that the reader may still answer.
//
// Concurrency: the port driver enqueues from any context (its worker, DPCs, network
// indications); the reader's requests come from its own thread, and its owner may end the
// reader's waits from another. One host mutex guards the queue, the reader flag, the end of
// waits and the questions; it is held only for list work, never across a call out (the answer
// goes to the port driver after it is released); a wait releases it while it sleeps.

#include "driver/core/monitor/monitor_link.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tessil {

constexpr std::uint32_t kInitialKindMask = 0x3F0000; // every class
// Records kept at most; further records are refused until the reader takes some.
constexpr std::size_t kQueueBound = 4096;

enum class ReadResult { Read, Empty, BufferTooSmall };
enum class AnswerResult {
    Delivered, // the asker took it
    Late,      // the question was outstanding but its asker no longer waits
    Unknown,   // no such question (never asked, answered already, or expired)
};

class MonitorQueue {
public:
    MonitorQueue() = default;
    MonitorQueue(const MonitorQueue&) = delete;
    MonitorQueue& operator=(const MonitorQueue&) = delete;

    // What the port driver calls: the record entry (context: this queue) and the mask.
    MonitorEntryPoints EntryPoints();
    // Where answers go: the port driver's answer entry, handed over when it links.
    void SetAnswerPoint(const MonitorAnswerPoint& answerPoint);

    // Copies the record. Refused (not ready) while no reader is attached or the queue is full,
    // so a question then returns at once; an unreadable record is refused as invalid.
    PortStatus Enqueue(std::span<const std::uint8_t> record);

    // A reader attaches once; detaching frees every queued record. False when the request
    // does not change the state (attach while attached, detach while detached).
    bool AttachReader();
    bool DetachReader();

    std::optional<std::size_t> PeekLength();
    // Takes the oldest record into `out` (its length in `length`); too small a buffer leaves
    // it queued.
    ReadResult Read(std::span<std::uint8_t> out, std::size_t& length);
    // Waits until a record is queued, `timeout` passes or waits are ended; true when a record
    // is there.
    bool WaitForRecord(std::chrono::milliseconds timeout);
    // The same without a time limit: the reader that waits for records while its program
    // works, until the program ends its waits.
    bool WaitForRecord();
    // Wakes the reader and makes every later wait return at once: its program is done, and
    // its reader takes what is queued and ends without waiting out a poll.
    void EndWaits();

    void SetMask(std::uint32_t mask) { m_mask.store(mask); }
    std::uint32_t Mask() const { return m_mask.load(); }

    // The reader's answer to a question record (by the id the record carries).
    AnswerResult Answer(std::uint32_t questionId, std::uint32_t answer);

private:
    using Clock = std::chrono::steady_clock;
    struct Question {
        std::uint32_t id;
        Clock::time_point expiry; // twice the question's time-out after it was queued
    };

    static PortStatus EnqueueEntry(void* context, const std::uint8_t* record, std::uint32_t length);
    void ForgetExpiredLocked(Clock::time_point now);

    std::atomic<std::uint32_t> m_mask = kInitialKindMask;
    std::mutex m_mutex; // guards everything below
    std::condition_variable m_queued;
    bool m_readerAttached = false;
    bool m_waitsEnded = false;
    std::deque<std::vector<std::uint8_t>> m_records;
    std::vector<Question> m_questions;
    MonitorAnswerPoint m_answerPoint;
};

} // namespace tessil
