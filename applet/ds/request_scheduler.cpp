/*
 * Submitted requests wait in m_waiting until a slot below m_maxActive frees. Start moves a request
 * into m_active, counts its match procedure in m_dispatch, tells the owner through registerProc
 * and sends it. OnTimer resends or times out the records whose deadline has passed, and OnReply
 * asks each dispatch row's match procedure which record a reply belongs to. Finish undoes Start's
 * bookkeeping and pulls in the next waiting request. Run must come first, because Submit only
 * queues while the scheduler is not running.
 */
#include "applet/ds/request_scheduler.h"

#include "platform/ui/message_queue.h"

#include <algorithm>

namespace {

// Tick comparison that survives the wrap of the 32-bit tick count.
bool HasPassed(DWORD deadline, DWORD now) {
    // Subtracting and then reading the result as signed keeps the order across the wrap: a
    // deadline of 0xFFFFFF00 against now 0x00000010 gives a difference of 0x110, which is
    // positive, so the deadline has passed.
    return static_cast<int>(now - deadline) >= 0;
}

} // namespace

CRequestScheduler::~CRequestScheduler() {
    // Requests still here belong to nobody else; their owners' indexes go with the owner.
    m_waiting.clear();
    m_active.clear();
}

void CRequestScheduler::Submit(std::unique_ptr<SchedulerRequest> request) {
    if (m_running && ActiveCount() < m_maxActive)
        Start(std::move(request));
    else
        Enqueue(std::move(request));
}

void CRequestScheduler::Enqueue(std::unique_ptr<SchedulerRequest> request) {
    m_waiting.push_back(std::move(request));
}

void CRequestScheduler::Run(Completion completion, void* data) {
    m_completion = completion;
    m_completionData = data;
    m_running = true;
    if (m_waiting.empty() && m_active.empty()) {
        Complete(1);
        return;
    }
    StartWaiting();
}

void CRequestScheduler::StartWaiting() {
    // The loop stops once the scheduler no longer runs, and starts only as many requests as there
    // are free slots: with a maximum of 16 and 14 active, it starts two.
    while (m_running && !m_waiting.empty() && ActiveCount() < m_maxActive) {
        std::unique_ptr<SchedulerRequest> request = std::move(m_waiting.front());
        m_waiting.pop_front();
        Start(std::move(request));
    }
}

void CRequestScheduler::Start(std::unique_ptr<SchedulerRequest> request) {
    SchedulerKind* kind = request->Kind();
    // registerProc and the dispatch later use the record's address, which stays valid until Finish
    // erases it because m_active is a list.
    m_active.push_back(SchedulerActive{std::move(request), 0, kind->sendCount});
    SchedulerActive& active = m_active.back();
    // There is one dispatch row per match procedure, holding the count of active probes that use
    // it. Kinds that share a match procedure share the row and the owner of the first such kind.
    auto row = std::find_if(m_dispatch.begin(), m_dispatch.end(),
                            [&](const DispatchRow& r) { return r.match == kind->match; });
    if (row == m_dispatch.end())
        m_dispatch.push_back(DispatchRow{kind->match, 1, kind->owner});
    else
        row->count++;
    if (kind->registerProc != nullptr)
        kind->registerProc(active.request.get(), &active, TRUE, kind->owner);
    Send(active, false);
}

void CRequestScheduler::Send(SchedulerActive& active, bool continuing) {
    SchedulerKind* kind = active.request->Kind();
    // A fresh send refills the count; a resend spends one more of what is left.
    if (!continuing)
        active.sendsLeft = kind->sendCount;
    // With sendCount 3, the first send leaves 2 and waits timeout, and the third leaves 0 and
    // waits lastTimeout. A sendCount of 0 or less still sends once, with lastTimeout.
    active.sendsLeft = std::max(active.sendsLeft - 1, 0);
    DWORD timeout = active.sendsLeft == 0 ? kind->lastTimeout : kind->timeout;
    active.request->Send();
    // The deadline is set after Send, so the wait counts from the moment the request went out.
    active.deadline = Now() + timeout;
}

void CRequestScheduler::OnTimer() {
    if (!m_running)
        return;
    DWORD now = Now();
    // The loop also stops as soon as a completion has ended the run.
    for (auto record = m_active.begin(); record != m_active.end() && m_running;) {
        if (!HasPassed(record->deadline, now)) {
            ++record;
            continue;
        }
        if (record->sendsLeft > 0) {
            Send(*record, true);
            ++record;
            continue;
        }
        // A restart resends this record with a full count and refills every active record's count
        // of sends, while leaving their deadlines unchanged.
        if (record->request->OnTimeout() == kRequestRestart) {
            Send(*record, false);
            for (SchedulerActive& other : m_active)
                other.sendsLeft = other.request->Kind()->sendCount;
            ++record;
            continue;
        }
        // The iterator moves on before Finish erases the record. Requests that Finish starts go to
        // the list's end and are seen later in this same pass.
        auto finished = record++;
        Finish(finished);
    }
}

void CRequestScheduler::OnReply(const void* data, int length, const REFRESH_ADDRESS* address) {
    if (!m_running)
        return;
    // Only the first kind that claims the reply sees it.
    for (std::size_t index = 0; index < m_dispatch.size(); ++index) {
        // The row is copied because Finish may erase it from m_dispatch.
        DispatchRow row = m_dispatch[index];
        SchedulerActive* active = row.match(data, length, address, row.owner);
        if (active == nullptr)
            continue;
        auto record = std::find_if(m_active.begin(), m_active.end(),
                                   [&](const SchedulerActive& a) { return &a == active; });
        // When the record a match names is no longer active, dispatch ends there; later rows are
        // not asked.
        if (record == m_active.end())
            return;
        int result = record->request->OnReply(data, length, address);
        if (result == kRequestFinished || result == kRequestCancelled)
            Finish(record);
        else if (result == kRequestRestart)
            Send(*record, false);
        return;
    }
}

void CRequestScheduler::Finish(std::list<SchedulerActive>::iterator record) {
    SchedulerKind* kind = record->request->Kind();
    auto row = std::find_if(m_dispatch.begin(), m_dispatch.end(),
                            [&](const DispatchRow& r) { return r.match == kind->match; });
    // The row is removed when the last active probe using its match procedure finishes.
    if (row != m_dispatch.end() && --row->count <= 0)
        m_dispatch.erase(row);
    if (kind->registerProc != nullptr)
        kind->registerProc(record->request.get(), &*record, FALSE, kind->owner);
    m_active.erase(record);
    // The freed slot is refilled before the completion check, so the run completes only when
    // nothing is left to start.
    StartWaiting();
    if (m_running && m_waiting.empty() && m_active.empty())
        Complete(1);
}

void CRequestScheduler::CancelAll() {
    // Owners are told that every active probe has ended before the records are destroyed. Waiting
    // requests were never registered, so they are simply dropped.
    for (SchedulerActive& active : m_active) {
        SchedulerKind* kind = active.request->Kind();
        if (kind->registerProc != nullptr)
            kind->registerProc(active.request.get(), &active, FALSE, kind->owner);
    }
    m_active.clear();
    m_waiting.clear();
    m_dispatch.clear();
    // Complete reports 2 only while running; a cancel before Run or after completion calls
    // nothing.
    Complete(2);
}

DWORD CRequestScheduler::Now() const {
    return m_ticks != nullptr ? m_ticks() : GetTickCount();
}

void CRequestScheduler::Complete(int result) {
    // m_running drops before the callback, so a second Complete, including one reached from inside
    // the callback, calls nothing.
    bool wasRunning = m_running;
    m_running = false;
    if (wasRunning && m_completion != nullptr)
        m_completion(result, m_completionData);
}
