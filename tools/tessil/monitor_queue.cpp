/*
 * The port driver reaches Enqueue through the static EnqueueEntry, with this queue as context, and
 * reads the kind mask through the pointer EntryPoints hands out. Records are copied under the
 * mutex, and the condition variable wakes the waits. The reader then drains the queue with
 * PeekLength and Read. A question record also leaves its id with an expiry, so that Answer can
 * route the reader's answer to the port driver's answer point.
 */
#include "tools/tessil/monitor_queue.h"

#include "platform/kernel/status.h"

#include <algorithm>
#include <cstring>

namespace tessil {

MonitorEntryPoints MonitorQueue::EntryPoints() {
    // Hands out this queue's address and a pointer to the atomic mask: the port driver sees
    // SetMask changes without any call, and the queue must stay at this address while the entry
    // points are in use.
    return {&MonitorQueue::EnqueueEntry, this, &m_mask};
}

void MonitorQueue::SetAnswerPoint(const MonitorAnswerPoint& answerPoint) {
    std::lock_guard guard(m_mutex);
    m_answerPoint = answerPoint;
}

PortStatus MonitorQueue::EnqueueEntry(void* context, const std::uint8_t* record,
                                      std::uint32_t length) {
    return static_cast<MonitorQueue*>(context)->Enqueue(std::span(record, length));
}

PortStatus MonitorQueue::Enqueue(std::span<const std::uint8_t> record) {
    // The header checks run before the lock is taken: the record must hold the fixed header, and
    // the length stored at offset 4 must lie between that size and the record's size. For example,
    // a 20-byte record claiming a 24-byte header is refused.
    if (record.size() < kMonitorRecordFixedHeader)
        return STATUS_INVALID_PARAMETER;
    std::uint32_t headerLength = ReadLittleEndian32(record, 4);
    if (headerLength < kMonitorRecordFixedHeader || headerLength > record.size())
        return STATUS_INVALID_PARAMETER;
    std::lock_guard guard(m_mutex);
    // At kQueueBound, the 4097th record is refused until the reader takes one. A question is
    // registered only after these checks, so a refused question leaves no entry behind.
    if (!m_readerAttached || m_records.size() >= kQueueBound)
        return STATUS_DEVICE_NOT_READY;
    if (ReadLittleEndian32(record, 0) == MON_QUESTION) {
        MonitorQuestion question;
        if (!MonitorQuestion::Decode(record.subspan(headerLength), question))
            return STATUS_INVALID_PARAMETER;
        Clock::time_point now = Clock::now();
        ForgetExpiredLocked(now);
        // A 500 ms time-out stays answerable for 1000 ms after queuing. Expired questions are
        // pruned whenever a question is added and whenever Answer runs, so unanswered ones do not
        // pile up.
        m_questions.push_back(
            {question.questionId, now + 2 * std::chrono::milliseconds(question.timeout)});
    }
    m_records.emplace_back(record.begin(), record.end());
    m_queued.notify_all();
    return STATUS_SUCCESS;
}

bool MonitorQueue::AttachReader() {
    std::lock_guard guard(m_mutex);
    if (m_readerAttached)
        return false;
    m_readerAttached = true;
    return true;
}

bool MonitorQueue::DetachReader() {
    std::lock_guard guard(m_mutex);
    if (!m_readerAttached)
        return false;
    m_readerAttached = false;
    // Only the records are freed; outstanding questions stay until they expire or are answered.
    m_records.clear();
    return true;
}

std::optional<std::size_t> MonitorQueue::PeekLength() {
    std::lock_guard guard(m_mutex);
    if (m_records.empty())
        return std::nullopt;
    return m_records.front().size();
}

ReadResult MonitorQueue::Read(std::span<std::uint8_t> out, std::size_t& length) {
    std::vector<std::uint8_t> record;
    {
        std::lock_guard guard(m_mutex);
        if (m_records.empty())
            return ReadResult::Empty;
        if (m_records.front().size() > out.size()) {
            // The needed size is reported through length and the record stays at the front, so the
            // caller can retry with a larger buffer.
            length = m_records.front().size();
            return ReadResult::BufferTooSmall;
        }
        // The record is moved out under the lock, and the copy into out happens after the lock is
        // released.
        record = std::move(m_records.front());
        m_records.pop_front();
    }
    std::memcpy(out.data(), record.data(), record.size());
    length = record.size();
    return ReadResult::Read;
}

bool MonitorQueue::WaitForRecord(std::chrono::milliseconds timeout) {
    std::unique_lock guard(m_mutex);
    m_queued.wait_for(guard, timeout, [this] { return !m_records.empty() || m_waitsEnded; });
    // Reports whether a record is queued, not why the wait ended: a timeout, or EndWaits with an
    // empty queue, gives false.
    return !m_records.empty();
}

bool MonitorQueue::WaitForRecord() {
    std::unique_lock guard(m_mutex);
    m_queued.wait(guard, [this] { return !m_records.empty() || m_waitsEnded; });
    return !m_records.empty();
}

void MonitorQueue::EndWaits() {
    std::lock_guard guard(m_mutex);
    m_waitsEnded = true;
    m_queued.notify_all();
}

void MonitorQueue::ForgetExpiredLocked(Clock::time_point now) {
    // A question expires at its expiry instant itself (<=), not only after it.
    std::erase_if(m_questions, [now](const Question& question) { return question.expiry <= now; });
}

AnswerResult MonitorQueue::Answer(std::uint32_t questionId, std::uint32_t answer) {
    MonitorAnswerPoint answerPoint;
    {
        std::lock_guard guard(m_mutex);
        ForgetExpiredLocked(Clock::now());
        auto question =
            std::find_if(m_questions.begin(), m_questions.end(),
                         [questionId](const Question& q) { return q.id == questionId; });
        if (question == m_questions.end())
            return AnswerResult::Unknown;
        // The question is erased before delivery, so a second answer with the same id gets
        // Unknown, even when this delivery reports Late.
        m_questions.erase(question);
        answerPoint = m_answerPoint;
    }
    // The answer point is copied under the lock and called after release. No answer entry counts
    // as Late, as does an entry that returns false.
    if (answerPoint.answer == nullptr ||
        !answerPoint.answer(answerPoint.context, questionId, answer))
        return AnswerResult::Late;
    return AnswerResult::Delivered;
}

} // namespace tessil
