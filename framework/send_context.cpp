#include "framework/send_context.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

PMDL AllocateLockedMdl(PVOID address, ULONG length, LOCK_OPERATION access) {
    PMDL mdl = IoAllocateMdl(address, length, FALSE, FALSE, nullptr);
    if (mdl == nullptr)
        return nullptr;
    // The platform raises an exception for pages that cannot be locked; host memory always can.
    MmProbeAndLockPages(mdl, KernelMode, access);
    return mdl;
}

void FreeLockedMdl(PMDL mdl) {
    if (mdl == nullptr)
        return;
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

CSendContext::CSendContext(CRequestDrain* drain) : m_drain(drain) {
    m_drain->Enter();
}

CSendContext::~CSendContext() {
    FreeLockedMdl(m_mdl);
    if (m_copy != nullptr)
        RuxenFreePool(m_copy);
    if (m_gate != nullptr && m_countedLength != 0)
        m_gate->Remove(m_countedLength);
    // The last touch of the socket: closing it may go on from here.
    m_drain->Leave();
}

NTSTATUS CSendContext::SetUp(CWaitableQueue* gate, const void* data, ULONG length, ULONG timeout) {
    if (!gate->Add(length, timeout))
        return STATUS_INVALID_DEVICE_STATE;
    m_gate = gate;
    m_countedLength = length;
    // An empty send still gets a buffer, so that its MDL describes memory of its own.
    m_copy = RuxenAllocatePool(length != 0 ? length : 1);
    if (m_copy == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    if (length != 0)
        RtlCopyMemory(m_copy, data, length);
    m_mdl = AllocateLockedMdl(m_copy, length, IoReadAccess);
    if (m_mdl == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    return STATUS_SUCCESS;
}

CDatagramSendContext::CDatagramSendContext(CRequestDrain* drain, const TDI_ADDRESS_IP& destination)
    : CSendContext(drain), m_destination(destination) {
    m_information.RemoteAddressLength = sizeof(TA_IP_ADDRESS);
    m_information.RemoteAddress = static_cast<TA_ADDRESS_IP*>(m_destination);
}

RUXEN_END_NAMESPACE
