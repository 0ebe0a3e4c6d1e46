#pragma once
// The port driver's link to the monitoring driver: it posts records through the monitor's
// record entry, filtered by the monitor's kind mask, and asks the user questions through the
// monitor, waiting for the answer.
//
// Questions carry an opaque id, never an address. The link keeps the questions whose askers
// still wait in a table; the monitor answers through the link's answer entry with the id. An
// answer for an id that is no longer in the table (the asker stopped waiting) is dropped, so a
// late answer never touches the asker's finished state.
//
// Concurrency: records are posted from any context (worker, DPCs, network indications); the
// entry and the mask are published once by Link (under m_linkLock, then the release store of
// m_linked) and never change while linked. The question table is guarded by m_questionLock,
// a leaf lock; an answer signals its asker while holding it, so the asker's semaphore lives
// until the asker has withdrawn its question.

#include "driver/core/core_sync.h"
#include "driver/core/monitor/monitor_record.h"
#include "driver/core/status_codes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// I/O-control codes of the link: the port driver asks the monitoring driver's device for its
// entry points (METHOD_NEITHER; input MonitorAnswerPoint, output MonitorEntryPoints); a tool
// asks the port driver's link device to link again.
constexpr std::uint32_t IOCTL_MONITOR_GET_ENTRY = 0x80A2201B;
constexpr std::uint32_t IOCTL_MONITOR_RELINK = 0x80A32007;

// The monitor's record entry: copies what it keeps before it returns (the caller frees the
// record). Callable at DISPATCH_LEVEL.
using MonitorRecordEntry = PortStatus (*)(void* context, const std::uint8_t* record,
                                          std::uint32_t length);
// The port driver's answer entry: called by the monitor with a question's id and the answer.
// Returns true when a waiting asker took the answer.
using MonitorAnswerEntry = bool (*)(void* context, std::uint32_t questionId, std::uint32_t answer);

// What the monitor hands the port driver when they link.
struct MonitorEntryPoints {
    MonitorRecordEntry record = nullptr;
    void* recordContext = nullptr;
    const std::atomic<std::uint32_t>* kindMask = nullptr; // read before every record
};

// What the port driver hands the monitor when they link.
struct MonitorAnswerPoint {
    MonitorAnswerEntry answer = nullptr;
    void* context = nullptr;
};

class CMonitorLink {
public:
    CMonitorLink();
    ~CMonitorLink();
    CMonitorLink(const CMonitorLink&) = delete;
    CMonitorLink& operator=(const CMonitorLink&) = delete;

    // Links to the monitor; already linked: nothing changes, true. False when the entry points
    // are incomplete.
    bool Link(const MonitorEntryPoints& entry);
    bool IsLinked() const { return m_linked.load(std::memory_order_acquire); }
    MonitorAnswerPoint AnswerPoint() { return {&CMonitorLink::AnswerEntry, this}; }

    // Builds the record and hands it to the monitor. False (with the reason in `status` when
    // given) when not linked, when the mask drops the kind's class, when memory is short, or
    // when the monitor refused it.
    bool PostRecord(std::string_view portName, std::uint32_t kind,
                    std::span<const MonitorPiece> pieces, PortStatus* status = nullptr);

    // Posts MON_QUESTION and waits up to twice `timeout` for the answer; 0 when the question
    // could not be posted or nobody answered in time. From a thread that may block only.
    std::uint32_t Ask(std::string_view portName, std::uint32_t code, std::uint32_t style,
                      std::uint32_t timeout);
    // The monitor's answer; false (dropped) when no asker waits for that id.
    bool Answer(std::uint32_t questionId, std::uint32_t answer);

private:
    // One waiting asker, on the asker's stack while it waits; linked into the table.
    struct PendingQuestion {
        PendingQuestion* next = nullptr;
        std::uint32_t id = 0;
        ICoreSignal* signal = nullptr;
        std::uint32_t answer = kAnswerNone; // written under m_questionLock
    };

    static bool AnswerEntry(void* context, std::uint32_t questionId, std::uint32_t answer);
    std::uint32_t AddQuestion(PendingQuestion& question);
    std::uint32_t WithdrawQuestion(PendingQuestion& question);

    std::unique_ptr<ICoreLock> m_linkLock; // serialises Link
    std::atomic<bool> m_linked = false;
    MonitorEntryPoints m_entry; // set once under m_linkLock before m_linked

    std::unique_ptr<ICoreLock> m_questionLock; // guards the fields below
    PendingQuestion* m_questions = nullptr;
    std::uint32_t m_nextQuestionId = 1;
};
