// The port core on its Windows 2000/XP binding, in a booted machine: settings read through
// the kernel's registry calls, timers expiring as DPCs, and pool accounting.

#include "driver/core/pipeline/receive_sink.h"
#include "driver/core/port_core.h"
#include "driver/core/settings/devnode_port_config.h"
#include "driver/core/worker/timed_wait.h"
#include "driver/core/worker/work_list.h"
#include "driver/core/worker/work_timer.h"
#include "driver/nt/irp_timer.h"
#include "driver/nt/nt_registry_key.h"
#include "framework/dispatcher_objects.h"
#include "platform/kernel/io_manager.h"
#include "tests/portcore/running_expiry.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

// A device key made with the kernel's registry calls under the machine's registry.
class NtKeySource : public IDeviceKeySource {
public:
    // Only the pointer is stored, so the string it points to must outlive the source; it is read
    // again on every OpenDeviceKey.
    explicit NtKeySource(const char16_t* path) : m_path(path) {}
    // Opens the key afresh on each call and never creates it. If ZwOpenKey fails, for example
    // because the key is absent, the result is nullptr. On success the handle is handed to an
    // NtRegistryKey.
    std::unique_ptr<IRegistryKey> OpenDeviceKey(KeyAccess access) override {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, m_path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                                   nullptr, nullptr);
        HANDLE key = nullptr;
        // ReadWrite adds KEY_SET_VALUE to KEY_READ; every other access value opens the key
        // read-only.
        ACCESS_MASK rights = access == KeyAccess::ReadWrite ? KEY_READ | KEY_SET_VALUE : KEY_READ;
        if (!NT_SUCCESS(ZwOpenKey(&key, rights, &attributes)))
            return nullptr;
        return std::make_unique<NtRegistryKey>(key);
    }

private:
    const char16_t* m_path;
};

// Creates the key, or opens it if it already exists. With a root handle the path is taken relative
// to that key, as for Destination0 below. A failure is only a non-fatal expectation, so the test
// goes on with a null handle.
HANDLE CreateKey(const char16_t* path, HANDLE root = nullptr) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root,
                               nullptr);
    HANDLE key = nullptr;
    EXPECT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr),
              STATUS_SUCCESS);
    return key;
}

// The size is in bytes. REG_SZ callers pass sizeof of the array, so the terminating null is stored
// too. The const_cast is there only because ZwSetValueKey takes a non-const data pointer.
void SetValue(HANDLE key, const char16_t* valueName, ULONG type, const void* data, ULONG size) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    EXPECT_EQ(ZwSetValueKey(key, &name, 0, type, const_cast<void*>(data), size), STATUS_SUCCESS);
}

class NtBinding : public vsp::test::MachineTest {};

// An absolute kernel path, because the key source opens it with no root handle. CreateKey uses it
// again later to reopen the same key.
constexpr const char16_t* kPortKey = u"\\Registry\\Machine\\System\\PortCoreTest";

TEST_F(NtBinding, SettingsAreReadThroughTheKernelRegistry) {
    // Every value is written and both handles are closed before the settings load, so the settings
    // object reads through its own handle.
    HANDLE key = CreateKey(kPortKey);
    const char16_t portName[] = u"COM7";
    SetValue(key, u"PortName", REG_SZ, portName, sizeof(portName));
    ULONG onFly = 2;
    SetValue(key, u"OnFly", REG_DWORD, &onFly, sizeof(onFly));
    // The dotted components are expected to read as decimal bytes: this string gives {0, 32, 74,
    // 1, 2, 3} in the check below.
    const char16_t mac[] = u"0.32.74.1.2.3";
    SetValue(key, u"DestinationEthernet", REG_SZ, mac, sizeof(mac));
    const UCHAR prefix[] = {'#', '#'};
    SetValue(key, u"SwitchPrefix", REG_BINARY, prefix, sizeof(prefix));
    ULONG one = 1;
    SetValue(key, u"DestinationMode", REG_DWORD, &one, sizeof(one));
    // A single Destination0 subkey with a one-byte SwitchID should give exactly one destination
    // whose SubstID is one byte long.
    HANDLE entry = CreateKey(u"Destination0", key);
    const UCHAR id[] = {'7'};
    SetValue(entry, u"SwitchID", REG_BINARY, id, sizeof(id));
    ZwClose(entry);
    ZwClose(key);

    NtKeySource source(kPortKey);
    {
        CDevnodePortConfig settings;
        settings.SetKeySource(&source);
        ASSERT_TRUE(settings.LoadSave(ExchangeDirection::Load));
        EXPECT_EQ(settings.AnsiPortName(), "COM7");
        EXPECT_EQ(settings.OnFly(), 2u);
        EXPECT_EQ(settings.Destination().Mac, (std::array<std::uint8_t, 6>{0, 32, 74, 1, 2, 3}));
        ASSERT_EQ(settings.Destinations().Count(), 1u);
        EXPECT_EQ(settings.Destinations()[0].SubstID.Length(), 1u);
        settings.WriteLastError(0xE0000002);
    }

    HANDLE reopened = CreateKey(kPortKey);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"LastError");
    // 64 bytes hold the KEY_VALUE_PARTIAL_INFORMATION header plus the 4-byte DWORD.
    UCHAR buffer[64];
    ULONG length = 0;
    ASSERT_EQ(ZwQueryValueKey(reopened, &name, KeyValuePartialInformation, buffer, sizeof(buffer),
                              &length),
              STATUS_SUCCESS);
    auto* value = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
    EXPECT_EQ(value->Type, REG_DWORD);
    ULONG code = 0;
    // Copied out of the byte array rather than read through a cast ULONG pointer, which avoids an
    // unaligned access.
    std::memcpy(&code, value->Data, sizeof(code));
    EXPECT_EQ(code, 0xE0000002u);
    ZwClose(reopened);
}

// A port for the timers: only its work list matters.
class WorkPort : public IPortCore {
public:
    CDevnodePortConfig& Settings() override { return m_settings; }
    CWorkList& WorkList() override { return m_work; }
    CMonitorLink* MonitorLink() override { return nullptr; }
    CReceiveSink& ReceiveSink() override { return m_sink; }
    void SetStatus(PortStatus) override {}
    SerialLineState SerialLine() override { return {}; }
    void SetModemStatus(std::uint32_t) override {}
    bool HoldsConfigurationHandle() override { return false; }
    void OnReceiveOverrun(std::uint32_t) override {}
    CCloseDeadline& CloseDeadline() override { return m_closeDeadline; }
    void LogDataNotDelivered(const UndeliveredData&) override {}
    bool StopWaitingForRoom() override { return false; }
    // Blocks on the semaphore the work list was built with. It returns false if nothing is posted
    // within the time given.
    bool WaitForWork(ULONG milliseconds) { return m_wake->Wait(milliseconds); }

private:
    // Members are initialised in declaration order. m_wake must come before m_work, which is built
    // with *m_wake, and m_sink is handed *this.
    std::unique_ptr<ICoreSemaphore> m_wake = CreateCoreSemaphore();
    CCloseDeadline m_closeDeadline;
    CWorkList m_work{*m_wake};
    CDevnodePortConfig m_settings;
    CReceiveSink m_sink{*this};
};

TEST_F(NtBinding, AWorkTimerPostsFromItsDpc) {
    WorkPort port;
    // Static because the callback is a captureless lambda and cannot capture a local. It is reset
    // explicitly since a static keeps its value across runs.
    static std::atomic<int> runs = 0;
    runs = 0;
    CWorkTimer timer(port);
    timer.Arm([](CConnection*, void*) { ++runs; }, nullptr, 20);
    // The expiry only posts the item and wakes the semaphore. The callback has not run yet; it
    // runs in RunWorkItems on this thread.
    ASSERT_TRUE(port.WaitForWork(5000));
    port.WorkList().RunWorkItems(nullptr);
    EXPECT_EQ(runs, 1);
}

TEST_F(NtBinding, ATimedWaitWakesItsWaiter) {
    CTimedWait wait;
    std::unique_ptr<ICoreSemaphore> waiter = CreateCoreSemaphore();
    // Starts at the waiting code, so the check below can only pass if the expiry stored the armed
    // timeout code.
    PortStatus status = kNtStatusCodes.waiting;
    wait.Arm(waiter.get(), &status, kNtStatusCodes.timeout, 10);
    ASSERT_TRUE(waiter->Wait(5000));
    wait.Disarm();
    EXPECT_EQ(status, kNtStatusCodes.timeout);
}

// Destroying a timer whose DPC is running waits for the DPC; what the DPC uses is freed only
// after it has returned.
TEST_F(NtBinding, DestroyingATimerWhoseDpcRunsWaitsForIt) {
    portcore_test::RunningExpiry expiry;
    ASSERT_TRUE(expiry.Running());
    expiry.DestroyTimerAndCheckItWaitsForTheExpiry();
}

TEST_F(NtBinding, CoreMemoryIsPoolWithTheFrameworkTag) {
    const ULONG tag = MakePoolTag('D', 'd', 'k', ' ');
    // Counted relative to the current figure, since other blocks with the same tag may already be
    // live.
    SIZE_T before = TheMachine().GetPool().LiveBlocks(tag);
    void* block = CoreAllocate(10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(TheMachine().GetPool().LiveBlocks(tag), before + 1);
    // Reads the last of the 10 bytes, expecting the allocation to come back zeroed.
    EXPECT_EQ(static_cast<unsigned char*>(block)[9], 0);
    CoreFree(block);
    // Once the pool is set to fail, CoreAllocate reports the failure as nullptr.
    TheMachine().GetPool().FailAllocationAfter(1);
    EXPECT_EQ(CoreAllocate(10), nullptr);
}

} // namespace

namespace {

// A request held by a driver, as CIrpTimer finds it: built for a test device and moved to that
// driver's stack location without being sent.
class IrpTimerTest : public vsp::test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Created after MachineTest::SetUp, so that its memory comes from the booted machine's
        // pool.
        m_timer.reset(new CIrpTimer);
        KeInitializeEvent(&m_done, NotificationEvent, FALSE);
        // The machine fills m_status and signals m_done when this request is completed.
        // DeviceForRequests also creates the driver and device that TearDown removes.
        m_irp = IoBuildDeviceIoControlRequest(0x80A22007, DeviceForRequests(), nullptr, 0, nullptr,
                                              0, FALSE, &m_done, &m_status);
        ASSERT_NE(m_irp, nullptr);
        // Moves the request to the driver's own stack location without calling the driver, as if
        // the driver were holding it.
        IoSetNextIrpStackLocation(m_irp);
        // A recognisable Information value, which lets ArmKeepInfo be shown to leave it untouched.
        m_irp->IoStatus.Information = 77;
    }
    void TearDown() override {
        // The timer goes first, before the device and driver it worked against are removed.
        m_timer.reset();
        if (m_device != nullptr)
            IoDeleteDevice(m_device);
        if (m_driver != nullptr)
            TheMachine().Io().UnloadDriver(m_driver);
        MachineTest::TearDown();
    }
    DEVICE_OBJECT* DeviceForRequests() {
        EXPECT_EQ(TheMachine().Io().CreateDriver(u"irptimertest", u"", &Entry, &m_driver),
                  STATUS_SUCCESS);
        EXPECT_EQ(IoCreateDevice(m_driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &m_device),
                  STATUS_SUCCESS);
        return m_device;
    }
    static NTSTATUS Entry(DRIVER_OBJECT*, UNICODE_STRING*) { return STATUS_SUCCESS; }
    // Returns true only if m_done is signalled within the given milliseconds; a timeout gives
    // false.
    bool Completed(ULONG milliseconds) {
        LARGE_INTEGER timeout = RuxenRelativeTimeout(milliseconds);
        return KeWaitForSingleObject(&m_done, Executive, KernelMode, FALSE, &timeout) ==
               STATUS_SUCCESS;
    }

    std::unique_ptr<CIrpTimer> m_timer; // made in the booted machine (pool)
    DRIVER_OBJECT* m_driver = nullptr;
    DEVICE_OBJECT* m_device = nullptr;
    KEVENT m_done;
    IO_STATUS_BLOCK m_status{};
    IRP* m_irp = nullptr;
};

TEST_F(IrpTimerTest, CompletesTheHeldRequestWithTheArmedValues) {
    static std::atomic<IRP*> calledWith = nullptr;
    calledWith = nullptr;
    m_timer->Arm(nullptr, m_irp, 20, STATUS_TIMEOUT, 5, [](void*, IRP* irp) { calledWith = irp; });
    // Kept only so the callback's argument can be compared by pointer value.
    IRP* held = m_irp;
    ASSERT_TRUE(Completed(5000));
    EXPECT_EQ(calledWith.load(), held);
    EXPECT_EQ(m_status.Status, STATUS_TIMEOUT);
    EXPECT_EQ(m_status.Information, 5u);
}

TEST_F(IrpTimerTest, ArmKeepInfoKeepsTheRequestsInformation) {
    // No Information is passed here, so the 77 set in SetUp should survive completion.
    m_timer->ArmKeepInfo(nullptr, m_irp, 10, STATUS_SUCCESS);
    ASSERT_TRUE(Completed(5000));
    EXPECT_EQ(m_status.Status, STATUS_SUCCESS);
    EXPECT_EQ(m_status.Information, 77u);
}

TEST_F(IrpTimerTest, ACancelledTimerLeavesTheRequestAlone) {
    m_timer->Arm(nullptr, m_irp, 20, STATUS_TIMEOUT, 0);
    m_timer->Cancel();
    // 150 ms is well past the 20 ms the timer was armed for, so an unsignalled event shows the
    // timer left the request alone.
    EXPECT_FALSE(Completed(150));
    // The test completes the request itself so it is not left pending. STATUS_CANCELLED also tells
    // this completion apart from the timer's STATUS_TIMEOUT.
    m_irp->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(m_irp, IO_NO_INCREMENT);
    ASSERT_TRUE(Completed(5000));
    EXPECT_EQ(m_status.Status, STATUS_CANCELLED);
}

} // namespace
