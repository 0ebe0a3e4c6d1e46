#pragma once
// The record of one send, owned by the send until its completion: a private copy of the data
// (the caller's buffer is free when the send returns), the locked MDL that describes the copy,
// and the bytes it holds in the socket's send gate. Its destructor gives all of it back; the
// send's completion routine destroys it, or the sender at once when the send never reached the
// transport. CDatagramSendContext adds the destination of a datagram.

#include "framework/ip_address.h"
#include "framework/request_drain.h"
#include "framework/waitable_queue.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

// An MDL for the buffer, probed and locked for `access`; NULL when none can be had.
PMDL AllocateLockedMdl(PVOID address, ULONG length, LOCK_OPERATION access);
// Unlocks and frees an MDL of AllocateLockedMdl.
void FreeLockedMdl(PMDL mdl);

class CSendContext : public RuxenPoolAllocated {
public:
    // The drain counts the send until the context is gone.
    explicit CSendContext(CRequestDrain* drain);
    virtual ~CSendContext();
    CSendContext(const CSendContext&) = delete;
    CSendContext& operator=(const CSendContext&) = delete;

    // Takes `length` bytes' place in the gate (waiting up to `timeout` ms), copies the data and
    // locks the copy: STATUS_INVALID_DEVICE_STATE when the gate stayed closed,
    // STATUS_INSUFFICIENT_RESOURCES when memory is short.
    NTSTATUS SetUp(CWaitableQueue* gate, const void* data, ULONG length, ULONG timeout);
    PMDL GetMdl() const { return m_mdl; }

private:
    CRequestDrain* m_drain;
    CWaitableQueue* m_gate = nullptr;
    PVOID m_copy = nullptr;
    ULONG m_countedLength = 0; // bytes added to the gate
    PMDL m_mdl = nullptr;
};

class CDatagramSendContext : public CSendContext {
public:
    CDatagramSendContext(CRequestDrain* drain, const TDI_ADDRESS_IP& destination);

    TDI_CONNECTION_INFORMATION* GetConnectionInformation() { return &m_information; }

private:
    TDI_CONNECTION_INFORMATION m_information{};
    CIpTransportAddress m_destination;
};

RUXEN_END_NAMESPACE
