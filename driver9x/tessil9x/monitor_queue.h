#pragma once
// CMonitorQueue: the one global object of tessil-9x. The port driver hands it records through
// its record entry; it copies each into a first-in first-out queue and sets the monitor
// program's Win32 event; the program reads them with DeviceIoControl and answers the
// questions among them.
//
// Questions are known by the opaque ids of the records the port driver queued itself (a
// record a program writes registers none). An answer goes to the port driver's answer entry
// by id; an id that is unknown, answered already, or older than twice its question's
// time-out is refused. When the monitor goes (its event is taken back, or its last handle is
// closed) nothing more is queued, the records are freed and every waiting question is
// answered with "none" at once, so no asker waits for a monitor that is gone.
//
// Concurrency: the record entry runs in any context of the port driver; the control codes run
// in the monitor program's thread. m_lock (a VMM mutex) guards the reader event, the queue
// and the questions; copies into a caller's buffer and calls to the port driver happen after
// it is released. The kind mask is one aligned word, read and written without the lock.

#include "driver/core/monitor/monitor_link.h"
#include "driver9x/binding/vmm_primitives.h"
#include "platform/vmm/vmm_services.h"
#include "platform/vmm/vxdldr.h"

#include <atomic>
#include <cstdint>

// Records and bytes kept at most while nobody reads; further records are refused.
constexpr std::uint32_t kQueuedRecordLimit = 4096;
constexpr std::uint32_t kQueuedByteLimit = 4 * 1024 * 1024;
// Questions waiting for an answer at most.
constexpr std::uint32_t kOutstandingQuestionLimit = 64;

class CMonitorQueue {
public:
    CMonitorQueue();
    // Closes the reader's event and frees the records.
    ~CMonitorQueue();
    CMonitorQueue(const CMonitorQueue&) = delete;
    CMonitorQueue& operator=(const CMonitorQueue&) = delete;

    static CMonitorQueue* Get();
    static void Create();
    static void Destroy();

    // W32_DEVICEIOCONTROL: the Win32 result of the request.
    ULONG Control(DIOCParams& parameters);
    // Whether the device may unload: not while a port driver is linked to it.
    bool MayUnload();

private:
    struct Entry {
        Entry* next;
        std::uint32_t length;
        std::uint8_t bytes[1]; // length bytes and a trailing zero
    };
    struct Question {
        std::uint32_t id;
        std::uint32_t expiry; // Get_System_Time() value after which it is forgotten
    };

    static PortStatus EnqueueRecord(void* context, const std::uint8_t* record,
                                    std::uint32_t length);
    ULONG Enqueue(const std::uint8_t* record, std::uint32_t length, bool fromPortDriver);
    ULONG SetEvent(const DIOCParams& parameters);
    ULONG Peek(const DIOCParams& parameters);
    ULONG Read(const DIOCParams& parameters);
    ULONG Answer(const DIOCParams& parameters);
    ULONG Link(const DIOCParams& parameters);
    // Takes the reader's event, the records and the questions away (under m_lock); the caller
    // closes the event, frees the records and answers the questions after releasing it.
    struct Detached {
        VMMHANDLE event = 0;
        Entry* records = nullptr;
        Question questions[kOutstandingQuestionLimit];
        std::uint32_t questionCount = 0;
    };
    void DetachLocked(Detached& detached);
    void Release(Detached& detached);
    void ForgetExpiredLocked(std::uint32_t now);

    CVmmMutex m_lock;
    std::atomic<std::int32_t> m_openCount = 0;
    VMMHANDLE m_readerEvent = 0; // guarded by m_lock
    Entry* m_head = nullptr;     // guarded by m_lock
    Entry* m_tail = nullptr;     // guarded by m_lock
    std::uint32_t m_queuedRecords = 0;
    std::uint32_t m_queuedBytes = 0;
    Question m_questions[kOutstandingQuestionLimit] = {}; // guarded by m_lock
    std::uint32_t m_questionCount = 0;                    // guarded by m_lock
    MonitorAnswerPoint m_answerPoint;                     // guarded by m_lock
    std::atomic<std::uint32_t> m_kindMask = 0x3F0000;
};
