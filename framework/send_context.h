#pragma once
// The record of one send, owned by the send until its completion: a private copy of the data
// (the caller's buffer is free when the send returns), the locked MDL that describes the copy,
// the request that carries it to the transport, and the bytes it holds in the socket's send
// gate. CDatagramSendContext adds the destination of a datagram.
//
// A socket keeps the records of its finished sends in a small cache (CSendContextCache) and
// takes them again for its next sends, with their copy buffer, MDL and request, so that a send
// costs no pool allocation once the socket has sent a few: the send's completion routine (or
// the sender, when the send never reached the transport) finishes the record, which gives the
// gate bytes back and returns it to the cache. Closing the socket frees the cache once every
// send has finished.

#include "framework/ip_address.h"
#include "framework/request_drain.h"
#include "framework/spin_lock.h"
#include "framework/waitable_queue.h"
#include "framework/ruxen_namespace.h"

#include <atomic>

RUXEN_BEGIN_NAMESPACE

// An MDL for the buffer, probed and locked for `access`; NULL when none can be had.
PMDL AllocateLockedMdl(PVOID address, ULONG length, LOCK_OPERATION access);
// Unlocks and frees an MDL of AllocateLockedMdl.
void FreeLockedMdl(PMDL mdl);

class CSendContextCache;

class CSendContext : public RuxenPoolAllocated {
public:
    // The drain counts each send from its set-up to its finish; the record returns to `cache`.
    CSendContext(CRequestDrain* drain, CSendContextCache* cache);
    // Frees the request, the MDL and the copy buffer; the record is finished by then.
    virtual ~CSendContext();
    CSendContext(const CSendContext&) = delete;
    CSendContext& operator=(const CSendContext&) = delete;

    // Starts a send: takes `length` bytes' place in the gate (waiting up to `timeout` ms),
    // copies the data, locks the copy and readies a request for `device` (whose next stack
    // location the caller fills). STATUS_INVALID_DEVICE_STATE when the gate stayed closed,
    // STATUS_INSUFFICIENT_RESOURCES when memory is short; the record is to be finished either
    // way.
    NTSTATUS SetUp(CWaitableQueue* gate, const void* data, ULONG length, ULONG timeout,
                   DEVICE_OBJECT* device);
    PMDL GetMdl() const { return m_mdl; }
    IRP* GetRequest() const { return m_request; }
    // Ends the send: gives its bytes back to the gate, unlocks the copy and returns the record
    // to its cache (or frees it). The send's last touch of the socket: closing it may go on
    // from here. Any IRQL up to DISPATCH_LEVEL.
    void Finish();

private:
    friend class CSendContextCache;

    // Makes the copy buffer hold at least `length` bytes.
    bool ReserveCopy(ULONG length);
    // A request with stack locations for `device`: the last one, reused, or a new one.
    bool ReadyRequest(DEVICE_OBJECT* device);

    CRequestDrain* m_drain;
    CSendContextCache* m_cache;
    CSendContext* m_nextCached = nullptr; // in the cache's list; under its lock
    CWaitableQueue* m_gate = nullptr;
    ULONG m_countedLength = 0; // bytes added to the gate; 0 between sends
    PVOID m_copy = nullptr;
    ULONG m_copyCapacity = 0;
    PMDL m_mdl = nullptr;   // describes the copy; locked during a send
    bool m_locked = false;  // m_mdl is locked
    IRP* m_request = nullptr; // allocated by the record, so its completion keeps it
    bool m_requestUsed = false;
};

class CDatagramSendContext : public CSendContext {
public:
    CDatagramSendContext(CRequestDrain* drain, CSendContextCache* cache);

    void SetDestination(const TDI_ADDRESS_IP& destination);
    TDI_CONNECTION_INFORMATION* GetConnectionInformation() { return &m_information; }

private:
    TDI_CONNECTION_INFORMATION m_information{};
    CIpTransportAddress m_destination;
};

// The finished send records of one socket, ready for its next sends. Take and Give may run at
// any IRQL up to DISPATCH_LEVEL (Give in completions); Clear at PASSIVE_LEVEL once no send is
// outstanding (the socket has drained its requests). A socket that sends one datagram at a time
// takes back the record its last send finished: that one waits in a spare slot that needs no
// lock, the others in a list under the cache's spin lock.
class CSendContextCache : public RuxenPoolAllocated {
public:
    // Records kept at most in the list, beside the spare: as many as a socket has out at once
    // when its datagrams leave in batches (a send gate of 8192 bytes admits 32 of 255 bytes
    // before they go). A record kept holds memory only as large as a datagram it sent.
    static constexpr ULONG kKeptRecords = 64;
    // A record whose copy buffer grew beyond this is freed instead of kept.
    static constexpr ULONG kLargestKeptCopy = 16384;

    CSendContextCache() = default;
    // Frees what it keeps.
    ~CSendContextCache();
    CSendContextCache(const CSendContextCache&) = delete;
    CSendContextCache& operator=(const CSendContextCache&) = delete;

    // A kept record, or NULL when none is kept.
    CSendContext* Take();
    // Keeps a finished record, or frees it when enough are kept.
    void Give(CSendContext* context);
    // Frees every kept record.
    void Clear();

private:
    std::atomic<CSendContext*> m_spare = nullptr;
    CSpinLock m_lock;
    CSendContext* m_head = nullptr; // under m_lock
    ULONG m_count = 0;              // under m_lock
};

RUXEN_END_NAMESPACE
