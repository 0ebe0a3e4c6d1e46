/*
 * Queues records from a port driver or from the monitor program for the program to read, and
 * routes the program's answers to the port driver's questions back to it. Enqueue copies each
 * record into a heap entry outside the lock, then links it at the tail and signals the reader
 * event under m_lock. Read unlinks the head under the lock and copies it out after releasing it.
 * Questions from port-driver records are kept in a small array, each with an expiry on the
 * wrapping millisecond clock, and the array is pruned on each question enqueued and each answer.
 * DetachLocked takes the reader event, the queue and the questions away together and hands them to
 * Release, which frees the records and answers each pending question with kAnswerNone. The port
 * driver reaches Enqueue only through the entry points Link gives it, and Link also stores the
 * answer entry that Answer and Release call.
 */
#include "driver9x/tessil9x/monitor_queue.h"

#include "driver/core/core_memory.h"
#include "driver/core/monitor/monitor_record.h"
#include "driver9x/binding/win32_event.h"
#include "driver9x/runtime/monitor_codes.h"

#include <cstddef>
#include <cstring>

namespace {

// Get returns whatever this holds, so it is null before Create and after Destroy, and callers
// check it.
CMonitorQueue* g_queue = nullptr; // built at load, destroyed at unload

// Reads the index-th 32-bit word of the input with memcpy, so an unaligned buffer is read
// correctly; index 1 reads bytes 4 to 7. Callers check the size first with InputHolds.
std::uint32_t InputWord(const DIOCParams& parameters, std::size_t index) {
    std::uint32_t word = 0;
    std::memcpy(&word, static_cast<const std::uint8_t*>(parameters.lpvInBuffer) + 4 * index, 4);
    return word;
}

bool InputHolds(const DIOCParams& parameters, std::size_t bytes) {
    return parameters.lpvInBuffer != nullptr && parameters.cbInBuffer >= bytes;
}

bool OutputHolds(const DIOCParams& parameters, std::size_t bytes) {
    return parameters.lpvOutBuffer != nullptr && parameters.cbOutBuffer >= bytes;
}

// The caller may pass no byte-count pointer; then nothing is reported.
void SetReturned(const DIOCParams& parameters, ULONG bytes) {
    if (parameters.lpcbBytesReturned != nullptr)
        *parameters.lpcbBytesReturned = bytes;
}

ULONG OutputWord(const DIOCParams& parameters, std::uint32_t value) {
    // Zero bytes are reported before the size check, so a refused request never leaves a stale
    // count.
    SetReturned(parameters, 0);
    if (!OutputHolds(parameters, sizeof(value)))
        return kMonitorInsufficientBuffer;
    std::memcpy(parameters.lpvOutBuffer, &value, sizeof(value));
    SetReturned(parameters, sizeof(value));
    return kMonitorSuccess;
}

// Whether `now` is past `expiry` on the wrapping millisecond clock.
bool Expired(std::uint32_t now, std::uint32_t expiry) {
    // Example: with expiry 0xFFFFFFF0 and now 5 the difference is 21, so the question has expired
    // although now is numerically smaller. This holds only while expiries lie less than 2^31 ms
    // ahead, which the cap in Enqueue keeps.
    return static_cast<std::int32_t>(now - expiry) >= 0;
}

} // namespace

CMonitorQueue::CMonitorQueue() = default;

// Everything is taken away under the lock, as on the close path, so each question still waiting is
// answered with kAnswerNone before the object goes.
CMonitorQueue::~CMonitorQueue() {
    Detached detached;
    {
        CoreLockGuard guard(m_lock);
        DetachLocked(detached);
        Release(detached);
    }
}

CMonitorQueue* CMonitorQueue::Get() {
    return g_queue;
}

void CMonitorQueue::Create() {
    g_queue = CoreNew<CMonitorQueue>();
}

void CMonitorQueue::Destroy() {
    CoreDelete(g_queue);
    g_queue = nullptr;
}

// A linked port driver holds pointers into this object (EnqueueRecord's context and the kind
// mask), so unloading waits until IOCTL_MONITOR_UNLINK clears the answer point.
bool CMonitorQueue::MayUnload() {
    CoreLockGuard guard(m_lock);
    return m_answerPoint.answer == nullptr;
}

// The entry point handed to the port driver by Link; context is the queue itself. The Win32-style
// result is cast to PortStatus as it stands.
PortStatus CMonitorQueue::EnqueueRecord(void* context, const std::uint8_t* record,
                                        std::uint32_t length) {
    return static_cast<PortStatus>(
        static_cast<CMonitorQueue*>(context)->Enqueue(record, length, true));
}

ULONG CMonitorQueue::Enqueue(const std::uint8_t* record, std::uint32_t length,
                             bool fromPortDriver) {
    // A record holds its kind, its header length and a name with its NUL within its length.
    if (record == nullptr || length < kMonitorRecordFixedHeader)
        return kMonitorInvalidParameter;
    std::span<const std::uint8_t> bytes(record, length);
    // Offset 4 holds the header length. The payload after it is decoded as a question only for
    // port-driver records whose kind at offset 0 is MON_QUESTION, so a record the program writes
    // never registers a question.
    std::uint32_t headerLength = ReadLittleEndian32(bytes, 4);
    if (headerLength < kMonitorRecordFixedHeader || headerLength > length)
        return kMonitorInvalidParameter;
    MonitorQuestion question;
    bool isQuestion = fromPortDriver && ReadLittleEndian32(bytes, 0) == MON_QUESTION;
    if (isQuestion && !MonitorQuestion::Decode(bytes.subspan(headerLength), question))
        return kMonitorInvalidParameter;

    // The copy is allocated and filled before m_lock is taken, which keeps the locked section
    // short. One spare byte follows the record.
    auto* entry = static_cast<Entry*>(CoreAllocate(offsetof(Entry, bytes) + length + 1));
    if (entry == nullptr)
        return kMonitorNotEnoughMemory;
    entry->length = length;
    std::memcpy(entry->bytes, record, length);

    CoreLockGuard guard(m_lock);
    // Refused records are freed here. With no reader event the caller gets kMonitorNotReady; a
    // full queue (4096 records or 4 MiB) gives kMonitorNotEnoughMemory.
    if (m_readerEvent == 0 || m_queuedRecords >= kQueuedRecordLimit ||
        m_queuedBytes > kQueuedByteLimit - length) {
        CoreFree(entry);
        return m_readerEvent == 0 ? kMonitorNotReady : kMonitorNotEnoughMemory;
    }
    if (isQuestion) {
        std::uint32_t now = Get_System_Time();
        // Expired questions are dropped first, so their slots count as free before the limit of 64
        // is checked.
        ForgetExpiredLocked(now);
        if (m_questionCount == kOutstandingQuestionLimit) {
            CoreFree(entry);
            return kMonitorNotEnoughMemory;
        }
        // The question is kept for twice its time-out, capped at 0x7FFFFFFF so that the signed
        // test in Expired stays right. A time-out of 1000 gives an expiry of now + 2000.
        std::uint64_t wait = 2ull * question.timeout;
        m_questions[m_questionCount++] = {
            question.questionId,
            now + static_cast<std::uint32_t>(std::min<std::uint64_t>(wait, 0x7FFFFFFF))};
    }
    // Appending at the tail keeps first-in first-out order. An empty queue has both pointers null.
    if (m_tail != nullptr)
        m_tail->next = entry;
    else
        m_head = entry;
    m_tail = entry;
    ++m_queuedRecords;
    m_queuedBytes += length;
    // The event is signalled under the lock, so a concurrent SetEvent with 0 cannot close the
    // handle between the check above and this call.
    SetWin32EventInSysVm(m_readerEvent);
    return kMonitorSuccess;
}

void CMonitorQueue::ForgetExpiredLocked(std::uint32_t now) {
    // Survivors are compacted in place and keep their order.
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < m_questionCount; ++i)
        if (!Expired(now, m_questions[i].expiry))
            m_questions[kept++] = m_questions[i];
    m_questionCount = kept;
}

void CMonitorQueue::DetachLocked(Detached& detached) {
    detached.event = m_readerEvent;
    detached.records = m_head;
    detached.questionCount = m_questionCount;
    // Only the first m_questionCount entries are copied.
    std::memcpy(detached.questions, m_questions, sizeof(Question) * m_questionCount);
    // With the event cleared, Enqueue refuses every record until the program sets a new one.
    m_readerEvent = 0;
    m_head = nullptr;
    m_tail = nullptr;
    m_queuedRecords = 0;
    m_queuedBytes = 0;
    m_questionCount = 0;
}

// Under m_lock: the port driver cannot unlink while its askers are released.
void CMonitorQueue::Release(Detached& detached) {
    if (detached.event != 0)
        CloseWin32EventHandle(detached.event);
    while (Entry* entry = detached.records) {
        detached.records = entry->next;
        CoreFree(entry);
    }
    // Each detached question is answered with kAnswerNone so its asker stops waiting. With no
    // answer point linked, the questions are dropped.
    for (std::uint32_t i = 0; i < detached.questionCount; ++i)
        if (m_answerPoint.answer != nullptr)
            m_answerPoint.answer(m_answerPoint.context, detached.questions[i].id, kAnswerNone);
}

ULONG CMonitorQueue::Control(DIOCParams& parameters) {
    switch (parameters.dwIoControlCode) {
    case DIOC_OPEN:
        m_openCount.fetch_add(1);
        return kMonitorSuccess;
    case DIOC_CLOSEHANDLE:
        // The monitor's last handle goes: it reads nothing more.
        if (m_openCount.fetch_sub(1) == 1) {
            Detached detached;
            CoreLockGuard guard(m_lock);
            DetachLocked(detached);
            Release(detached);
        }
        return kMonitorSuccess;
    case IOCTL_MONITOR_GET_VERSION:
        return OutputWord(parameters, kMonitorDeviceVersion);
    case IOCTL_MONITOR_SET_EVENT:
        return SetEvent(parameters);
    case IOCTL_MONITOR_PEEK:
        return Peek(parameters);
    case IOCTL_MONITOR_READ:
        return Read(parameters);
    case IOCTL_MONITOR_WRITE:
        if (parameters.lpvInBuffer == nullptr || parameters.cbInBuffer == 0)
            return kMonitorInvalidParameter;
        return Enqueue(static_cast<const std::uint8_t*>(parameters.lpvInBuffer),
                       parameters.cbInBuffer, false);
    case IOCTL_MONITOR_SET_MASK:
        if (!InputHolds(parameters, 4))
            return kMonitorInsufficientBuffer;
        // The mask is stored without the lock; the port driver reads it through the pointer Link
        // gave it.
        m_kindMask.store(InputWord(parameters, 0));
        return kMonitorSuccess;
    case IOCTL_MONITOR_ANSWER:
        return Answer(parameters);
    case IOCTL_MONITOR_GET_ENTRY:
    case IOCTL_MONITOR_UNLINK:
        // Ring-0 entry points never reach a program.
        if (IsWin32Caller(parameters))
            return kMonitorInvalidParameter;
        return Link(parameters);
    default:
        return kMonitorInvalidFunction;
    }
}

ULONG CMonitorQueue::SetEvent(const DIOCParams& parameters) {
    if (!InputHolds(parameters, 4))
        return kMonitorInsufficientBuffer;
    // 0 clears the event and any other value installs it. Installing over an existing event, or
    // clearing one that is absent, is refused, so each set pairs with one clear.
    VMMHANDLE event = InputWord(parameters, 0);
    Detached detached;
    CoreLockGuard guard(m_lock);
    if ((event != 0) == (m_readerEvent != 0))
        return kMonitorInvalidParameter;
    if (event != 0) {
        m_readerEvent = event;
        return kMonitorSuccess;
    }
    // Clearing also drops the queued records and answers pending questions with kAnswerNone.
    DetachLocked(detached);
    Release(detached);
    return kMonitorSuccess;
}

// Reports the length of the record at the head, so the program can size its buffer before Read. An
// empty queue gives kMonitorNoMoreItems.
ULONG CMonitorQueue::Peek(const DIOCParams& parameters) {
    SetReturned(parameters, 0);
    if (!OutputHolds(parameters, 4))
        return kMonitorInsufficientBuffer;
    std::uint32_t length = 0;
    {
        CoreLockGuard guard(m_lock);
        if (m_head == nullptr)
            return kMonitorNoMoreItems;
        length = m_head->length;
    }
    return OutputWord(parameters, length);
}

ULONG CMonitorQueue::Read(const DIOCParams& parameters) {
    SetReturned(parameters, 0);
    Entry* entry = nullptr;
    {
        CoreLockGuard guard(m_lock);
        if (m_head == nullptr)
            return kMonitorNoMoreItems;
        // A buffer that is too small leaves the record at the head, so the program can Peek and
        // retry with a larger one.
        if (parameters.lpvOutBuffer == nullptr || parameters.cbOutBuffer < m_head->length)
            return kMonitorInsufficientBuffer;
        entry = m_head;
        m_head = entry->next;
        if (m_head == nullptr)
            m_tail = nullptr;
        --m_queuedRecords;
        m_queuedBytes -= entry->length;
    }
    // The entry is already unlinked, so the copy into the caller's buffer and the free happen
    // outside the lock.
    std::memcpy(parameters.lpvOutBuffer, entry->bytes, entry->length);
    SetReturned(parameters, entry->length);
    CoreFree(entry);
    return kMonitorSuccess;
}

ULONG CMonitorQueue::Answer(const DIOCParams& parameters) {
    if (!InputHolds(parameters, 8))
        return kMonitorInsufficientBuffer;
    // The input is two words: the answer, then the question id.
    std::uint32_t answer = InputWord(parameters, 0);
    std::uint32_t id = InputWord(parameters, 1);
    CoreLockGuard guard(m_lock);
    // Expired questions are dropped first, so a late answer finds no id and is refused.
    ForgetExpiredLocked(Get_System_Time());
    for (std::uint32_t i = 0; i < m_questionCount; ++i) {
        if (m_questions[i].id != id)
            continue;
        // The question is removed before the port driver is called, by moving the last one into
        // its slot. An id is therefore answered at most once, even when the port driver refuses
        // the answer.
        m_questions[i] = m_questions[--m_questionCount];
        // An asker that stopped waiting drops the answer: a late answer is refused as well.
        if (m_answerPoint.answer == nullptr ||
            !m_answerPoint.answer(m_answerPoint.context, id, answer))
            return kMonitorInvalidParameter;
        return kMonitorSuccess;
    }
    return kMonitorInvalidParameter;
}

ULONG CMonitorQueue::Link(const DIOCParams& parameters) {
    CoreLockGuard guard(m_lock);
    // UNLINK forgets the answer entry, which is also what lets MayUnload return true.
    if (parameters.dwIoControlCode == IOCTL_MONITOR_UNLINK) {
        m_answerPoint = {};
        return kMonitorSuccess;
    }
    SetReturned(parameters, 0);
    // The output must hold MonitorEntryPoints. The input answer point is optional; when it is
    // absent, any previous one stays.
    if (!OutputHolds(parameters, sizeof(MonitorEntryPoints)))
        return kMonitorInsufficientBuffer;
    if (InputHolds(parameters, sizeof(MonitorAnswerPoint)))
        std::memcpy(&m_answerPoint, parameters.lpvInBuffer, sizeof(MonitorAnswerPoint));
    // The port driver gets EnqueueRecord with this queue as context, and a pointer to m_kindMask
    // so it reads the mask directly.
    MonitorEntryPoints entry{&CMonitorQueue::EnqueueRecord, this, &m_kindMask};
    std::memcpy(parameters.lpvOutBuffer, &entry, sizeof(entry));
    SetReturned(parameters, sizeof(entry));
    return kMonitorSuccess;
}
