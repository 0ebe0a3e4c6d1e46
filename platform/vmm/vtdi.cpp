// VTDI over the machine's transport: every dispatch-table entry becomes the matching internal
// request to \Device\Udp or \Device\Tcp, and the transport's indications reach the 9x client's
// handlers through thunks installed with VTDI's own address record as their context.

#include "platform/vmm/vtdi.h"

#include "platform/base/time_units.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/ntddk.h"
#include "platform/kernel/zw_file.h"
#include "platform/vmm/vmm.h"

#include <array>
#include <atomic>
#include <cstring>

namespace {

constexpr ACCESS_MASK kOpenAccess = GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE;
// One slot per event type, numbered 0 through TDI_EVENT_RECEIVE_EXPEDITED. The arrays below are
// indexed directly by type, and SetEvent rejects any type outside this range.
constexpr LONG kHandlerTypes = TDI_EVENT_RECEIVE_EXPEDITED + 1;

// OpenTdiFile sets all three fields together, and CloseTdiFile resets them. A null handle means
// the file is not open.
struct TdiFile {
    HANDLE handle = nullptr;
    FILE_OBJECT* file = nullptr;
    DEVICE_OBJECT* device = nullptr;
};

struct VtdiAddress;

// The record's address does two jobs: it is the client's connection handle, and it is the
// transport's connection context, which the indication thunks map back through ConnectionOf.
struct VtdiConnection {
    TdiFile file;
    void* clientContext = nullptr;  // the client's connection context, given to its handlers
    VtdiAddress* address = nullptr; // while associated; guarded by the address's lock
    // The receive's IRP while it is with the transport: set before it is sent, cleared by its
    // completion before the IRP is freed, so that a cancel never reaches another request.
    std::mutex receiveLock;
    IRP* receiving = nullptr; // guarded by receiveLock
};

// A copy of what the client gave SetEvent for one event type. Indications read it through SlotOf,
// so the handler is called without the address lock held.
struct HandlerSlot {
    void* handler = nullptr;
    void* context = nullptr;
};

// The record's address is the client's address handle and also the event context of every thunk
// installed for it. It lives until CloseAddress has removed those thunks.
struct VtdiAddress {
    ULONG protocol = 0;
    TdiFile file;
    std::mutex lock; // guards the slots, the installed thunks and the connections
    std::array<HandlerSlot, kHandlerTypes> slots{};
    // Tracks whether the transport currently holds the thunk, separately from the slot. This lets
    // a handler be replaced without another request to the transport.
    std::array<bool, kHandlerTypes> thunkInstalled{};
    // The connections associated with this address. ConnectThunk searches them to turn the
    // client's chosen connection context back into a record.
    std::vector<VtdiConnection*> connections;
};

// Maps NT status codes to the 9x TDI statuses. Both an aborted and a cancelled request become
// TDI_CONNECTION_ABORTED, and any status not listed becomes TDI_INVALID_STATE.
TDI_STATUS TdiStatusOf(NTSTATUS status) {
    switch (status) {
    case STATUS_SUCCESS:
        return TDI_SUCCESS;
    case STATUS_PENDING:
        return TDI_PENDING;
    case STATUS_CONNECTION_REFUSED:
        return TDI_CONN_REFUSED;
    case STATUS_IO_TIMEOUT:
        return TDI_TIMED_OUT;
    case STATUS_DATA_NOT_ACCEPTED:
        return TDI_NOT_ACCEPTED;
    case STATUS_INSUFFICIENT_RESOURCES:
        return TDI_NO_RESOURCES;
    case STATUS_ADDRESS_ALREADY_EXISTS:
        return TDI_ADDR_IN_USE;
    case STATUS_INVALID_ADDRESS:
        return TDI_ADDR_INVALID;
    case STATUS_HOST_UNREACHABLE:
        return TDI_DEST_HOST_UNREACH;
    case STATUS_NETWORK_UNREACHABLE:
        return TDI_DEST_NET_UNREACH;
    case STATUS_CONNECTION_RESET:
        return TDI_CONNECTION_RESET;
    case STATUS_CONNECTION_ABORTED:
    case STATUS_CANCELLED:
        return TDI_CONNECTION_ABORTED;
    case STATUS_GRACEFUL_DISCONNECT:
        return TDI_GRACEFUL_DISC;
    case STATUS_INVALID_CONNECTION:
        return TDI_INVALID_CONNECTION;
    case STATUS_INVALID_PARAMETER:
        return TDI_INVALID_PARAMETER;
    default:
        return TDI_INVALID_STATE;
    }
}

// Only success and a refused connection pass through unchanged. Every other result from a client
// handler, TDI_PENDING included, is reported to the transport as data not accepted.
NTSTATUS NtStatusOfHandlerResult(TDI_STATUS status) {
    switch (status) {
    case TDI_SUCCESS:
        return STATUS_SUCCESS;
    case TDI_CONN_REFUSED:
        return STATUS_CONNECTION_REFUSED;
    default:
        return STATUS_DATA_NOT_ACCEPTED;
    }
}

vsp::vmm::Vtdi& Objects() {
    return vsp::vmm::Vmm::Get().Tdi();
}

// Opens a device with one extended attribute. The block holds the header, the name, a zero byte,
// then the value. For example, a 10-character name and an 8-byte value need nameOffset + 10 + 1 +
// 8 bytes. On failure, `out` is left all null.
NTSTATUS OpenTdiFile(const char16_t* deviceName, const char* attributeName, const void* value,
                     USHORT valueLength, TdiFile& out) {
    const ULONG nameLength = static_cast<ULONG>(std::strlen(attributeName));
    const ULONG nameOffset = offsetof(FILE_FULL_EA_INFORMATION, EaName);
    // The vector is zero-filled, which supplies both the terminating zero after the name and a
    // zero NextEntryOffset, marking this as the only entry.
    std::vector<UCHAR> block(nameOffset + nameLength + 1 + valueLength);
    auto* attribute = reinterpret_cast<FILE_FULL_EA_INFORMATION*>(block.data());
    attribute->EaNameLength = static_cast<UCHAR>(nameLength);
    attribute->EaValueLength = valueLength;
    std::memcpy(block.data() + nameOffset, attributeName, nameLength);
    std::memcpy(block.data() + nameOffset + nameLength + 1, value, valueLength);

    UNICODE_STRING name;
    RtlInitUnicodeString(&name, deviceName);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK statusBlock{};
    NTSTATUS status = ZwCreateFile(&out.handle, kOpenAccess, &attributes, &statusBlock, nullptr,
                                   FILE_ATTRIBUTE_NORMAL, 0, FILE_OPEN_IF, 0, block.data(),
                                   static_cast<ULONG>(block.size()));
    if (!NT_SUCCESS(status)) {
        out.handle = nullptr;
        return status;
    }
    // The reference keeps the file object usable as the target of every IRP built for it.
    // CloseTdiFile releases it.
    status = ObReferenceObjectByHandle(out.handle, kOpenAccess, nullptr, KernelMode,
                                       reinterpret_cast<PVOID*>(&out.file), nullptr);
    if (!NT_SUCCESS(status)) {
        ZwClose(out.handle);
        out = {};
        return status;
    }
    // All IRPs for this file are sent to the device returned here.
    out.device = IoGetRelatedDeviceObject(out.file);
    return STATUS_SUCCESS;
}

// Does nothing for a file that is not open. It also resets the fields, so closing the same file
// twice is harmless.
void CloseTdiFile(TdiFile& file) {
    if (file.handle == nullptr)
        return;
    // Closing the handle completes what is outstanding on the object.
    ObDereferenceObject(file.file);
    ZwClose(file.handle);
    file = {};
}

// Sends a request and waits for it (the client's thread may block: PASSIVE_LEVEL).
template <typename Build> NTSTATUS CallSynchronous(const TdiFile& file, Build build) {
    // Builds, sends and waits for one request. If no IRP can be built, the result is
    // STATUS_INSUFFICIENT_RESOURCES and `build` is never called. The wait happens only on
    // STATUS_PENDING, and then the status block holds the final status; any other return is
    // already final.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK statusBlock{};
    IRP* irp = TdiBuildInternalDeviceControlIrp(0, file.device, file.file, &done, &statusBlock);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    build(irp);
    NTSTATUS status = IoCallDriver(file.device, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = statusBlock.Status;
    }
    return status;
}

// One request with a completion: its state, the buffers the transport uses until it ends, and
// the client's completion. `state` decides who reports the end: the caller, when the request
// ended before it returned, or the completion routine, once the caller has returned pending.
struct PendingRequest {
    // Exactly one side frees the request. If Issue moves the state from Calling to ReturnedPending
    // first, RequestEnded later finds ReturnedPending, notifies and deletes. If the completion
    // runs first, it sets Ended, Issue's exchange fails, and Issue deletes after reading the
    // status and byte count.
    enum State { Calling = 0, ReturnedPending = 1, Ended = 2 };
    std::atomic<int> state = Calling;
    TdiRequestCompletion notify = nullptr;
    void* notifyContext = nullptr;
    MDL* mdl = nullptr;
    // These three fields live in the request because the IRP points at them until it completes.
    TDI_CONNECTION_INFORMATION information{};
    TA_IP_ADDRESS remote{};
    LARGE_INTEGER timeout{};
    TDI_STATUS status = TDI_SUCCESS;
    ULONG bytes = 0;
    VtdiConnection* receiveOf = nullptr; // a receive: the connection whose `receiving` it is
};

// A receive's pointer is cleared before anything else, while the IRP still exists. The completion
// routine returns the IRP's own status, never STATUS_MORE_PROCESSING_REQUIRED, so the I/O manager
// goes on to free the IRP.
NTSTATUS RequestEnded(DEVICE_OBJECT*, IRP* irp, PVOID context) {
    auto* request = static_cast<PendingRequest*>(context);
    if (VtdiConnection* connection = request->receiveOf) {
        std::lock_guard guard(connection->receiveLock);
        connection->receiving = nullptr;
    }
    NTSTATUS status = irp->IoStatus.Status;
    request->status = TdiStatusOf(status);
    request->bytes = static_cast<ULONG>(irp->IoStatus.Information);
    // The MDL is the request's; the I/O manager frees only the IRP.
    irp->MdlAddress = nullptr;
    if (request->mdl != nullptr)
        IoFreeMdl(request->mdl);
    request->mdl = nullptr;
    // The client is notified only when Issue has already returned TDI_PENDING. A request that
    // ended during the call reports its result through Issue's return value instead.
    if (request->state.exchange(PendingRequest::Ended) == PendingRequest::ReturnedPending) {
        if (request->notify != nullptr) {
            vsp::IrqlScope passive(PASSIVE_LEVEL);
            // Counts this callback as in progress, so WaitForCalls does not return while the
            // client's completion runs.
            vsp::vmm::Vtdi::CallScope call(Objects());
            request->notify(request->notifyContext, request->status, request->bytes);
        }
        delete request;
    }
    return status;
}

// Sends `irp` (built with RequestEnded and `request`); TDI_PENDING, or the final status with
// the byte count in `bytes` when the request ended at once.
TDI_STATUS Issue(const TdiFile& file, IRP* irp, PendingRequest* request, ULONG* bytes) {
    // IoCallDriver's return value is not used; the outcome is read from `state`. Reading the
    // request after the call is valid because RequestEnded deletes it only once Issue has set
    // ReturnedPending.
    IoCallDriver(file.device, irp);
    int expected = PendingRequest::Calling;
    if (request->state.compare_exchange_strong(expected, PendingRequest::ReturnedPending))
        return TDI_PENDING;
    // The completion has already run and stored the final status and byte count, so Issue reports
    // them and frees the request itself.
    TDI_STATUS status = request->status;
    if (bytes != nullptr)
        *bytes = request->bytes;
    delete request;
    return status;
}

// A request and its IRP for `file`; null when memory is short.
PendingRequest* NewRequest(const TDI_REQUEST* client, const TdiFile& file, IRP** irp) {
    *irp = TdiBuildInternalDeviceControlIrp(0, file.device, file.file, nullptr, nullptr);
    // The IRP is built without an event or status block, because the TdiBuild* call attaches
    // RequestEnded, which does the reporting. If the IRP cannot be built, no request is allocated.
    if (*irp == nullptr)
        return nullptr;
    auto* request = new PendingRequest;
    request->notify = client->RequestNotifyObject;
    request->notifyContext = client->RequestContext;
    return request;
}

// An IRP that was built but never sent: completing it frees it.
void Discard(IRP* irp) {
    // Used before a TdiBuild* call has attached RequestEnded, so completing the IRP runs no
    // completion routine. The caller still has to delete its PendingRequest.
    irp->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Describes the client's buffer and locks it for the transport. Receives and queries pass
// IoWriteAccess, because the transport writes into the buffer; sends pass IoReadAccess. Returns
// null when no MDL can be allocated. RequestEnded frees it.
MDL* MdlOf(const NDIS_BUFFER* buffer, LOCK_OPERATION access) {
    MDL* mdl = IoAllocateMdl(buffer->VirtualAddress, buffer->Length, FALSE, FALSE, nullptr);
    if (mdl != nullptr)
        MmProbeAndLockPages(mdl, KernelMode, access);
    return mdl;
}

// The first IP address of a transport address the client gave.
bool ReadAddress(const void* address, TA_IP_ADDRESS& out) {
    // Accepts only an address whose first entry is IP and at least TDI_ADDRESS_LENGTH_IP long,
    // then copies one whole TA_IP_ADDRESS. Any further entries are dropped. A null address returns
    // false.
    const auto* given = static_cast<const TA_IP_ADDRESS*>(address);
    if (given == nullptr || given->TAAddressCount < 1 ||
        given->Address[0].AddressType != TDI_ADDRESS_TYPE_IP ||
        given->Address[0].AddressLength < TDI_ADDRESS_LENGTH_IP)
        return false;
    out = *given;
    return true;
}

// Returns a copy taken under the lock. The caller then runs the handler unlocked, while SetEvent
// may change the slot at the same time.
HandlerSlot SlotOf(VtdiAddress* address, LONG type) {
    std::lock_guard guard(address->lock);
    return address->slots[static_cast<std::size_t>(type)];
}

VtdiConnection* ConnectionOf(CONNECTION_CONTEXT context) {
    return static_cast<VtdiConnection*>(context);
}

// Indication thunks (the transport's network thread).

NTSTATUS AcceptEnded(DEVICE_OBJECT*, IRP* irp, PVOID context) {
    // Completion of the accept IRP that ConnectThunk built. It reports the result to the client at
    // PASSIVE_LEVEL inside a call scope, then frees the copy of the accept request that
    // ConnectThunk made.
    auto* accept = static_cast<TDI_ACCEPT_REQUEST*>(context);
    NTSTATUS status = irp->IoStatus.Status;
    vsp::IrqlScope passive(PASSIVE_LEVEL);
    {
        vsp::vmm::Vtdi::CallScope call(Objects());
        accept->RequestNotifyObject(accept->RequestContext, TdiStatusOf(status), 0);
    }
    delete accept;
    return status;
}

// Calls the client's connect handler. Only TDI_MORE_PROCESSING accepts the connection. The client
// names one of its connection contexts, which must belong to a connection associated with this
// address. An accept IRP is then built on that connection and handed back, with
// STATUS_MORE_PROCESSING_REQUIRED telling the transport to complete the connection through it.
NTSTATUS ConnectThunk(PVOID eventContext, LONG remoteAddressLength, PVOID remoteAddress,
                      LONG userDataLength, PVOID userData, LONG optionsLength, PVOID options,
                      CONNECTION_CONTEXT* connectionContext, IRP** acceptIrp) {
    auto* address = static_cast<VtdiAddress*>(eventContext);
    HandlerSlot slot = SlotOf(address, TDI_EVENT_CONNECT);
    if (slot.handler == nullptr)
        return STATUS_CONNECTION_REFUSED;
    void* clientConnection = nullptr;
    TDI_ACCEPT_REQUEST* accept = nullptr;
    TDI_STATUS result;
    {
        vsp::IrqlScope passive(PASSIVE_LEVEL);
        result = reinterpret_cast<VtdiConnectHandler>(slot.handler)(
            slot.context, static_cast<ULONG>(remoteAddressLength), remoteAddress,
            static_cast<ULONG>(userDataLength), userData, static_cast<ULONG>(optionsLength),
            options, &clientConnection, &accept);
    }
    if (result != TDI_MORE_PROCESSING)
        return STATUS_CONNECTION_REFUSED;
    VtdiConnection* connection = nullptr;
    {
        std::lock_guard guard(address->lock);
        // The loop does not stop at the first match, so if two connections share a client context,
        // the last one in the list is used.
        for (VtdiConnection* candidate : address->connections)
            if (candidate->clientContext == clientConnection)
                connection = candidate;
    }
    IRP* irp = nullptr;
    if (connection != nullptr && accept != nullptr)
        irp = TdiBuildInternalDeviceControlIrp(TDI_ACCEPT, connection->file.device,
                                               connection->file.file, nullptr, nullptr);
    if (irp == nullptr) {
        // The client counts on its acceptance's completion: it ends as not accepted.
        if (accept != nullptr) {
            vsp::IrqlScope passive(PASSIVE_LEVEL);
            vsp::vmm::Vtdi::CallScope call(Objects());
            accept->RequestNotifyObject(accept->RequestContext, TDI_INVALID_CONNECTION, 0);
        }
        return STATUS_CONNECTION_REFUSED;
    }
    // A copy owned by VTDI, freed by AcceptEnded, so the client's structure does not have to
    // outlive this call.
    auto* ownAccept = new TDI_ACCEPT_REQUEST(*accept);
    TdiBuildAccept(irp, connection->file.device, connection->file.file, AcceptEnded, ownAccept,
                   nullptr, nullptr);
    // Advances the stack location, as the transport expects of an accept IRP returned from a
    // connect indication.
    IoSetNextIrpStackLocation(irp);
    *acceptIrp = irp;
    *connectionContext = connection;
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// With no handler installed, the disconnect is acknowledged with success. Otherwise the
// transport's connection context is translated back into the client's own context before the
// handler runs.
NTSTATUS DisconnectThunk(PVOID eventContext, CONNECTION_CONTEXT connectionContext, LONG dataLength,
                         PVOID data, LONG informationLength, PVOID information, ULONG flags) {
    HandlerSlot slot = SlotOf(static_cast<VtdiAddress*>(eventContext), TDI_EVENT_DISCONNECT);
    if (slot.handler == nullptr)
        return STATUS_SUCCESS;
    vsp::IrqlScope passive(PASSIVE_LEVEL);
    // An abortive disconnect's information, why the connection ended, in the 9x statuses
    // (TDI_CONNECTION_RESET, TDI_TIMED_OUT, TDI_DEST_HOST_UNREACH, TDI_DEST_NET_UNREACH).
    TDI_STATUS why = TDI_SUCCESS;
    // Only information exactly the size of an NTSTATUS is translated. For example,
    // STATUS_CONNECTION_RESET becomes TDI_CONNECTION_RESET, held in a local that outlives the
    // handler call. Information of any other size passes through unchanged.
    if (information != nullptr && informationLength == static_cast<LONG>(sizeof(NTSTATUS))) {
        why = TdiStatusOf(*static_cast<const NTSTATUS*>(information));
        information = &why;
        informationLength = static_cast<LONG>(sizeof why);
    }
    TDI_STATUS result = reinterpret_cast<VtdiDisconnectHandler>(slot.handler)(
        slot.context, ConnectionOf(connectionContext)->clientContext,
        static_cast<ULONG>(dataLength), data, static_cast<ULONG>(informationLength), information,
        flags);
    return NtStatusOfHandlerResult(result);
}

// Shared by normal and expedited receives, which use the same handler type. No IRP is ever handed
// back to the transport: `taken` starts at 0, and only the client's handler changes it. With no
// handler installed, the data is not accepted.
NTSTATUS ReceiveLike(LONG type, PVOID eventContext, CONNECTION_CONTEXT connectionContext,
                     ULONG flags, ULONG indicated, ULONG available, ULONG* taken, PVOID data,
                     IRP** irp) {
    *irp = nullptr;
    *taken = 0;
    HandlerSlot slot = SlotOf(static_cast<VtdiAddress*>(eventContext), type);
    if (slot.handler == nullptr)
        return STATUS_DATA_NOT_ACCEPTED;
    vsp::IrqlScope passive(PASSIVE_LEVEL);
    TDI_STATUS result = reinterpret_cast<VtdiReceiveHandler>(slot.handler)(
        slot.context, ConnectionOf(connectionContext)->clientContext, flags, indicated, available,
        taken, data);
    return NtStatusOfHandlerResult(result);
}

NTSTATUS ReceiveThunk(PVOID eventContext, CONNECTION_CONTEXT connectionContext, ULONG flags,
                      ULONG indicated, ULONG available, ULONG* taken, PVOID data, IRP** irp) {
    return ReceiveLike(TDI_EVENT_RECEIVE, eventContext, connectionContext, flags, indicated,
                       available, taken, data, irp);
}

NTSTATUS ReceiveExpeditedThunk(PVOID eventContext, CONNECTION_CONTEXT connectionContext,
                               ULONG flags, ULONG indicated, ULONG available, ULONG* taken,
                               PVOID data, IRP** irp) {
    return ReceiveLike(TDI_EVENT_RECEIVE_EXPEDITED, eventContext, connectionContext, flags,
                       indicated, available, taken, data, irp);
}

// Works like ReceiveLike, but without a connection: the source address and options go straight to
// the client.
NTSTATUS ReceiveDatagramThunk(PVOID eventContext, LONG sourceAddressLength, PVOID sourceAddress,
                              LONG optionsLength, PVOID options, ULONG flags, ULONG indicated,
                              ULONG available, ULONG* taken, PVOID data, IRP** irp) {
    *irp = nullptr;
    *taken = 0;
    HandlerSlot slot = SlotOf(static_cast<VtdiAddress*>(eventContext), TDI_EVENT_RECEIVE_DATAGRAM);
    if (slot.handler == nullptr)
        return STATUS_DATA_NOT_ACCEPTED;
    vsp::IrqlScope passive(PASSIVE_LEVEL);
    TDI_STATUS result = reinterpret_cast<VtdiReceiveDatagramHandler>(slot.handler)(
        slot.context, static_cast<ULONG>(sourceAddressLength), sourceAddress,
        static_cast<ULONG>(optionsLength), options, flags, indicated, available, taken, data);
    return NtStatusOfHandlerResult(result);
}

// Returns null for any type that has no thunk. SetEvent relies on this to reject event types VTDI
// does not offer.
PVOID ThunkOf(LONG type) {
    switch (type) {
    case TDI_EVENT_CONNECT:
        return reinterpret_cast<PVOID>(&ConnectThunk);
    case TDI_EVENT_DISCONNECT:
        return reinterpret_cast<PVOID>(&DisconnectThunk);
    case TDI_EVENT_RECEIVE:
        return reinterpret_cast<PVOID>(&ReceiveThunk);
    case TDI_EVENT_RECEIVE_DATAGRAM:
        return reinterpret_cast<PVOID>(&ReceiveDatagramThunk);
    case TDI_EVENT_RECEIVE_EXPEDITED:
        return reinterpret_cast<PVOID>(&ReceiveExpeditedThunk);
    default:
        return nullptr;
    }
}

// Installs or removes one thunk and waits for the transport. When installing, the address record
// is the context; when removing, both the handler and the context are null.
NTSTATUS SetThunk(VtdiAddress* address, LONG type, bool install) {
    return CallSynchronous(address->file, [&](IRP* irp) {
        TdiBuildSetEventHandler(irp, address->file.device, address->file.file, nullptr, nullptr,
                                type, install ? ThunkOf(type) : nullptr,
                                install ? address : nullptr);
    });
}

// The dispatch-table entries.

TDI_STATUS OpenAddress(TDI_REQUEST* request, TRANSPORT_ADDRESS* address, ULONG protocol, void*) {
    // The address is checked before the protocol, so a bad address wins over a bad protocol. The
    // record becomes visible to the client and to Stop's count only after the transport file has
    // opened. TCP opens \Device\Tcp, and UDP opens \Device\Udp.
    TA_IP_ADDRESS local{};
    if (request == nullptr || !ReadAddress(address, local))
        return TDI_BAD_ADDR;
    if (protocol != TDI_PROTOCOL_TCP && protocol != TDI_PROTOCOL_UDP)
        return TDI_INVALID_PARAMETER;
    auto* record = new VtdiAddress;
    record->protocol = protocol;
    NTSTATUS status =
        OpenTdiFile(protocol == TDI_PROTOCOL_TCP ? u"\\Device\\Tcp" : u"\\Device\\Udp",
                    TdiTransportAddress, &local, sizeof(local), record->file);
    if (!NT_SUCCESS(status)) {
        delete record;
        return TdiStatusOf(status);
    }
    Objects().Opened(record);
    request->Handle.AddressHandle = record;
    return TDI_SUCCESS;
}

TDI_STATUS CloseAddress(TDI_REQUEST* request) {
    auto* address =
        request != nullptr ? static_cast<VtdiAddress*>(request->Handle.AddressHandle) : nullptr;
    if (address == nullptr)
        return TDI_INVALID_PARAMETER;
    // Removing the thunks waits for indications that run, so none touches the record after.
    for (LONG type = 0; type < kHandlerTypes; ++type) {
        // Each flag is taken and cleared under the lock. The removal request itself is made
        // outside the lock, because CallSynchronous blocks.
        bool installed = false;
        {
            std::lock_guard guard(address->lock);
            installed = address->thunkInstalled[static_cast<std::size_t>(type)];
            address->thunkInstalled[static_cast<std::size_t>(type)] = false;
        }
        if (installed)
            SetThunk(address, type, false);
    }
    CloseTdiFile(address->file);
    {
        std::lock_guard guard(address->lock);
        // Clears the back-pointers, so a later CloseConnection or DisAssociateAddress finds its
        // connection unlinked and never touches this freed record.
        for (VtdiConnection* connection : address->connections)
            connection->address = nullptr;
    }
    Objects().Closed(address);
    delete address;
    request->Handle.AddressHandle = nullptr;
    return TDI_SUCCESS;
}

// Connections are always opened on \Device\Tcp. The transport receives the record's own address as
// its connection context.
TDI_STATUS OpenConnection(TDI_REQUEST* request, void* connectionContext) {
    if (request == nullptr)
        return TDI_INVALID_PARAMETER;
    auto* connection = new VtdiConnection;
    connection->clientContext = connectionContext;
    // The transport's connection context is VTDI's record, which indications are mapped by.
    CONNECTION_CONTEXT context = connection;
    NTSTATUS status = OpenTdiFile(u"\\Device\\Tcp", TdiConnectionContext, &context, sizeof(context),
                                  connection->file);
    if (!NT_SUCCESS(status)) {
        delete connection;
        return TdiStatusOf(status);
    }
    Objects().Opened(connection);
    request->Handle.ConnectionContext = connection;
    return TDI_SUCCESS;
}

// Does nothing for a connection that was never associated, or whose address has been closed.
// Otherwise it removes the connection from the address's list under that address's lock.
void Unlink(VtdiConnection* connection) {
    VtdiAddress* address = connection->address;
    if (address == nullptr)
        return;
    std::lock_guard guard(address->lock);
    std::erase(address->connections, connection);
    connection->address = nullptr;
}

TDI_STATUS CloseConnection(TDI_REQUEST* request) {
    auto* connection = request != nullptr
                           ? static_cast<VtdiConnection*>(request->Handle.ConnectionContext)
                           : nullptr;
    if (connection == nullptr)
        return TDI_INVALID_PARAMETER;
    // Unlinking first takes the connection out of ConnectThunk's search before its file is closed
    // and the record is freed.
    Unlink(connection);
    CloseTdiFile(connection->file);
    Objects().Closed(connection);
    delete connection;
    request->Handle.ConnectionContext = nullptr;
    return TDI_SUCCESS;
}

TDI_STATUS AssociateAddress(TDI_REQUEST* request, void* addressHandle) {
    auto* connection = request != nullptr
                           ? static_cast<VtdiConnection*>(request->Handle.ConnectionContext)
                           : nullptr;
    auto* address = static_cast<VtdiAddress*>(addressHandle);
    if (connection == nullptr || address == nullptr)
        return TDI_INVALID_PARAMETER;
    // The transport is told the address by its file handle. The connection is linked into the
    // address's list only after the transport has succeeded.
    NTSTATUS status = CallSynchronous(connection->file, [&](IRP* irp) {
        TdiBuildAssociateAddress(irp, connection->file.device, connection->file.file, nullptr,
                                 nullptr, address->file.handle);
    });
    if (!NT_SUCCESS(status))
        return TdiStatusOf(status);
    std::lock_guard guard(address->lock);
    address->connections.push_back(connection);
    connection->address = address;
    return TDI_SUCCESS;
}

TDI_STATUS DisAssociateAddress(TDI_REQUEST* request) {
    auto* connection = request != nullptr
                           ? static_cast<VtdiConnection*>(request->Handle.ConnectionContext)
                           : nullptr;
    if (connection == nullptr)
        return TDI_INVALID_PARAMETER;
    NTSTATUS status = CallSynchronous(connection->file, [&](IRP* irp) {
        TdiBuildDisassociateAddress(irp, connection->file.device, connection->file.file, nullptr,
                                    nullptr);
    });
    // The connection is unlinked whatever the transport answered, and the transport's status is
    // then returned in 9x form.
    Unlink(connection);
    return TdiStatusOf(status);
}

VtdiConnection* ConnectionOfRequest(const TDI_REQUEST* request) {
    return request != nullptr ? static_cast<VtdiConnection*>(request->Handle.ConnectionContext)
                              : nullptr;
}

TDI_STATUS Connect(TDI_REQUEST* request, ULONG* timeout, TDI_CONNECTION_INFORMATION* information,
                   TDI_CONNECTION_INFORMATION*) {
    VtdiConnection* connection = ConnectionOfRequest(request);
    TA_IP_ADDRESS remote{};
    if (connection == nullptr || information == nullptr ||
        !ReadAddress(information->RemoteAddress, remote))
        return TDI_INVALID_PARAMETER;
    IRP* irp = nullptr;
    PendingRequest* pending = NewRequest(request, connection->file, &irp);
    if (pending == nullptr)
        return TDI_NO_RESOURCES;
    // The remote address is copied into the request, because the connection information passed to
    // the transport points at it until the IRP ends.
    pending->remote = remote;
    pending->information.RemoteAddressLength = sizeof(TA_IP_ADDRESS);
    pending->information.RemoteAddress = &pending->remote;
    LARGE_INTEGER* limit = nullptr;
    if (timeout != nullptr) {
        // A negative value is a relative interval in 100-nanosecond units. For example, a 5000 ms
        // limit becomes -5000 * kHundredNanosecondsPerMillisecond. A null timeout passes no limit
        // at all.
        pending->timeout.QuadPart =
            -static_cast<LONGLONG>(*timeout) * kHundredNanosecondsPerMillisecond;
        limit = &pending->timeout;
    }
    TdiBuildConnect(irp, connection->file.device, connection->file.file, RequestEnded, pending,
                    limit, &pending->information, nullptr);
    return Issue(connection->file, irp, pending, nullptr);
}

TDI_STATUS Disconnect(TDI_REQUEST* request, ULONG* timeout, ULONG flags,
                      TDI_CONNECTION_INFORMATION*, TDI_CONNECTION_INFORMATION*) {
    VtdiConnection* connection = ConnectionOfRequest(request);
    if (connection == nullptr)
        return TDI_INVALID_PARAMETER;
    IRP* irp = nullptr;
    PendingRequest* pending = NewRequest(request, connection->file, &irp);
    if (pending == nullptr)
        return TDI_NO_RESOURCES;
    LARGE_INTEGER* limit = nullptr;
    if (timeout != nullptr) {
        pending->timeout.QuadPart =
            -static_cast<LONGLONG>(*timeout) * kHundredNanosecondsPerMillisecond;
        limit = &pending->timeout;
    }
    // The client's flags pass through unchanged. The connection information arguments are not
    // used.
    TdiBuildDisconnect(irp, connection->file.device, connection->file.file, RequestEnded, pending,
                       limit, flags, nullptr, nullptr);
    return Issue(connection->file, irp, pending, nullptr);
}

// `length` is both input and output. The request asks for min(*length, buffer->Length), so 4096
// against a 1500-byte buffer asks for 1500. Only a receive that ends at once writes the byte count
// back to *length; a pending receive reports it through the client's completion. A null `flags`
// means TDI_RECEIVE_NORMAL.
TDI_STATUS Receive(TDI_REQUEST* request, ULONG* flags, ULONG* length, NDIS_BUFFER* buffer) {
    VtdiConnection* connection = ConnectionOfRequest(request);
    if (connection == nullptr || length == nullptr || buffer == nullptr ||
        buffer->VirtualAddress == nullptr)
        return TDI_INVALID_PARAMETER;
    IRP* irp = nullptr;
    PendingRequest* pending = NewRequest(request, connection->file, &irp);
    if (pending == nullptr)
        return TDI_NO_RESOURCES;
    pending->mdl = MdlOf(buffer, IoWriteAccess);
    if (pending->mdl == nullptr) {
        Discard(irp);
        delete pending;
        return TDI_NO_RESOURCES;
    }
    ULONG wanted = std::min(*length, buffer->Length);
    TdiBuildReceive(irp, connection->file.device, connection->file.file, RequestEnded, pending,
                    pending->mdl, flags != nullptr ? *flags : TDI_RECEIVE_NORMAL, wanted);
    // Both links are set before the IRP is sent, so CancelReceive can reach it while it is with
    // the transport, and RequestEnded knows which pointer to clear.
    pending->receiveOf = connection;
    {
        std::lock_guard guard(connection->receiveLock);
        connection->receiving = irp;
    }
    return Issue(connection->file, irp, pending, length);
}

TDI_STATUS CancelReceive(TDI_REQUEST* request) {
    VtdiConnection* connection = ConnectionOfRequest(request);
    if (connection == nullptr)
        return TDI_INVALID_PARAMETER;
    // The lock is held from reading `receiving` until CancelRequest takes it over, so the IRP
    // cannot complete and be freed in between. With no receive outstanding, the result is
    // TDI_INVALID_REQUEST.
    std::unique_lock guard(connection->receiveLock);
    IRP* irp = connection->receiving;
    if (irp == nullptr)
        return TDI_INVALID_REQUEST;
    return vsp::Kernel::Get().Io().CancelRequest(irp, std::move(guard)) ? TDI_SUCCESS
                                                                        : TDI_INVALID_REQUEST;
}

TDI_STATUS Send(TDI_REQUEST* request, ULONG flags, ULONG length, NDIS_BUFFER* buffer) {
    VtdiConnection* connection = ConnectionOfRequest(request);
    if (connection == nullptr || buffer == nullptr || buffer->VirtualAddress == nullptr)
        return TDI_INVALID_PARAMETER;
    IRP* irp = nullptr;
    PendingRequest* pending = NewRequest(request, connection->file, &irp);
    if (pending == nullptr)
        return TDI_NO_RESOURCES;
    pending->mdl = MdlOf(buffer, IoReadAccess);
    if (pending->mdl == nullptr) {
        Discard(irp);
        delete pending;
        return TDI_NO_RESOURCES;
    }
    TdiBuildSend(irp, connection->file.device, connection->file.file, RequestEnded, pending,
                 pending->mdl, flags, std::min(length, buffer->Length));
    return Issue(connection->file, irp, pending, nullptr);
}

// Sent on the address's own file rather than a connection's. `bytesSent` is filled only when the
// send ends at once.
TDI_STATUS SendDatagram(TDI_REQUEST* request, TDI_CONNECTION_INFORMATION* information, ULONG length,
                        ULONG* bytesSent, NDIS_BUFFER* buffer) {
    auto* address =
        request != nullptr ? static_cast<VtdiAddress*>(request->Handle.AddressHandle) : nullptr;
    TA_IP_ADDRESS remote{};
    if (address == nullptr || buffer == nullptr || buffer->VirtualAddress == nullptr ||
        information == nullptr || !ReadAddress(information->RemoteAddress, remote))
        return TDI_INVALID_PARAMETER;
    IRP* irp = nullptr;
    PendingRequest* pending = NewRequest(request, address->file, &irp);
    if (pending == nullptr)
        return TDI_NO_RESOURCES;
    pending->remote = remote;
    pending->information.RemoteAddressLength = sizeof(TA_IP_ADDRESS);
    pending->information.RemoteAddress = &pending->remote;
    pending->mdl = MdlOf(buffer, IoReadAccess);
    if (pending->mdl == nullptr) {
        Discard(irp);
        delete pending;
        return TDI_NO_RESOURCES;
    }
    TdiBuildSendDatagram(irp, address->file.device, address->file.file, RequestEnded, pending,
                         pending->mdl, std::min(length, buffer->Length), &pending->information);
    return Issue(address->file, irp, pending, bytesSent);
}

TDI_STATUS QueryInformation(TDI_REQUEST* request, ULONG queryType, NDIS_BUFFER* buffer,
                            ULONG* bufferSize, ULONG isConnection) {
    if (request == nullptr || buffer == nullptr || buffer->VirtualAddress == nullptr)
        return TDI_INVALID_PARAMETER;
    const TdiFile* file = nullptr;
    // A nonzero isConnection takes the connection handle; otherwise the address handle is used. A
    // null handle on either side is an invalid parameter.
    if (isConnection != 0) {
        if (VtdiConnection* connection = ConnectionOfRequest(request))
            file = &connection->file;
    } else if (auto* address = static_cast<VtdiAddress*>(request->Handle.AddressHandle)) {
        file = &address->file;
    }
    if (file == nullptr)
        return TDI_INVALID_PARAMETER;
    IRP* irp = nullptr;
    PendingRequest* pending = NewRequest(request, *file, &irp);
    if (pending == nullptr)
        return TDI_NO_RESOURCES;
    // Bounds a copy, leaving the client's buffer descriptor unchanged. A 256-byte buffer with
    // *bufferSize of 64 gets a 64-byte MDL, and a query that ends at once writes the returned
    // length back into *bufferSize.
    NDIS_BUFFER bounded = *buffer;
    if (bufferSize != nullptr)
        bounded.Length = std::min(bounded.Length, *bufferSize);
    pending->mdl = MdlOf(&bounded, IoWriteAccess);
    if (pending->mdl == nullptr) {
        Discard(irp);
        delete pending;
        return TDI_NO_RESOURCES;
    }
    TdiBuildQueryInformation(irp, file->device, file->file, RequestEnded, pending,
                             static_cast<LONG>(queryType), pending->mdl);
    return Issue(*file, irp, pending, bufferSize);
}

// Fills the three dispatch-table entries VTDI does not offer.
TDI_STATUS NotOffered(TDI_REQUEST*) {
    return TDI_INVALID_REQUEST;
}

// A null handler removes the event: the flag is claimed under the lock, the thunk is removed
// outside it, and then the slot is cleared. A non-null handler replaces the slot, and the
// transport is asked to install the thunk only the first time. If that request fails, both the
// flag and the slot are rolled back.
TDI_STATUS SetEvent(void* addressHandle, LONG type, void* handler, void* context) {
    auto* address = static_cast<VtdiAddress*>(addressHandle);
    if (address == nullptr)
        return TDI_INVALID_PARAMETER;
    if (type < 0 || type >= kHandlerTypes || ThunkOf(type) == nullptr)
        return TDI_BAD_EVENT_TYPE;
    auto index = static_cast<std::size_t>(type);
    if (handler == nullptr) {
        bool installed = false;
        {
            std::lock_guard guard(address->lock);
            installed = address->thunkInstalled[index];
            address->thunkInstalled[index] = false;
        }
        NTSTATUS status = installed ? SetThunk(address, type, false) : STATUS_SUCCESS;
        std::lock_guard guard(address->lock);
        address->slots[index] = {};
        return TdiStatusOf(status);
    }
    bool install = false;
    {
        std::lock_guard guard(address->lock);
        address->slots[index] = {handler, context};
        install = !address->thunkInstalled[index];
        address->thunkInstalled[index] = true;
    }
    if (!install)
        return TDI_SUCCESS;
    NTSTATUS status = SetThunk(address, type, true);
    if (!NT_SUCCESS(status)) {
        std::lock_guard guard(address->lock);
        address->thunkInstalled[index] = false;
        address->slots[index] = {};
    }
    return TdiStatusOf(status);
}

// A static table whose address VTDI_Get_Info hands out, so it stays valid for the machine's whole
// life.
const TDIDispatchTable kMstcpTable = {
    OpenAddress,      CloseAddress,        OpenConnection, CloseConnection,
    AssociateAddress, DisAssociateAddress, Connect,        Disconnect,
    NotOffered,       NotOffered,          Receive,        Send,
    SendDatagram,     NotOffered,          SetEvent,       QueryInformation,
    CancelReceive,
};

} // namespace

namespace vsp::vmm {

// Opened and Closed keep the set of live address and connection records that Stop reports on.
void Vtdi::Opened(void* object) {
    std::lock_guard guard(m_lock);
    m_open.insert(object);
}

void Vtdi::Closed(void* object) {
    std::lock_guard guard(m_lock);
    m_open.erase(object);
}

// Counts one client callback in progress. The destructor wakes WaitForCalls when the count returns
// to zero. The scope is used around completion notifications: RequestEnded, AcceptEnded and
// ConnectThunk's refusal path.
Vtdi::CallScope::CallScope(Vtdi& vtdi) : m_vtdi(vtdi) {
    std::lock_guard guard(m_vtdi.m_lock);
    ++m_vtdi.m_calls;
}

Vtdi::CallScope::~CallScope() {
    std::lock_guard guard(m_vtdi.m_lock);
    if (--m_vtdi.m_calls == 0)
        m_vtdi.m_callsEnded.notify_all();
}

// Returns at once when no callback is in progress. Otherwise it blocks until the last CallScope
// has ended.
void Vtdi::WaitForCalls() {
    std::unique_lock guard(m_lock);
    m_callsEnded.wait(guard, [this] { return m_calls == 0; });
}

// Adds at most one problem. With two records still open, for example, the message reads "VTDI: 2
// address or connection object(s) not closed". The records themselves are not closed here.
void Vtdi::Stop(std::vector<std::string>& problems) {
    std::lock_guard guard(m_lock);
    if (!m_open.empty())
        problems.push_back("VTDI: " + std::to_string(m_open.size()) +
                           " address or connection object(s) not closed");
}

} // namespace vsp::vmm

// The version is written even when the result is FALSE. TRUE means a machine is current.
BOOLEAN VTDI_Get_Version(ULONG* version) {
    if (version != nullptr)
        *version = 0x0100;
    return vsp::vmm::Vmm::Current() != nullptr ? TRUE : FALSE;
}

// Only an exact, case-sensitive "MSTCP" gets the table. Any other name, or a null one, gets null.
const TDIDispatchTable* VTDI_Get_Info(const char* transportName) {
    if (transportName == nullptr || std::strcmp(transportName, "MSTCP") != 0)
        return nullptr;
    return &kMstcpTable;
}
