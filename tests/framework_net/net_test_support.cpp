#include "tests/framework_net/net_test_support.h"

#include "platform/kernel/io_manager.h"
#include "platform/machine/machine.h"

#include <arpa/inet.h>
#include <poll.h>

namespace vsp::test {

net::Socket PlainSocket(net::Kind kind, const net::Policy& policy) {
    net::Socket socket = net::Socket::Open(kind, net::Blocking::No);
    if (socket.IsOpen())
        socket.Bind(policy, {net::kLoopbackAddress, 0});
    return socket;
}

bool WaitReadable(const net::Socket& socket, std::chrono::milliseconds timeout) {
    pollfd entry{socket.Fd(), POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
}

USHORT QueryLocalPort(FILE_OBJECT* file) {
    TDI_ADDRESS_INFO info{};
    PMDL mdl = IoAllocateMdl(&info, sizeof info, FALSE, FALSE, nullptr);
    MmProbeAndLockPages(mdl, KernelMode, IoWriteAccess);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK statusBlock{};
    DEVICE_OBJECT* device = IoGetRelatedDeviceObject(file);
    IRP* irp =
        TdiBuildInternalDeviceControlIrp(TDI_QUERY_INFORMATION, device, file, &done, &statusBlock);
    TdiBuildQueryInformation(irp, device, file, nullptr, nullptr, TDI_QUERY_ADDRESS_INFO, mdl);
    if (IoCallDriver(device, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    if (!NT_SUCCESS(statusBlock.Status))
        return 0;
    return ntohs(info.Address.Address[0].Address[0].sin_port);
}

TDI_ADDRESS_IP LoopbackAddress(USHORT port, std::uint32_t address) {
    TDI_ADDRESS_IP ip{};
    ip.sin_port = htons(port);
    ip.in_addr = htonl(address);
    return ip;
}

namespace {
HoldingFilter* g_filter = nullptr; // the one filter of the test process
}

HoldingFilter::HoldingFilter(const char16_t* deviceName, UCHAR heldMinor) : m_heldMinor(heldMinor) {
    g_filter = this;
    Machine::Get().Io().CreateDriver(
        u"TestHoldingFilter", u"",
        [](DRIVER_OBJECT* driver, UNICODE_STRING*) -> NTSTATUS {
            for (auto& dispatch : driver->MajorFunction)
                dispatch = Dispatch;
            return STATUS_SUCCESS;
        },
        &m_driver);
    std::u16string name(deviceName);
    UNICODE_STRING counted{static_cast<USHORT>(name.size() * 2),
                           static_cast<USHORT>(name.size() * 2 + 2), name.data()};
    FILE_OBJECT* file = nullptr;
    DEVICE_OBJECT* target = nullptr;
    IoGetDeviceObjectPointer(&counted, 0, &file, &target);
    IoCreateDevice(m_driver, 0, nullptr, FILE_DEVICE_NETWORK, 0, FALSE, &m_filter);
    m_lower = IoAttachDeviceToDeviceStack(m_filter, target);
    m_filter->Flags &= ~DO_DEVICE_INITIALIZING;
    ObDereferenceObject(file);
}

HoldingFilter::~HoldingFilter() {
    Release();
    IoDetachDevice(m_lower);
    IoDeleteDevice(m_filter);
    Machine::Get().Io().UnloadDriver(m_driver);
    g_filter = nullptr;
}

size_t HoldingFilter::HeldCount() {
    std::lock_guard guard(m_signal.Lock());
    return m_held.size();
}

bool HoldingFilter::WaitCleanups(int count) {
    return m_signal.WaitFor([&] { return m_cleanups >= count; });
}

void HoldingFilter::Release() {
    std::deque<IRP*> held;
    m_signal.Update([&] {
        m_holding = false;
        held.swap(m_held);
    });
    for (IRP* irp : held) {
        IoSkipCurrentIrpStackLocation(irp);
        IoCallDriver(m_lower, irp);
    }
}

NTSTATUS HoldingFilter::Dispatch(DEVICE_OBJECT* device, IRP* irp) {
    HoldingFilter* self = g_filter;
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    bool held = false;
    self->m_signal.Update([&] {
        if (stack->MajorFunction == IRP_MJ_CLEANUP)
            self->m_cleanups++;
        if (self->m_holding && stack->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL &&
            stack->MinorFunction == self->m_heldMinor) {
            IoMarkIrpPending(irp);
            self->m_held.push_back(irp);
            held = true;
        }
    });
    if (held)
        return STATUS_PENDING;
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(self->m_lower, irp);
}

} // namespace vsp::test
