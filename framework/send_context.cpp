/*
 * Sets up, finishes and recycles the records of sends. SetUp takes the bytes' place in the gate,
 * copies the data into the record's own buffer, locks an MDL over that copy and readies a request.
 * Finish gives back the gate bytes and the lock, then hands the record to its cache. Take and Give
 * keep one record in a spare slot that needs no lock and the others in a list capped at
 * kKeptRecords. A record's buffer, MDL and request are reused from send to send and freed only
 * with the record.
 */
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

// A NULL MDL is accepted and ignored. Pages are unlocked before the MDL is freed, because freeing
// it does not unlock them.
void FreeLockedMdl(PMDL mdl) {
    if (mdl == nullptr)
        return;
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

CSendContext::CSendContext(CRequestDrain* drain, CSendContextCache* cache)
    : m_drain(drain), m_cache(cache) {}

CSendContext::~CSendContext() {
    if (m_request != nullptr)
        IoFreeIrp(m_request);
    if (m_mdl != nullptr)
        IoFreeMdl(m_mdl);
    if (m_copy != nullptr)
        RuxenFreePool(m_copy);
}

NTSTATUS CSendContext::SetUp(CWaitableQueue* gate, const void* data, ULONG length, ULONG timeout,
                             DEVICE_OBJECT* device) {
    // Enters the drain before any step can fail, so the Leave in Finish pairs with it even when
    // SetUp returns an error.
    m_drain->Enter();
    if (!gate->Add(length, timeout))
        return STATUS_INVALID_DEVICE_STATE;
    m_gate = gate;
    // Set only once the gate has accepted. A refused send then removes nothing in Finish, and
    // neither does an empty one (0 counted).
    m_countedLength = length;
    // An empty send still gets a buffer, so that its MDL describes memory of its own.
    if (!ReserveCopy(length != 0 ? length : 1))
        return STATUS_INSUFFICIENT_RESOURCES;
    if (length != 0)
        RtlCopyMemory(m_copy, data, length);
    if (m_mdl == nullptr) {
        // The first send allocates the MDL; later sends re-describe the current copy in the same
        // MDL.
        m_mdl = IoAllocateMdl(m_copy, length, FALSE, FALSE, nullptr);
        if (m_mdl == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
    } else {
        MmInitializeMdl(m_mdl, m_copy, length);
    }
    MmProbeAndLockPages(m_mdl, KernelMode, IoReadAccess);
    // Finish unlocks only when this is set, so a SetUp that failed before locking leaves nothing
    // to unlock.
    m_locked = true;
    if (!ReadyRequest(device))
        return STATUS_INSUFFICIENT_RESOURCES;
    return STATUS_SUCCESS;
}

// Only grows, so the capacity is the largest send so far: sends of 300 and then 100 bytes leave
// 300. The old buffer is freed only once the new one is in hand, so a failed allocation leaves the
// record as it was.
bool CSendContext::ReserveCopy(ULONG length) {
    if (length <= m_copyCapacity)
        return true;
    PVOID copy = RuxenAllocatePool(length);
    if (copy == nullptr)
        return false;
    if (m_copy != nullptr)
        RuxenFreePool(m_copy);
    m_copy = copy;
    m_copyCapacity = length;
    return true;
}

bool CSendContext::ReadyRequest(DEVICE_OBJECT* device) {
    // Reuses the request when it has enough stack locations for the device. IoReuseIrp resets it
    // only if it has already carried a send.
    if (m_request != nullptr && m_request->StackCount >= device->StackSize) {
        if (m_requestUsed)
            IoReuseIrp(m_request, STATUS_SUCCESS);
        m_requestUsed = true;
        return true;
    }
    // The first send, or a device stack that grew (a filter attached since).
    if (m_request != nullptr)
        IoFreeIrp(m_request);
    m_request = IoAllocateIrp(device->StackSize, FALSE);
    // A fresh request needs no reset but counts as used from now on.
    m_requestUsed = m_request != nullptr;
    return m_request != nullptr;
}

void CSendContext::Finish() {
    if (m_locked) {
        MmUnlockPages(m_mdl);
        m_locked = false;
    }
    if (m_countedLength != 0)
        m_gate->Remove(m_countedLength);
    m_countedLength = 0;
    // The drain is read before Give, which may delete the record or let another thread take it.
    // Leave comes last, since closing may go on once it runs.
    CRequestDrain* drain = m_drain;
    m_cache->Give(this);
    drain->Leave();
}

CDatagramSendContext::CDatagramSendContext(CRequestDrain* drain, CSendContextCache* cache)
    : CSendContext(drain, cache) {
    // Points the connection information at the record's own destination, so SetDestination only
    // has to overwrite m_destination.
    m_information.RemoteAddressLength = sizeof(TA_IP_ADDRESS);
    m_information.RemoteAddress = static_cast<TA_ADDRESS_IP*>(m_destination);
}

void CDatagramSendContext::SetDestination(const TDI_ADDRESS_IP& destination) {
    m_destination = destination;
}

CSendContextCache::~CSendContextCache() {
    Clear();
}

CSendContext* CSendContextCache::Take() {
    // The spare slot is tried first, without the lock.
    if (CSendContext* spare = m_spare.exchange(nullptr, std::memory_order_acquire))
        return spare;
    CSpinLockGuard lock(m_lock);
    CSendContext* context = m_head;
    if (context != nullptr) {
        m_head = context->m_nextCached;
        context->m_nextCached = nullptr;
        --m_count;
    }
    return context;
}

void CSendContextCache::Give(CSendContext* context) {
    // For example, a buffer grown to 20000 bytes exceeds kLargestKeptCopy (16384), so its record
    // is deleted.
    if (context->m_copyCapacity > kLargestKeptCopy) {
        delete context;
        return;
    }
    CSendContext* empty = nullptr;
    // Fills the spare slot only when it is empty; otherwise the record goes to the list.
    if (m_spare.compare_exchange_strong(empty, context, std::memory_order_release,
                                        std::memory_order_relaxed))
        return;
    {
        CSpinLockGuard lock(m_lock);
        if (m_count < kKeptRecords) {
            context->m_nextCached = m_head;
            m_head = context;
            ++m_count;
            return;
        }
    }
    // Reached when the list already holds kKeptRecords; the record is deleted outside the lock.
    delete context;
}

void CSendContextCache::Clear() {
    delete m_spare.exchange(nullptr, std::memory_order_acquire);
    CSendContext* list = nullptr;
    {
        CSpinLockGuard lock(m_lock);
        list = m_head;
        m_head = nullptr;
        m_count = 0;
    }
    // Deletes outside the lock, after the list has been detached.
    while (list != nullptr) {
        CSendContext* next = list->m_nextCached;
        delete list;
        list = next;
    }
}

RUXEN_END_NAMESPACE
