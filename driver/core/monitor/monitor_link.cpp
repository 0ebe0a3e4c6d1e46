/*
 * Connects the port core to a monitor's entry points and carries two kinds of traffic over them.
 * Records are built from pieces in a temporary core block and handed to the record entry point.
 * Questions go out as MON_QUESTION records: Ask registers a pending question under the question
 * lock and waits on a semaphore. The monitor's answer comes back through AnswerEntry, which stores
 * it and signals that semaphore.
 */
#include "driver/core/monitor/monitor_link.h"

#include "driver/core/core_memory.h"

#include <algorithm>

CMonitorLink::CMonitorLink() : m_linkLock(CreateCoreLock()), m_questionLock(CreateCoreLock()) {}

CMonitorLink::~CMonitorLink() = default;

// Links only once: a later call returns true and keeps the first entry points. m_entry is filled
// before the flag is set.
bool CMonitorLink::Link(const MonitorEntryPoints& entry) {
    CoreLockGuard guard(*m_linkLock);
    if (IsLinked())
        return true;
    if (entry.record == nullptr || entry.kindMask == nullptr)
        return false;
    m_entry = entry;
    m_linked.store(true, std::memory_order_release);
    return true;
}

bool CMonitorLink::PostRecord(std::string_view portName, std::uint32_t kind,
                              std::span<const MonitorPiece> pieces, PortStatus* status) {
    const PortStatusCodes& codes = CoreStatusCodes();
    auto fail = [status](PortStatus reason) {
        if (status != nullptr)
            *status = reason;
        return false;
    };
    // A kind whose class the monitor has masked off is not posted; the mask is loaded on each
    // call.
    if (!IsLinked() || (kind & MON_CLASS_MASK & m_entry.kindMask->load()) == 0)
        return fail(codes.notReady);
    std::size_t length = MonitorRecordLength(portName, pieces);
    if (length == 0)
        return fail(codes.invalidParameter);
    auto* record = static_cast<std::uint8_t*>(CoreAllocate(length));
    if (record == nullptr)
        return fail(codes.noMemory);
    WriteMonitorRecord(std::span(record, length), portName, kind, pieces);
    // The record entry point gets a block that is freed as soon as it returns, and its status is
    // passed back unchanged.
    PortStatus delivered =
        m_entry.record(m_entry.recordContext, record, static_cast<std::uint32_t>(length));
    CoreFree(record);
    if (status != nullptr)
        *status = delivered;
    return codes.IsSuccess(delivered);
}

std::uint32_t CMonitorLink::AddQuestion(PendingQuestion& question) {
    CoreLockGuard guard(*m_questionLock);
    // Ids wrap; 0 is never used and an id still waiting is skipped.
    for (;;) {
        // Example: with the counter at 0xFFFFFFFF, that id is taken and the next call starts at 1.
        std::uint32_t id = m_nextQuestionId++;
        if (m_nextQuestionId == 0)
            m_nextQuestionId = 1;
        bool inUse = false;
        for (PendingQuestion* waiting = m_questions; waiting != nullptr; waiting = waiting->next)
            inUse = inUse || waiting->id == id;
        if (id != 0 && !inUse) {
            question.id = id;
            break;
        }
    }
    // The caller's object itself is linked into the list, so it must outlive its stay there.
    question.next = m_questions;
    m_questions = &question;
    return question.id;
}

std::uint32_t CMonitorLink::WithdrawQuestion(PendingQuestion& question) {
    CoreLockGuard guard(*m_questionLock);
    // A question that Answer has already unlinked is not found here; the answer it stored is
    // returned either way.
    for (PendingQuestion** link = &m_questions; *link != nullptr; link = &(*link)->next) {
        if (*link == &question) {
            *link = question.next;
            break;
        }
    }
    return question.answer;
}

bool CMonitorLink::Answer(std::uint32_t questionId, std::uint32_t answer) {
    CoreLockGuard guard(*m_questionLock);
    for (PendingQuestion** link = &m_questions; *link != nullptr; link = &(*link)->next) {
        PendingQuestion* question = *link;
        if (question->id != questionId)
            continue;
        *link = question->next;
        question->answer = answer;
        question->signal->Signal();
        return true;
    }
    return false;
}

bool CMonitorLink::AnswerEntry(void* context, std::uint32_t questionId, std::uint32_t answer) {
    return static_cast<CMonitorLink*>(context)->Answer(questionId, answer);
}

std::uint32_t CMonitorLink::Ask(std::string_view portName, std::uint32_t code, std::uint32_t style,
                                std::uint32_t timeout) {
    if (!IsLinked())
        return kAnswerNone;
    // The semaphore starts at 0, so the wait below lasts until Answer signals or time runs out.
    std::unique_ptr<ICoreSemaphore> answered = CreateCoreSemaphore();
    PendingQuestion question;
    question.signal = answered.get();
    // The question is registered before its record goes out, so an answer that arrives before the
    // wait still finds it, and its signal is counted.
    MonitorQuestion payload{code, style, timeout, AddQuestion(question)};
    auto bytes = payload.Encode();
    MonitorPiece piece{bytes.data(), bytes.size()};
    if (!PostRecord(portName, MON_QUESTION, std::span(&piece, 1))) {
        WithdrawQuestion(question);
        return kAnswerNone;
    }
    // Waits twice the question's timeout, capped below kWaitForever so it stays bounded: timeout
    // 0x90000000 waits 0xFFFFFFFE ms.
    std::uint64_t wait = std::min<std::uint64_t>(2ull * timeout, kWaitForever - 1);
    answered->Wait(static_cast<std::uint32_t>(wait));
    // Withdrawing under the lock settles a race with the timeout: either Answer has already stored
    // the answer, or it can no longer find the question.
    return WithdrawQuestion(question);
}
