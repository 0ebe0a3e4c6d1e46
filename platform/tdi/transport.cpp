// The transport's driver and devices, the routing of requests to its objects, and the opens
// that make them.

#include "platform/tdi/transport.h"

#include "platform/kernel/address_shard.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/rtl.h"
#include "platform/tdi/objects.h"

#include <atomic>
#include <cstring>
#include <string_view>

namespace vsp::tdi {

namespace {

// Registers one driver whose dispatch routine serves create, cleanup, close and internal device
// control, with TCP, UDP and IP devices whose extensions carry the transport and their protocol. A
// create reads the open's extended attributes to build an address object, a TCP connection object
// or a control channel, and files it in a sharded map keyed by the FILE_OBJECT's address. Later
// requests look the object up by that address, and only close removes it. A process-wide pointer
// admits one transport at a time, and its destructor cleans up the files still open.
constexpr char16_t kDriverName[] = u"Tcpip";

// The constructor claims it only when it is null, and the destructor resets it; Get asserts that
// it is set, Current does not.
std::atomic<Transport*> g_current{nullptr};
// Extended attributes are walked at most this many entries deep.
constexpr int kMaxExtendedAttributes = 16;

// The value of the extended attribute `name` in a FILE_FULL_EA_INFORMATION chain of `length`
// bytes; false when it is absent or the chain is malformed.
bool FindExtendedAttribute(const void* buffer, ULONG length, std::string_view name,
                           const UCHAR** value, USHORT* valueLength) {
    const auto* bytes = static_cast<const UCHAR*>(buffer);
    constexpr size_t kHeader = offsetof(FILE_FULL_EA_INFORMATION, EaName);
    // Offsets are summed in 64 bits: an entry's 32-bit NextEntryOffset must not wrap around
    // to a position that passes the checks.
    size_t offset = 0;
    // A null buffer gives false, and the entry cap bounds the walk whatever the offsets say.
    for (int entry = 0; bytes != nullptr && entry < kMaxExtendedAttributes; ++entry) {
        if (offset + kHeader > length)
            return false;
        FILE_FULL_EA_INFORMATION header;
        std::memcpy(&header, bytes + offset, kHeader);
        size_t nameAt = offset + kHeader;
        // The name is NUL-terminated: a 5-byte name at offset 8 puts the value at 14, so a 3-byte
        // value needs a chain of at least 17 bytes.
        size_t valueAt = nameAt + header.EaNameLength + 1;
        if (valueAt + header.EaValueLength > length)
            return false;
        if (std::string_view(reinterpret_cast<const char*>(bytes + nameAt), header.EaNameLength) ==
            name) {
            *value = bytes + valueAt;
            *valueLength = header.EaValueLength;
            return true;
        }
        if (header.NextEntryOffset == 0)
            return false;
        offset += header.NextEntryOffset;
    }
    return false;
}

// Adds nothing to TdiObject, so its requests get the base Dispatch below.
class ControlChannel : public TdiObject {
public:
    explicit ControlChannel(Transport& transport)
        : TdiObject(transport, TDI_CONTROL_CHANNEL_FILE) {}
};

} // namespace

// Completes every request with STATUS_INVALID_DEVICE_REQUEST; the stack location is unused.
NTSTATUS TdiObject::Dispatch(IRP* irp, IO_STACK_LOCATION* stack) {
    return CompleteNow(irp, STATUS_INVALID_DEVICE_REQUEST);
}

Transport::Transport(net::Policy& policy)
    : m_policy(policy), m_network(std::make_unique<NetworkThread>()) {
    // The slot is claimed before the driver exists, so a second transport stops before registering
    // anything.
    Transport* expected = nullptr;
    if (!g_current.compare_exchange_strong(expected, this))
        KernelAssertFailed("a second TCP/IP transport in one machine", __FILE__, __LINE__);
    IoManager& io = Kernel::Get().Io();
    // The initialization lambda captures nothing, so it converts to a function pointer; the static
    // Dispatch it installs finds its transport through the device extension instead.
    NTSTATUS status = io.CreateDriver(
        kDriverName, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Tcpip",
        [](DRIVER_OBJECT* driver, UNICODE_STRING*) -> NTSTATUS {
            for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE,
                                IRP_MJ_INTERNAL_DEVICE_CONTROL, IRP_MJ_DEVICE_CONTROL})
                driver->MajorFunction[major] = Dispatch;
            return STATUS_SUCCESS;
        },
        &m_driver);
    VSP_KERNEL_ASSERT(NT_SUCCESS(status), "the TCP/IP transport cannot start");
    for (auto [name, protocol] :
         {std::pair{u"\\Device\\Tcp", Protocol::Tcp}, std::pair{u"\\Device\\Udp", Protocol::Udp},
          std::pair{u"\\Device\\Ip", Protocol::Ip}})
        m_devices.push_back(CreateTransportDevice(name, protocol));
}

Transport::~Transport() {
    // Stop runs first; merge then moves each shard's entries out under that shard's lock, so every
    // Cleanup runs with no shard lock held and the shards end up empty.
    Stop();
    std::unordered_map<FILE_OBJECT*, std::shared_ptr<TdiObject>> left;
    for (ObjectShard& shard : m_objectShards) {
        std::lock_guard guard(shard.lock);
        left.merge(shard.objects);
    }
    // Files a driver left open lose their sockets with the machine.
    for (auto& [file, object] : left)
        object->Cleanup();
    left.clear();
    for (DEVICE_OBJECT* device : m_devices)
        if (device != nullptr)
            IoDeleteDevice(device);
    Kernel::Get().Io().UnloadDriver(m_driver);
    // Reset last, so a new Transport can be built only after this one is torn down.
    g_current = nullptr;
}

Transport* Transport::Current() {
    return g_current.load();
}

Transport& Transport::Get() {
    Transport* transport = g_current.load();
    if (transport == nullptr)
        KernelAssertFailed("a TCP/IP call without a running machine", __FILE__, __LINE__);
    return *transport;
}

void Transport::Stop() {
    m_network->Stop();
}

DEVICE_OBJECT* Transport::CreateTransportDevice(const char16_t* name, Protocol protocol) {
    std::u16string text(name);
    // Lengths are in bytes, and MaximumLength counts the terminating NUL: \Device\Tcp has 11
    // characters, which gives 22 and 24.
    UNICODE_STRING deviceName{static_cast<USHORT>(text.size() * sizeof(WCHAR)),
                              static_cast<USHORT>((text.size() + 1) * sizeof(WCHAR)), text.data()};
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status = IoCreateDevice(m_driver, sizeof(DeviceContext), &deviceName,
                                     FILE_DEVICE_NETWORK, 0, FALSE, &device);
    VSP_KERNEL_ASSERT(NT_SUCCESS(status), "the TCP/IP transport cannot create its devices");
    *static_cast<DeviceContext*>(device->DeviceExtension) = {this, protocol};
    // Dispatch reads back the pair written above to find the transport and the protocol of the
    // device an IRP came to; clearing the initializing flag marks the device ready to be opened.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return device;
}

Transport::ObjectShard& Transport::ShardOf(const FILE_OBJECT* file) {
    // The shard depends only on the file's address, so every request for one file meets the same
    // map and lock.
    return m_objectShards[AddressShard<kObjectShards>(file)];
}

std::shared_ptr<TdiObject> Transport::Find(FILE_OBJECT* file) {
    ObjectShard& shard = ShardOf(file);
    std::lock_guard guard(shard.lock);
    auto found = shard.objects.find(file);
    // The copied shared_ptr keeps the object alive for the caller even if a close erases the entry
    // meanwhile.
    return found == shard.objects.end() ? nullptr : found->second;
}

bool Transport::ReservePort(Protocol protocol, USHORT port) {
    std::lock_guard guard(m_lock);
    // Keyed by protocol too, so TCP and UDP may hold the same port; returns true only when the
    // pair was free.
    return m_ports.emplace(protocol, port).second;
}

void Transport::ReleasePort(Protocol protocol, USHORT port) {
    std::lock_guard guard(m_lock);
    m_ports.erase({protocol, port});
}

NTSTATUS Transport::Create(Protocol protocol, IRP* irp, IO_STACK_LOCATION* stack) {
    const void* attributes = irp->AssociatedIrp.SystemBuffer;
    ULONG attributesLength = stack->Parameters.Create.EaLength;
    const UCHAR* value = nullptr;
    USHORT valueLength = 0;
    std::shared_ptr<TdiObject> object;
    // A transport address is looked for first, so an open carrying both attributes makes an
    // address object; opens on the IP device, and opens with neither attribute, become control
    // channels.
    if (protocol != Protocol::Ip &&
        FindExtendedAttribute(attributes, attributesLength, TdiTransportAddress, &value,
                              &valueLength)) {
        net::Endpoint local;
        if (!ParseTransportAddress(value, valueLength, &local))
            return STATUS_INVALID_ADDRESS;
        auto address = std::make_shared<AddressObject>(*this, protocol);
        NTSTATUS status = address->Open(local);
        // Failing before the map is touched leaves the file with no entry.
        if (!NT_SUCCESS(status))
            return status;
        object = std::move(address);
    } else if (protocol != Protocol::Ip &&
               FindExtendedAttribute(attributes, attributesLength, TdiConnectionContext, &value,
                                     &valueLength)) {
        if (protocol != Protocol::Tcp)
            return STATUS_INVALID_DEVICE_REQUEST;
        // The context is pointer-sized; a 32-bit client's four bytes are taken as they are.
        ULONG_PTR context = 0;
        // A longer value is cut to pointer size, and a shorter one leaves the remaining bytes
        // zero.
        std::memcpy(&context, value, std::min<size_t>(valueLength, sizeof context));
        object = std::make_shared<ConnectionObject>(*this, reinterpret_cast<PVOID>(context));
    } else {
        object = std::make_shared<ControlChannel>(*this);
    }
    // The map entry owns the object; FsContext holds a raw pointer to it and FsContext2 holds its
    // kind.
    stack->FileObject->FsContext = object.get();
    stack->FileObject->FsContext2 = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(object->Kind()));
    ObjectShard& shard = ShardOf(stack->FileObject);
    std::lock_guard guard(shard.lock);
    shard.objects[stack->FileObject] = std::move(object);
    return STATUS_SUCCESS;
}

NTSTATUS Transport::Dispatch(DEVICE_OBJECT* device, IRP* irp) {
    auto* context = static_cast<DeviceContext*>(device->DeviceExtension);
    Transport& transport = *context->transport;
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        return CompleteNow(irp, transport.Create(context->protocol, irp, stack));
    // Cleanup keeps the object in the map, so requests that arrive between cleanup and close still
    // find it; an unknown file still succeeds.
    case IRP_MJ_CLEANUP:
        if (std::shared_ptr<TdiObject> object = transport.Find(stack->FileObject))
            object->Cleanup();
        return CompleteNow(irp, STATUS_SUCCESS);
    case IRP_MJ_CLOSE: {
        std::shared_ptr<TdiObject> object;
        {
            ObjectShard& shard = transport.ShardOf(stack->FileObject);
            std::lock_guard guard(shard.lock);
            auto found = shard.objects.find(stack->FileObject);
            if (found != shard.objects.end()) {
                // The entry is erased under the shard lock and Close runs after the lock is
                // released, so later Finds for this file get null.
                object = std::move(found->second);
                shard.objects.erase(found);
            }
        }
        if (object)
            object->Close();
        return CompleteNow(irp, STATUS_SUCCESS);
    }
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
        // Found by the file's address, never through the file itself: a request that a filter
        // held may arrive after its file was closed and freed.
        if (std::shared_ptr<TdiObject> object = transport.Find(stack->FileObject))
            return object->Dispatch(irp, stack);
        return CompleteNow(irp, STATUS_INVALID_HANDLE);
    default:
        // IRP_MJ_DEVICE_CONTROL, though registered, has no case and ends here.
        return CompleteNow(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

} // namespace vsp::tdi
