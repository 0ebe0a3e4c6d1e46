// Requests the I/O manager builds: IoBuildDeviceIoControlRequest, the FSD request builders
// and file requests of platform code. Buffers travel as the I/O method asks: buffered
// requests copy in and out through a system buffer, direct ones describe the caller's buffer
// with an MDL, METHOD_NEITHER hands the caller's pointers over. The I/O manager frees what it
// built when the completion reaches the top, after copying the results back, filling the
// caller's IO_STATUS_BLOCK and signalling its event.

#include "platform/kernel/address_shard.h"
#include "platform/kernel/gathered_work.h"
#include "platform/kernel/io_internal.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/rtl.h"
#include "platform/kernel/spare_nodes.h"

#include <algorithm>
#include <thread>

namespace vsp::io {

namespace {

enum class Transfer { Buffered, Direct, Neither };

IoManager& Io() {
    return Kernel::Get().Io();
}

Transfer TransferOfDevice(const DEVICE_OBJECT* device) {
    if ((device->Flags & DO_BUFFERED_IO) != 0)
        return Transfer::Buffered;
    if ((device->Flags & DO_DIRECT_IO) != 0)
        return Transfer::Direct;
    return Transfer::Neither;
}

bool AllocateSystemBuffer(IRP* irp, ULONG length, const void* input, ULONG inputLength) {
    if (length == 0)
        return true;
    // Every byte is written below, so the block needs no fresh-pool pattern first.
    auto* buffer = static_cast<UCHAR*>(
        Kernel::Get().GetPool().AllocateUnfilled(NonPagedPool, length, kBufferTag));
    if (buffer == nullptr)
        return false;
    // The input fills the head; only the rest is cleared, so that a write's bytes are not
    // written twice.
    ULONG copied = input != nullptr ? std::min(inputLength, length) : 0;
    if (copied != 0)
        RtlCopyMemory(buffer, input, copied);
    RtlZeroMemory(buffer + copied, length - copied);
    irp->AssociatedIrp.SystemBuffer = buffer;
    irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
    return true;
}

bool DescribeWithMdl(IRP* irp, void* buffer, ULONG length, LOCK_OPERATION operation) {
    if (buffer == nullptr || length == 0)
        return true;
    MDL* mdl = IoAllocateMdl(buffer, length, FALSE, FALSE, irp);
    if (mdl == nullptr)
        return false;
    MmProbeAndLockPages(mdl, KernelMode, operation);
    return true;
}

void ReleaseTransfer(IRP* irp) {
    if ((irp->Flags & IRP_DEALLOCATE_BUFFER) != 0 && irp->AssociatedIrp.SystemBuffer != nullptr) {
        ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kBufferTag);
        irp->AssociatedIrp.SystemBuffer = nullptr;
        irp->Flags &= ~(IRP_DEALLOCATE_BUFFER | IRP_BUFFERED_IO);
    }
    MDL* mdl = irp->MdlAddress;
    irp->MdlAddress = nullptr;
    while (mdl != nullptr) {
        MDL* next = mdl->Next;
        if ((mdl->MdlFlags & MDL_PAGES_LOCKED) != 0)
            MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        mdl = next;
    }
}

// Sets up a device control's buffers and stack parameters.
bool SetUpDeviceControl(IRP* irp, IoManager::RequestRecord& record, ULONG code, const void* input,
                        ULONG inputLength, void* output, ULONG outputLength) {
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    stack->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    stack->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    irp->UserBuffer = output;
    switch (METHOD_FROM_CTL_CODE(code)) {
    case METHOD_BUFFERED:
        if (!AllocateSystemBuffer(irp, std::max(inputLength, outputLength), input, inputLength))
            return false;
        if (outputLength != 0) {
            irp->Flags |= IRP_INPUT_OPERATION;
            record.copyBack = true;
            record.userOutput = output;
            record.outputLength = outputLength;
        }
        return true;
    case METHOD_IN_DIRECT:
    case METHOD_OUT_DIRECT:
        if (!AllocateSystemBuffer(irp, inputLength, input, inputLength))
            return false;
        return DescribeWithMdl(irp, output, outputLength,
                               METHOD_FROM_CTL_CODE(code) == METHOD_IN_DIRECT ? IoReadAccess
                                                                              : IoWriteAccess);
    default:
        stack->Parameters.DeviceIoControl.Type3InputBuffer = const_cast<void*>(input);
        return true;
    }
}

// Sets up a read's or write's buffers and stack parameters.
bool SetUpTransfer(IRP* irp, IoManager::RequestRecord& record, DEVICE_OBJECT* device, UCHAR major,
                   void* buffer, ULONG length, const LARGE_INTEGER* offset) {
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    if (major != IRP_MJ_READ && major != IRP_MJ_WRITE)
        return true;
    stack->Parameters.Read.Length = length;
    if (offset != nullptr)
        stack->Parameters.Read.ByteOffset = *offset;
    irp->UserBuffer = buffer;
    switch (TransferOfDevice(device)) {
    case Transfer::Buffered:
        if (!AllocateSystemBuffer(irp, length, major == IRP_MJ_WRITE ? buffer : nullptr,
                                  major == IRP_MJ_WRITE ? length : 0))
            return false;
        if (major == IRP_MJ_READ) {
            irp->Flags |= IRP_INPUT_OPERATION;
            record.copyBack = true;
            record.userOutput = buffer;
            record.outputLength = length;
        }
        return true;
    case Transfer::Direct:
        return DescribeWithMdl(irp, buffer, length,
                               major == IRP_MJ_READ ? IoWriteAccess : IoReadAccess);
    default:
        return true;
    }
}

using RequestMap = decltype(IoManager::RequestShard::requests);

// Records of finished requests with their nodes, for the requests the thread builds next.
[[gnu::tls_model("initial-exec")]] thread_local SpareNodes<RequestMap> t_spareRecords;

// Lets go of a record taken out of its table: cleared first, so that what the request's
// callback holds goes with the request.
void KeepSpare(RequestMap::node_type node) {
    *node.mapped() = IoManager::RequestRecord{};
    t_spareRecords.Keep(std::move(node));
}

// Registers the record of a built IRP, or frees the IRP when the buffers could not be had.
IRP* Register(IRP* irp, IoManager::RequestRecord&& record, bool buffersReady) {
    if (!buffersReady) {
        ReleaseTransfer(irp);
        IoFreeIrp(irp);
        return nullptr;
    }
    record.thread = std::this_thread::get_id();
    irp->Tail.Overlay.Thread = KeGetCurrentThread();
    RequestMap::node_type node = t_spareRecords.Take();
    if (node) {
        node.key() = irp;
        *node.mapped() = std::move(record);
    }
    IoManager::RequestShard& shard = Io().RequestShardOf(irp);
    std::lock_guard guard(shard.lock);
    if (node)
        shard.requests.insert(std::move(node));
    else
        shard.requests.emplace(irp, std::make_unique<IoManager::RequestRecord>(std::move(record)));
    return irp;
}

void FreeBuiltIrp(IRP* irp) {
    irp->Type = 0;
    ExFreePoolWithTag(irp, kIrpTag);
}

// The start of every request a kernel-mode caller builds: an IRP with room for the device's
// stack, its major function and the caller's status block; NULL without a device or memory.
IRP* StartBuiltRequest(DEVICE_OBJECT* device, UCHAR major, IO_STATUS_BLOCK* statusBlock) {
    if (device == nullptr)
        return nullptr;
    IRP* irp = IoAllocateIrp(device->StackSize, FALSE);
    if (irp == nullptr)
        return nullptr;
    IoGetNextIrpStackLocation(irp)->MajorFunction = major;
    irp->UserIosb = statusBlock;
    irp->RequestorMode = KernelMode;
    return irp;
}

IRP* BuildFsdRequest(ULONG major, DEVICE_OBJECT* device, PVOID buffer, ULONG length,
                     LARGE_INTEGER* offset, IO_STATUS_BLOCK* statusBlock) {
    IRP* irp = StartBuiltRequest(device, static_cast<UCHAR>(major), statusBlock);
    if (irp == nullptr)
        return nullptr;
    IoManager::RequestRecord record;
    bool ready =
        SetUpTransfer(irp, record, device, static_cast<UCHAR>(major), buffer, length, offset);
    return Register(irp, std::move(record), ready);
}

// Drops one reference to a record; the last one frees the IRP.
void Release(IRP* irp) {
    RequestMap::node_type node;
    {
        IoManager::RequestShard& shard = Io().RequestShardOf(irp);
        std::lock_guard guard(shard.lock);
        auto found = shard.requests.find(irp);
        if (found == shard.requests.end() || --found->second->references > 0)
            return;
        node = shard.requests.extract(found);
    }
    FreeBuiltIrp(irp);
    KeepSpare(std::move(node));
}

} // namespace

bool CompleteBuiltRequest(IRP* irp) {
    IoManager::RequestRecord* record;
    // The record when no canceller holds it: completed, no canceller takes it up any more
    // (they pass completed records by), so it leaves the table here, under the one lock.
    RequestMap::node_type owned;
    {
        IoManager::RequestShard& shard = Io().RequestShardOf(irp);
        std::lock_guard guard(shard.lock);
        auto found = shard.requests.find(irp);
        if (found == shard.requests.end())
            return false;
        record = found->second.get();
        record->completed = true;
        if (record->references == 1)
            owned = shard.requests.extract(found);
    }
    // An application's request that its own thread completes is done with what it sent: that
    // leaves now, before the request is taken apart and its caller told, rather than when the
    // thread gets back to the application. Not under a lock (above PASSIVE_LEVEL), where the
    // sends would hold everyone who waits for it.
    if (record->file != nullptr && KeGetCurrentIrql() == PASSIVE_LEVEL &&
        record->thread == std::this_thread::get_id())
        FlushGatheredWork();
    Io().CallBuiltRequestHook(irp);
    IO_STATUS_BLOCK result = irp->IoStatus;
    if (record->copyBack && !NT_ERROR(result.Status) &&
        irp->AssociatedIrp.SystemBuffer != nullptr && record->userOutput != nullptr) {
        // A driver that reports more than the caller's buffer holds gets no more than fits.
        ULONG_PTR count = std::min<ULONG_PTR>(result.Information, record->outputLength);
        RtlCopyMemory(record->userOutput, irp->AssociatedIrp.SystemBuffer, count);
    }
    ReleaseTransfer(irp);
    // The request lets go of its file before the requester hears of the completion: one that
    // closes its handle as soon as it is told must find the file closed with it (its close
    // request sent on its own thread, an exclusive device free to be opened again), not left
    // to a close deferred from whichever thread completed the request.
    if (FILE_OBJECT* file = record->file)
        ObDereferenceObject(file);
    if (irp->UserIosb != nullptr)
        *irp->UserIosb = result;
    if (irp->UserEvent != nullptr)
        KeSetEvent(irp->UserEvent, IO_NO_INCREMENT, FALSE);
    if (record->onComplete)
        record->onComplete(result);
    if (!owned) {
        Release(irp);
        return true;
    }
    FreeBuiltIrp(irp);
    KeepSpare(std::move(owned));
    return true;
}

void ForgetBuiltRequest(IRP* irp) {
    IoManager::RequestShard& shard = Io().RequestShardOf(irp);
    std::lock_guard guard(shard.lock);
    shard.requests.erase(irp);
}

} // namespace vsp::io

using namespace vsp;
using namespace vsp::io;

IRP* IoBuildDeviceIoControlRequest(ULONG ioControlCode, DEVICE_OBJECT* device, PVOID inputBuffer,
                                   ULONG inputLength, PVOID outputBuffer, ULONG outputLength,
                                   BOOLEAN internal, KEVENT* event, IO_STATUS_BLOCK* statusBlock) {
    IRP* irp = StartBuiltRequest(
        device, internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL, statusBlock);
    if (irp == nullptr)
        return nullptr;
    irp->UserEvent = event;
    IoManager::RequestRecord record;
    bool ready = SetUpDeviceControl(irp, record, ioControlCode, inputBuffer, inputLength,
                                    outputBuffer, outputLength);
    return Register(irp, std::move(record), ready);
}

IRP* IoBuildSynchronousFsdRequest(ULONG majorFunction, DEVICE_OBJECT* device, PVOID buffer,
                                  ULONG length, LARGE_INTEGER* startingOffset, KEVENT* event,
                                  IO_STATUS_BLOCK* statusBlock) {
    IRP* irp = BuildFsdRequest(majorFunction, device, buffer, length, startingOffset, statusBlock);
    if (irp != nullptr)
        irp->UserEvent = event;
    return irp;
}

IRP* IoBuildAsynchronousFsdRequest(ULONG majorFunction, DEVICE_OBJECT* device, PVOID buffer,
                                   ULONG length, LARGE_INTEGER* startingOffset,
                                   IO_STATUS_BLOCK* statusBlock) {
    return BuildFsdRequest(majorFunction, device, buffer, length, startingOffset, statusBlock);
}

namespace vsp {

IoManager::RequestShard& IoManager::RequestShardOf(const IRP* irp) {
    return m_requestShards[AddressShard<kRequestShards>(irp)];
}

void IoManager::SetBuiltRequestHook(BuiltRequestHook hook) {
    std::lock_guard guard(m_builtRequestHookLock);
    m_builtRequestHook = hook ? std::make_shared<const BuiltRequestHook>(std::move(hook)) : nullptr;
    m_hasBuiltRequestHook.store(m_builtRequestHook != nullptr, std::memory_order_release);
}

void IoManager::CallBuiltRequestHook(IRP* irp) {
    if (!m_hasBuiltRequestHook.load(std::memory_order_acquire))
        return;
    std::shared_ptr<const BuiltRequestHook> hook;
    {
        std::lock_guard guard(m_builtRequestHookLock);
        hook = m_builtRequestHook;
    }
    if (hook)
        (*hook)(irp);
}

NTSTATUS IoManager::SendFileRequest(FILE_OBJECT* file, FileRequest request, bool* sent) {
    *sent = false;
    DEVICE_OBJECT* device = IoGetRelatedDeviceObject(file);
    if (device == nullptr)
        return STATUS_INVALID_PARAMETER;
    IRP* irp = IoAllocateIrp(device->StackSize, FALSE);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = request.majorFunction;
    stack->FileObject = file;
    irp->Tail.Overlay.OriginalFileObject = file;
    irp->RequestorMode = UserMode;
    RequestRecord record;
    bool ready;
    if (request.majorFunction == IRP_MJ_DEVICE_CONTROL ||
        request.majorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL) {
        ready = SetUpDeviceControl(irp, record, request.ioControlCode, request.inputBuffer,
                                   request.inputLength, request.outputBuffer, request.outputLength);
    } else {
        bool write = request.majorFunction == IRP_MJ_WRITE;
        ready =
            SetUpTransfer(irp, record, device, request.majorFunction,
                          write ? const_cast<void*>(request.inputBuffer) : request.outputBuffer,
                          write ? request.inputLength : request.outputLength, &request.byteOffset);
    }
    record.onComplete = std::move(request.onComplete);
    record.file = file;
    if (Register(irp, std::move(record), ready) == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    ObReferenceObject(file);
    *sent = true;
    return IoCallDriver(device, irp);
}

void IoManager::CancelFileRequests(FILE_OBJECT* file, CancelScope scope) {
    std::vector<IRP*> targets;
    std::thread::id caller = std::this_thread::get_id();
    for (RequestShard& shard : m_requestShards) {
        std::lock_guard guard(shard.lock);
        for (auto& [irp, record] : shard.requests) {
            if (record->file != file || record->completed)
                continue;
            if (scope == CancelScope::CallingThread && record->thread != caller)
                continue;
            record->references++;
            targets.push_back(irp);
        }
    }
    for (IRP* irp : targets) {
        IoCancelIrp(irp);
        Release(irp);
    }
}

bool IoManager::CancelRequest(IRP* irp, std::unique_lock<std::mutex> known) {
    {
        RequestShard& shard = RequestShardOf(irp);
        std::lock_guard guard(shard.lock);
        auto found = shard.requests.find(irp);
        if (found == shard.requests.end() || found->second->completed)
            return false;
        found->second->references++;
    }
    known.unlock();
    IoCancelIrp(irp);
    Release(irp);
    return true;
}

} // namespace vsp
