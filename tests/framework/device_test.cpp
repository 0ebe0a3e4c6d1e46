// Device objects: creation from runtime classes, names and links, the dispatcher's mapping of
// major and minor functions to hooks, passing requests down and the default completions.
#include "framework/pnp_device.h"
#include "tests/framework/framework_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vsp::test::FrameworkTest;
using vsp::test::TestRequest;

// Completes every request in the hook it reaches and remembers which hook that was.
#define RECORDING_HOOK(hook)                                                                       \
    NTSTATUS hook(IRP* irp) override {                                                             \
        lastHook = #hook;                                                                          \
        return CompleteRequest(irp, STATUS_SUCCESS, 0);                                            \
    }

// Each hook overridden through RECORDING_HOOK completes its request with STATUS_SUCCESS and stores
// its own name in lastHook, so a test can see which hook a major function reached.
class CRecordingDevice : public CDevice {
    RUXEN_DECLARE_DYNCREATE(CRecordingDevice)

public:
    // CreateDevice hands in a DEVICE_CREATE_BLOCK. A non-null Parameter is read as an NTSTATUS and
    // stored in m_status, which lets a test make creation fail with a chosen status, such as
    // STATUS_DEVICE_NOT_READY.
    explicit CRecordingDevice(void* block) : CDevice(block) {
        auto* createBlock = static_cast<DEVICE_CREATE_BLOCK*>(block);
        if (createBlock->Parameter != nullptr)
            m_status = *static_cast<NTSTATUS*>(createBlock->Parameter);
    }
    // Each destruction records its device object, so a test can compare the order of deletion with
    // the driver's device list.
    ~CRecordingDevice() override { destroyed.push_back(GetDeviceObject()); }

    // Being static, this is shared by all instances and all tests, so the test that reads it
    // clears it first.
    static inline std::vector<DEVICE_OBJECT*> destroyed;
    std::string lastHook;

    RECORDING_HOOK(OnMjCreate)
    RECORDING_HOOK(OnMjClose)
    RECORDING_HOOK(OnMjCleanup)
    RECORDING_HOOK(OnMjRead)
    RECORDING_HOOK(OnMjWrite)
    RECORDING_HOOK(OnMjDeviceControl)
    RECORDING_HOOK(OnMjInternalDeviceControl)
    RECORDING_HOOK(OnMjFlushBuffers)
    RECORDING_HOOK(OnMjShutDown)
    RECORDING_HOOK(OnMjOther)
};

// OnMjRead is not overridden here, so a read falls to the base class default, while Plug and Play
// minors and power requests reach recording hooks.
class CRecordingPnPDevice : public CPnPDevice {
    RUXEN_DECLARE_DYNCREATE(CRecordingPnPDevice)

public:
    explicit CRecordingPnPDevice(void* block) : CPnPDevice(block) {}
    std::string lastHook;

    RECORDING_HOOK(OnMjOther)
    RECORDING_HOOK(OnPnPStartDevice)
    RECORDING_HOOK(OnPnPQueryRemoveDevice)
    RECORDING_HOOK(OnPnPRemoveDevice)
    RECORDING_HOOK(OnPnPCancelRemoveDevice)
    RECORDING_HOOK(OnPnPStopDevice)
    RECORDING_HOOK(OnPnPQueryStopDevice)
    RECORDING_HOOK(OnPnPCancelStopDevice)
    RECORDING_HOOK(OnPnPQueryDeviceRelations)
    RECORDING_HOOK(OnPnPQueryCapabilities)
    RECORDING_HOOK(OnPnPQueryDeviceText)
    RECORDING_HOOK(OnPnPQueryID)
    RECORDING_HOOK(OnPnPDeviceUsageNotification)
    RECORDING_HOOK(OnPnPSurpriseRemoval)
    RECORDING_HOOK(OnPnPOther)
    RECORDING_HOOK(OnMjPower)
};

// Sees the completion of requests it passes down with PASS_IRP_DOWN_COMPLETE.
class CPassingDevice : public CDevice {
    RUXEN_DECLARE_DYNCREATE(CPassingDevice)

public:
    explicit CPassingDevice(void* block) : CDevice(block) {}
    // This counts calls to OnCompleteIrp. Only the PASS_IRP_DOWN_COMPLETE mode is expected to
    // raise it, to 1 for each request.
    int completions = 0;
    PASS_IRP_DOWN_FLAGS mode = PASS_IRP_DOWN_COMPLETE;

    // PASS_IRP_DOWN_WAIT leaves the request with this device once the lower one has finished, so
    // it is completed here with the lower status. In the other modes the status from PassIrpDown
    // is returned unchanged.
    NTSTATUS OnMjRead(IRP* irp) override {
        NTSTATUS status = PassIrpDown(irp, mode);
        if (mode == PASS_IRP_DOWN_WAIT)
            return CompleteRequest(irp, status); // the request came back
        return status;
    }
    // This counts the call, then defers to the base class so that the completion goes on as it
    // would without the override.
    NTSTATUS OnCompleteIrp(IRP* irp) override {
        ++completions;
        return CDevice::OnCompleteIrp(irp);
    }
};

// Each record names its class and points at its base class's record, and CreateDevice uses these
// records to build devices. constinit makes them initialized before any test runs.
constinit CRuntimeClass CRecordingDevice::s_rtcCRecordingDevice =
    RuxenRuntimeClassOf<CRecordingDevice>("CRecordingDevice", &CDevice::s_rtcCDevice);
constinit CRuntimeClass CRecordingPnPDevice::s_rtcCRecordingPnPDevice =
    RuxenRuntimeClassOf<CRecordingPnPDevice>("CRecordingPnPDevice", &CPnPDevice::s_rtcCPnPDevice);
constinit CRuntimeClass CPassingDevice::s_rtcCPassingDevice =
    RuxenRuntimeClassOf<CPassingDevice>("CPassingDevice", &CDevice::s_rtcCDevice);

class RuxenDeviceTest : public FrameworkTest {
protected:
    // The static_cast is unchecked, so T must match the class that runtimeClass builds. On failure
    // the driver's status is printed in hex.
    template <class T>
    T* Create(const CRuntimeClass* runtimeClass, const WCHAR* name = nullptr,
              const WCHAR* link = nullptr, PVOID parameter = nullptr) {
        CDevice* device = Driver().CreateDevice(runtimeClass, name, link, parameter);
        EXPECT_NE(device, nullptr) << "status " << std::hex << Driver().GetStatus();
        return static_cast<T*>(Ready(device));
    }
    // A successful IoGetDeviceObjectPointer takes a reference on the file object. Releasing it at
    // once means the probe leaves no reference behind.
    bool NameExists(const WCHAR* name) {
        CUnicodeString counted(name);
        FILE_OBJECT* file = nullptr;
        DEVICE_OBJECT* device = nullptr;
        NTSTATUS status = IoGetDeviceObjectPointer(&counted, FILE_ALL_ACCESS, &file, &device);
        if (NT_SUCCESS(status))
            ObDereferenceObject(file);
        return NT_SUCCESS(status);
    }
};

// Each major code is sent to a device that overrides every basic hook. Codes with no hook of their
// own, including POWER and PNP on this device, which is not a Plug and Play device, land in
// OnMjOther.
TEST_F(RuxenDeviceTest, MajorFunctionsReachTheirHooks) {
    auto* plain = Create<CRecordingDevice>(&CRecordingDevice::s_rtcCRecordingDevice);
    ASSERT_NE(plain, nullptr);
    struct Case {
        UCHAR major;
        const char* hook;
    };
    const Case cases[] = {
        {IRP_MJ_CREATE, "OnMjCreate"},
        {IRP_MJ_CLOSE, "OnMjClose"},
        {IRP_MJ_READ, "OnMjRead"},
        {IRP_MJ_WRITE, "OnMjWrite"},
        {IRP_MJ_FLUSH_BUFFERS, "OnMjFlushBuffers"},
        {IRP_MJ_DEVICE_CONTROL, "OnMjDeviceControl"},
        {IRP_MJ_INTERNAL_DEVICE_CONTROL, "OnMjInternalDeviceControl"},
        {IRP_MJ_SHUTDOWN, "OnMjShutDown"},
        {IRP_MJ_CLEANUP, "OnMjCleanup"},
        {IRP_MJ_POWER, "OnMjOther"}, // not a Plug and Play device
        {IRP_MJ_PNP, "OnMjOther"},
        {IRP_MJ_CREATE_NAMED_PIPE, "OnMjOther"},
        {IRP_MJ_QUERY_INFORMATION, "OnMjOther"},
        {IRP_MJ_SYSTEM_CONTROL, "OnMjOther"},
        {0x1C, "OnMjOther"},
        {0xFF, "OnMjOther"},
    };
    for (const Case& c : cases) {
        plain->lastHook.clear();
        TestRequest request(plain->GetDeviceObject(), c.major);
        // Each recording hook completes with success, so any other status here means the request
        // reached no hook.
        EXPECT_EQ(request.Dispatch(), STATUS_SUCCESS);
        EXPECT_EQ(plain->lastHook, c.hook) << "major " << int(c.major);
    }
}

TEST_F(RuxenDeviceTest, PlugAndPlayMinorsReachTheirHooks) {
    auto* pnp = Create<CRecordingPnPDevice>(&CRecordingPnPDevice::s_rtcCRecordingPnPDevice);
    ASSERT_NE(pnp, nullptr);
    struct Case {
        UCHAR major;
        UCHAR minor;
        const char* hook;
    };
    const Case cases[] = {
        {IRP_MJ_PNP, IRP_MN_START_DEVICE, "OnPnPStartDevice"},
        {IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE, "OnPnPQueryRemoveDevice"},
        {IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE, "OnPnPRemoveDevice"},
        {IRP_MJ_PNP, IRP_MN_CANCEL_REMOVE_DEVICE, "OnPnPCancelRemoveDevice"},
        {IRP_MJ_PNP, IRP_MN_STOP_DEVICE, "OnPnPStopDevice"},
        {IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE, "OnPnPQueryStopDevice"},
        {IRP_MJ_PNP, IRP_MN_CANCEL_STOP_DEVICE, "OnPnPCancelStopDevice"},
        {IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_RELATIONS, "OnPnPQueryDeviceRelations"},
        {IRP_MJ_PNP, IRP_MN_QUERY_INTERFACE, "OnPnPOther"},
        {IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES, "OnPnPQueryCapabilities"},
        {IRP_MJ_PNP, IRP_MN_QUERY_RESOURCES, "OnPnPOther"},
        {IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_TEXT, "OnPnPQueryDeviceText"},
        {IRP_MJ_PNP, IRP_MN_QUERY_ID, "OnPnPQueryID"},
        {IRP_MJ_PNP, IRP_MN_QUERY_BUS_INFORMATION, "OnPnPOther"},
        {IRP_MJ_PNP, IRP_MN_DEVICE_USAGE_NOTIFICATION, "OnPnPDeviceUsageNotification"},
        {IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL, "OnPnPSurpriseRemoval"},
        {IRP_MJ_PNP, 0x18, "OnPnPOther"},
        {IRP_MJ_PNP, 0xFF, "OnPnPOther"},
        {IRP_MJ_POWER, IRP_MN_SET_POWER, "OnMjPower"},
        {IRP_MJ_POWER, IRP_MN_QUERY_POWER, "OnMjPower"},
        {IRP_MJ_READ, 0, ""}, // not overridden here: the default completes it
    };
    // Minors without a dedicated hook, such as QUERY_INTERFACE, QUERY_RESOURCES,
    // QUERY_BUS_INFORMATION and the bare numeric codes, go to OnPnPOther. Both power minors reach
    // OnMjPower.
    for (const Case& c : cases) {
        pnp->lastHook.clear();
        TestRequest request(pnp->GetDeviceObject(), c.major, c.minor);
        NTSTATUS status = request.Send();
        if (c.major == IRP_MJ_READ) {
            // The read reaches the base default, which completes it with
            // STATUS_INVALID_DEVICE_REQUEST and writes nothing to lastHook.
            EXPECT_EQ(status, STATUS_INVALID_DEVICE_REQUEST);
            EXPECT_EQ(pnp->lastHook, "");
            continue;
        }
        EXPECT_EQ(status, STATUS_SUCCESS);
        EXPECT_EQ(pnp->lastHook, c.hook) << "major " << int(c.major) << " minor " << int(c.minor);
    }
}

// Each request carries 7 in Information. CREATE and CLOSE succeed and reset it to 0, while READ,
// DEVICE_CONTROL and POWER fail with STATUS_INVALID_DEVICE_REQUEST and leave the 7 in place.
TEST_F(RuxenDeviceTest, UnattachedDefaultsCompleteTheRequests) {
    CDevice* device = Driver().CreateDevice(&CDevice::s_rtcCDevice, nullptr, nullptr);
    ASSERT_NE(device, nullptr);
    struct Case {
        UCHAR major;
        NTSTATUS status;
        ULONG_PTR information; // what the request carried in
        ULONG_PTR expectedInformation;
    };
    const Case cases[] = {
        {IRP_MJ_CREATE, STATUS_SUCCESS, 7, 0},
        {IRP_MJ_CLOSE, STATUS_SUCCESS, 7, 0},
        {IRP_MJ_READ, STATUS_INVALID_DEVICE_REQUEST, 7, 7},
        {IRP_MJ_DEVICE_CONTROL, STATUS_INVALID_DEVICE_REQUEST, 7, 7},
        {IRP_MJ_POWER, STATUS_INVALID_DEVICE_REQUEST, 7, 7},
    };
    for (const Case& c : cases) {
        TestRequest request(device->GetDeviceObject(), c.major);
        request.Irp()->IoStatus.Information = c.information;
        EXPECT_EQ(request.Send(), c.status) << "major " << int(c.major);
        ASSERT_TRUE(request.WaitDone());
        EXPECT_EQ(request.Status(), c.status);
        EXPECT_EQ(request.Information(), c.expectedInformation) << "major " << int(c.major);
    }
    // The successful create in the table is balanced by its close, so the handle count is back at
    // zero.
    EXPECT_EQ(device->GetHandleCount(), 0); // create and close again
}

TEST_F(RuxenDeviceTest, NamesAndLinksLiveAsLongAsTheDevice) {
    auto* device = Create<CRecordingDevice>(&CRecordingDevice::s_rtcCRecordingDevice,
                                            u"\\Device\\RuxenNamed", u"\\DosDevices\\RUXEN1");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(vsp::ToU16(device->GetDeviceName()), u"\\Device\\RuxenNamed");
    EXPECT_EQ(vsp::ToU16(device->GetSymbolicLinkName()), u"\\DosDevices\\RUXEN1");
    EXPECT_TRUE(NameExists(u"\\DosDevices\\RUXEN1"));
    // A device holds one link at a time, so a second link is refused while the first exists.
    EXPECT_FALSE(device->CreateSymbolicLink(u"\\DosDevices\\RUXEN2")); // one link at a time
    EXPECT_FALSE(NameExists(u"\\DosDevices\\RUXEN2"));

    EXPECT_TRUE(device->DeleteSymbolicLink());
    // Once the link is gone, a second delete finds nothing and returns false.
    EXPECT_FALSE(device->DeleteSymbolicLink());
    EXPECT_FALSE(NameExists(u"\\DosDevices\\RUXEN1"));
    // With the old link deleted, the device accepts a new link name.
    EXPECT_TRUE(device->CreateSymbolicLink(u"\\DosDevices\\RUXEN2"));

    // Deleting the device removes both its name and its current link. FrameworkBlocks returning to
    // 0 means nothing the framework allocated for it is left.
    CDriver::DeleteDevice(device);
    EXPECT_FALSE(NameExists(u"\\Device\\RuxenNamed"));
    EXPECT_FALSE(NameExists(u"\\DosDevices\\RUXEN2"));
    EXPECT_EQ(FrameworkBlocks(), 0u);
}

TEST_F(RuxenDeviceTest, ALinkNeedsADeviceName) {
    auto* unnamed = Create<CRecordingDevice>(&CRecordingDevice::s_rtcCRecordingDevice);
    ASSERT_NE(unnamed, nullptr);
    // A link on an unnamed device is refused and also puts a failure status on the device. A null
    // link name is refused as well.
    EXPECT_FALSE(unnamed->CreateSymbolicLink(u"\\DosDevices\\RUXEN3"));
    EXPECT_FALSE(NT_SUCCESS(unnamed->GetStatus()));
    EXPECT_FALSE(NameExists(u"\\DosDevices\\RUXEN3"));
    EXPECT_FALSE(unnamed->CreateSymbolicLink(static_cast<const WCHAR*>(nullptr)));

    // Asked for at creation, the refusal fails the creation.
    CDevice* refused =
        Driver().CreateDevice(&CRecordingDevice::s_rtcCRecordingDevice,
                              static_cast<const WCHAR*>(nullptr), u"\\DosDevices\\RUXEN3");
    EXPECT_EQ(refused, nullptr);
    EXPECT_FALSE(NT_SUCCESS(Driver().GetStatus()));
    // The failed creation did not reach the device list, so the earlier unnamed device is still
    // its first entry.
    EXPECT_EQ(Driver().GetFirstDevice(), unnamed);
}

TEST_F(RuxenDeviceTest, CreationFailuresLeaveNoDevice) {
    NTSTATUS refuse = STATUS_DEVICE_NOT_READY;
    // The parameter makes the constructor store STATUS_DEVICE_NOT_READY. CreateDevice then returns
    // null, reports that exact status, and leaves neither the name nor the link behind.
    EXPECT_EQ(Driver().CreateDevice(&CRecordingDevice::s_rtcCRecordingDevice, u"\\Device\\Refused",
                                    u"\\DosDevices\\REFUSED", &refuse),
              nullptr);
    EXPECT_EQ(Driver().GetStatus(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(Driver().GetFirstDevice(), nullptr);
    EXPECT_FALSE(NameExists(u"\\DosDevices\\REFUSED"));
    EXPECT_FALSE(NameExists(u"\\Device\\Refused"));

    // A record without a constructor makes no device at all.
    EXPECT_EQ(Driver().CreateDevice(&CObject::s_rtcCObject, nullptr, nullptr), nullptr);
    EXPECT_EQ(Driver().GetStatus(), STATUS_INVALID_PARAMETER);

    ASSERT_NE(Create<CDevice>(&CDevice::s_rtcCDevice, u"\\Device\\Taken"), nullptr);
    // A second device under a name already in use fails with STATUS_OBJECT_NAME_COLLISION.
    EXPECT_EQ(Driver().CreateDevice(&CDevice::s_rtcCDevice, u"\\Device\\Taken", nullptr), nullptr);
    EXPECT_EQ(Driver().GetStatus(), STATUS_OBJECT_NAME_COLLISION);
}

TEST_F(RuxenDeviceTest, AllocationFailuresDuringCreationLeaveAValidState) {
    vsp::Pool& pool = TheMachine().GetPool();
    int failures = 0;
    // The pool is armed with a growing n so that each allocation made during creation gets its
    // turn to fail. Every failed creation must leave no device, no link and no framework blocks.
    for (std::uint64_t n = 1; n < 100; ++n) {
        std::uint64_t before = pool.AllocationCount();
        pool.FailAllocationAfter(n);
        CDevice* device =
            Driver().CreateDevice(&CRecordingDevice::s_rtcCRecordingDevice,
                                  u"\\Device\\RuxenInjected", u"\\DosDevices\\RUXENINJ");
        // injected holds when the creation made at least n allocations, so the armed point was
        // reached. For example, a creation that makes 4 allocations reaches it for n from 1 to 4
        // but not for 5.
        bool injected = pool.AllocationCount() - before >= n;
        // The pool is disarmed before Ready and the checks, so that those run with normal
        // allocation.
        pool.FailAllocationAfter(0);
        Ready(device);
        if (device == nullptr) {
            EXPECT_TRUE(injected) << "failed without an injected failure at " << n;
            EXPECT_FALSE(NT_SUCCESS(Driver().GetStatus())) << n;
            EXPECT_EQ(Driver().GetFirstDevice(), nullptr) << n;
            EXPECT_FALSE(NameExists(u"\\DosDevices\\RUXENINJ")) << n;
            EXPECT_EQ(FrameworkBlocks(), 0u) << n;
            ++failures;
            continue;
        }
        EXPECT_TRUE(NameExists(u"\\DosDevices\\RUXENINJ")) << n;
        CDriver::DeleteDevice(device);
        EXPECT_EQ(FrameworkBlocks(), 0u) << n;
        // A success that never reached the armed point means every earlier n has already failed
        // one allocation of the creation, so the test ends here. Going past 99 falls through to
        // FAIL.
        if (!injected) {
            EXPECT_GE(failures, 3); // the device object, its name and its link at least
            return;                 // every allocation of a creation has failed once
        }
    }
    FAIL() << "device creation kept allocating";
}

TEST_F(RuxenDeviceTest, DevicesAreWalkedAndDeletedInListOrder) {
    CRecordingDevice::destroyed.clear();
    std::vector<DEVICE_OBJECT*> created;
    for (int i = 0; i < 3; ++i) {
        auto* device = Create<CRecordingDevice>(&CRecordingDevice::s_rtcCRecordingDevice);
        ASSERT_NE(device, nullptr);
        created.push_back(device->GetDeviceObject());
    }
    std::vector<DEVICE_OBJECT*> listed;
    // This walks the raw DRIVER_OBJECT chain through NextDevice. The framework's own walk below
    // must yield the same objects in the same order.
    for (DEVICE_OBJECT* d = Driver().GetDriverObject()->DeviceObject; d != nullptr;
         d = d->NextDevice)
        listed.push_back(d);
    ASSERT_EQ(listed.size(), 3u);

    std::vector<DEVICE_OBJECT*> walked;
    void* position = Driver().GetFirstDevicePosition();
    // GetNextDevice returns the device at the current position and advances the position, which
    // becomes null after the last device.
    while (position != nullptr)
        walked.push_back(Driver().GetNextDevice(position)->GetDeviceObject());
    EXPECT_EQ(walked, listed);
    EXPECT_EQ(Driver().GetFirstDevice()->GetDeviceObject(), listed.front());

    Driver().DeleteAllDevices();
    // The destructors record their devices in the same order as the driver's list, which shows
    // DeleteAllDevices follows that order.
    EXPECT_EQ(CRecordingDevice::destroyed, listed);
    EXPECT_EQ(Driver().GetFirstDevice(), nullptr);
    EXPECT_EQ(Driver().GetFirstDevicePosition(), nullptr);
}

TEST_F(RuxenDeviceTest, RequestsPassDownTheStack) {
    // Each mode gets a fresh pair of devices. In every mode the lower device's read hook completes
    // the request with success, and only PASS_IRP_DOWN_COMPLETE makes the upper device see the
    // completion.
    for (auto mode : {CDevice::PASS_IRP_DOWN_SKIP, CDevice::PASS_IRP_DOWN_WAIT,
                      CDevice::PASS_IRP_DOWN_COMPLETE}) {
        auto* lower = Create<CRecordingDevice>(&CRecordingDevice::s_rtcCRecordingDevice);
        auto* upper = Create<CPassingDevice>(&CPassingDevice::s_rtcCPassingDevice);
        ASSERT_TRUE(lower && upper);
        ASSERT_TRUE(upper->AttachAbove(lower->GetDeviceObject()));
        EXPECT_EQ(upper->GetLowerDeviceObject(), lower->GetDeviceObject());
        upper->mode = mode;
        TestRequest request(upper->GetDeviceObject(), IRP_MJ_READ);
        request.Send();
        ASSERT_TRUE(request.WaitDone());
        EXPECT_EQ(request.Status(), STATUS_SUCCESS) << "mode " << mode;
        EXPECT_EQ(lower->lastHook, "OnMjRead") << "mode " << mode;
        EXPECT_EQ(upper->completions, mode == CDevice::PASS_IRP_DOWN_COMPLETE ? 1 : 0);
        // Detach returns the lower device the first time and null once nothing is attached.
        EXPECT_EQ(upper->Detach(), lower->GetDeviceObject());
        EXPECT_FALSE(upper->IsAttached());
        EXPECT_EQ(upper->Detach(), nullptr);
        // Deleting all devices makes every pass start from an empty device list.
        Driver().DeleteAllDevices();
    }
}

TEST_F(RuxenDeviceTest, PassingDownWithoutALowerDeviceFailsTheRequest) {
    auto* alone = Create<CPassingDevice>(&CPassingDevice::s_rtcCPassingDevice);
    ASSERT_NE(alone, nullptr);
    // With nothing attached below, every mode fails the request with STATUS_NO_SUCH_DEVICE, both
    // as the send result and as its final status.
    for (auto mode : {CDevice::PASS_IRP_DOWN_SKIP, CDevice::PASS_IRP_DOWN_WAIT,
                      CDevice::PASS_IRP_DOWN_COMPLETE}) {
        alone->mode = mode;
        TestRequest request(alone->GetDeviceObject(), IRP_MJ_READ);
        EXPECT_EQ(request.Send(), STATUS_NO_SUCH_DEVICE) << "mode " << mode;
        ASSERT_TRUE(request.WaitDone());
        EXPECT_EQ(request.Status(), STATUS_NO_SUCH_DEVICE);
    }
}

TEST_F(RuxenDeviceTest, AttachAboveANamedDevice) {
    auto* lower =
        Create<CRecordingDevice>(&CRecordingDevice::s_rtcCRecordingDevice, u"\\Device\\RuxenLower");
    auto* upper = Create<CPassingDevice>(&CPassingDevice::s_rtcCPassingDevice);
    ASSERT_TRUE(lower && upper);
    EXPECT_FALSE(upper->AttachAbove(u"\\Device\\NoSuchDevice"));
    // An unknown name makes AttachAbove return false and sets the device's status to
    // STATUS_OBJECT_NAME_NOT_FOUND.
    EXPECT_EQ(upper->GetStatus(), STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_TRUE(upper->AttachAbove(u"\\Device\\RuxenLower"));
    EXPECT_EQ(upper->GetLowerDeviceObject(), lower->GetDeviceObject());
}

TEST_F(RuxenDeviceTest, RegistryPathIsCopied) {
    EXPECT_EQ(vsp::ToU16(Driver().GetRegistryPath()),
              u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\RuxenHarness");
    DRIVER_OBJECT* driverObject = Driver().GetDriverObject();
    // The second CDriver shares this DRIVER_OBJECT. The PnP dispatch and the unload routine are
    // therefore saved here and put back after it is deleted, so the fixture's driver keeps its
    // own.
    PDRIVER_DISPATCH dispatch = driverObject->MajorFunction[IRP_MJ_PNP];
    DRIVER_UNLOAD* unload = driverObject->DriverUnload;
    DRIVER_START_BLOCK block = {driverObject, nullptr, nullptr, nullptr};
    // With a null registry path the new driver holds an empty path. It leaves AddDevice null, and
    // its OnAddDevice returns STATUS_NO_MORE_ENTRIES.
    auto* pathless = new CDriver(&block);
    ASSERT_NE(pathless, nullptr);
    EXPECT_EQ(pathless->GetRegistryPath()->Length, 0);
    EXPECT_EQ(driverObject->MajorFunction[IRP_MJ_CREATE], &CDriver::DispatchIrp);
    EXPECT_EQ(driverObject->DriverExtension->AddDevice, nullptr);
    EXPECT_EQ(pathless->OnAddDevice(nullptr), STATUS_NO_MORE_ENTRIES);
    delete pathless;
    driverObject->MajorFunction[IRP_MJ_PNP] = dispatch;
    driverObject->DriverUnload = unload;
}

} // namespace
