#pragma once
// CRequestScheduler: runs the probes of a device-list refresh. It keeps at most a maximum of
// probes active (the rest wait in order), sends each probe a fixed number of times with a
// time-out after each send, and routes every reply to the probe that waits for it through the
// match procedure of each kind of probe in flight.
//
// User-interface thread only: the sockets' notifications and the timer that drive it arrive
// as window messages of the refresh dialog's loop, so nothing here is locked.

#include "platform/ui/mfc_core.h"
#include "platform/win32/winsock.h"

#include <list>
#include <memory>
#include <vector>

// Where a reply came from: the kind of socket, and the sender (port and IP in network order).
struct REFRESH_ADDRESS {
    enum {
        RAT_UNICAST_UDP_REPLY = 0,   // a datagram on the unicast socket
        RAT_BROADCAST_UDP_REPLY = 1, // a datagram on the broadcast socket
        RAT_ICMP_ECHO_REPLY = 2,     // an ICMP echo reply
    };
    int m_type = RAT_UNICAST_UDP_REPLY;
    sockaddr_in m_address{};
};

class SchedulerRequest;

// An active probe: its request (owned), when it times out next and how many sends it has
// left.
struct SchedulerActive {
    std::unique_ptr<SchedulerRequest> request;
    DWORD deadline = 0;
    int sendsLeft = 0;
};

// The probe waiting for a reply from this address (its data at hand), or null.
using SchedulerMatchProc = SchedulerActive* (*)(const void* data, int length,
                                                const REFRESH_ADDRESS* address, void* owner);
// Called when a probe of the kind starts (insert TRUE) and when it finishes (FALSE), so that
// its owner can index it for the match procedure.
using SchedulerRegisterProc = void (*)(SchedulerRequest* request, SchedulerActive* active,
                                       BOOL insert, void* owner);

// One kind of probe: its sends and time-outs and how its replies are found.
struct SchedulerKind {
    int sendCount = 3;
    DWORD timeout = 500;      // after each send but the last, ms
    DWORD lastTimeout = 1500; // after the last send, ms
    SchedulerMatchProc match = nullptr;
    SchedulerRegisterProc registerProc = nullptr;
    void* owner = nullptr;
};

// What a probe's OnReply or OnTimeout answers.
constexpr int kRequestFinished = 1;
constexpr int kRequestCancelled = 2;
constexpr int kRequestRestart = 4; // start again with a full count of sends
constexpr int kRequestWaiting = 5;

class SchedulerRequest {
public:
    explicit SchedulerRequest(SchedulerKind* kind) : m_kind(kind) {}
    virtual ~SchedulerRequest() = default;
    SchedulerRequest(const SchedulerRequest&) = delete;
    SchedulerRequest& operator=(const SchedulerRequest&) = delete;

    virtual void Send() = 0;
    // kRequestFinished or kRequestCancelled end the probe, kRequestRestart sends it anew,
    // anything else keeps it waiting.
    virtual int OnReply(const void* data, int length, const REFRESH_ADDRESS* address) = 0;
    // kRequestRestart sends it anew; anything else ends it.
    virtual int OnTimeout() = 0;

    SchedulerKind* Kind() const { return m_kind; }

private:
    SchedulerKind* m_kind;
};

class CRequestScheduler {
public:
    using Completion = void (*)(int result, void* data);
    // The time in ms the deadlines are counted in: the machine's tick count, or a clock of the
    // caller's that steps only when told (so that the order of time-outs is exact).
    using TickSource = DWORD (*)();

    CRequestScheduler() = default;
    ~CRequestScheduler();
    CRequestScheduler(const CRequestScheduler&) = delete;
    CRequestScheduler& operator=(const CRequestScheduler&) = delete;

    void SetMaxActive(int count) { m_maxActive = count < 1 ? 1 : count; }
    void SetTickSource(TickSource ticks) { m_ticks = ticks; }
    // Starts the request when fewer than the maximum are active (and the scheduler runs), else
    // queues it.
    void Submit(std::unique_ptr<SchedulerRequest> request);
    void Enqueue(std::unique_ptr<SchedulerRequest> request);
    // Starts the work; the completion is called once, with 1 when every request has finished
    // (at once when none waits) or 2 when CancelAll ended it.
    void Run(Completion completion, void* data);
    void CancelAll();
    void OnTimer();
    void OnReply(const void* data, int length, const REFRESH_ADDRESS* address);

    int ActiveCount() const { return static_cast<int>(m_active.size()); }
    int WaitingCount() const { return static_cast<int>(m_waiting.size()); }

private:
    struct DispatchRow {
        SchedulerMatchProc match;
        int count;
        void* owner;
    };

    void StartWaiting();
    void Start(std::unique_ptr<SchedulerRequest> request);
    void Send(SchedulerActive& active, bool continuing);
    // Ends the probe of the record (which is erased).
    void Finish(std::list<SchedulerActive>::iterator record);
    void Complete(int result);
    DWORD Now() const;

    std::list<std::unique_ptr<SchedulerRequest>> m_waiting;
    // Active records keep their place while others come and go (the owners index them).
    std::list<SchedulerActive> m_active;
    std::vector<DispatchRow> m_dispatch;
    Completion m_completion = nullptr;
    void* m_completionData = nullptr;
    bool m_running = false;
    int m_maxActive = 16;
    TickSource m_ticks = nullptr; // the machine's tick count
};
