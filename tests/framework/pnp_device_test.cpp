// Plug and Play devices: state transitions, default handlers, the remove lock and the
// dispatcher's remove-lock rule for function devices.
#include "framework/function_device.h"
#include "tests/framework/framework_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using vsp::test::FrameworkTest;
using vsp::test::TestRequest;
using State = CPnPDevice::DEVICE_STATE;

// Lets a test refuse the start and count StopDevice calls, so it can check what a remove does to a
// device that never started.
class CStatefulDevice : public CPnPDevice {
    RUXEN_DECLARE_DYNCREATE(CStatefulDevice)

public:
    explicit CStatefulDevice(void* block) : CPnPDevice(block) {}
    bool refuseStart = false;
    int stops = 0;

    // A refused start sets m_status to STATUS_DEVICE_NOT_READY and returns FALSE without calling
    // the base. AFailedStartCompletesWithTheDeviceStatus expects the start request to complete
    // with that status and the state to stay STATE_STOPPED.
    BOOLEAN StartDevice() override {
        if (refuseStart) {
            m_status = STATUS_DEVICE_NOT_READY;
            return FALSE;
        }
        return CPnPDevice::StartDevice();
    }
    // Counts each call, then lets the base do its work. After a failed start, a remove is expected
    // to stop the device exactly once.
    void StopDevice() override {
        ++stops;
        CPnPDevice::StopDevice();
    }
};

// A function device that records which Plug and Play hooks ran.
class CWatchedFunctionDevice : public CPnPFunctionDevice {
    RUXEN_DECLARE_DYNCREATE(CWatchedFunctionDevice)

public:
    explicit CWatchedFunctionDevice(void* block) : CPnPFunctionDevice(block) {}
    // Atomic because the hook runs on whichever thread sends the request, while the test thread
    // reads the count.
    std::atomic<int> capabilityQueries{0};
    NTSTATUS OnPnPQueryCapabilities(IRP* irp) override {
        ++capabilityQueries;
        return CPnPFunctionDevice::OnPnPQueryCapabilities(irp);
    }
};

// The bottom of a test stack: completes what reaches it with success.
class CBottomDevice : public CDevice {
    RUXEN_DECLARE_DYNCREATE(CBottomDevice)

public:
    explicit CBottomDevice(void* block) : CDevice(block) {}
    std::atomic<int> pnpRequests{0};
    // Takes the Plug and Play requests a function device passes down. Each one is counted and
    // completed with success, so the device above sees a lower stack that agrees to everything.
    NTSTATUS OnMjOther(IRP* irp) override {
        ++pnpRequests;
        return CompleteRequest(irp, STATUS_SUCCESS);
    }
};

// Each runtime class record names its base class's record. The tests hand these records to
// Driver().CreateDevice to build the device.
constinit CRuntimeClass CStatefulDevice::s_rtcCStatefulDevice =
    RuxenRuntimeClassOf<CStatefulDevice>("CStatefulDevice", &CPnPDevice::s_rtcCPnPDevice);
constinit CRuntimeClass CWatchedFunctionDevice::s_rtcCWatchedFunctionDevice =
    RuxenRuntimeClassOf<CWatchedFunctionDevice>("CWatchedFunctionDevice",
                                                &CPnPFunctionDevice::s_rtcCPnPFunctionDevice);
constinit CRuntimeClass CBottomDevice::s_rtcCBottomDevice =
    RuxenRuntimeClassOf<CBottomDevice>("CBottomDevice", &CDevice::s_rtcCDevice);

class RuxenPnPDeviceTest : public FrameworkTest {
protected:
    // Presets Information so a test can tell whether a handler changed it. Waits for completion,
    // then keeps Information in m_lastInformation for the caller to check.
    NTSTATUS SendPnP(CDevice* device, UCHAR minor, ULONG_PTR information = 0) {
        TestRequest request(device->GetDeviceObject(), IRP_MJ_PNP, minor);
        request.Irp()->IoStatus.Information = information;
        request.Send();
        EXPECT_TRUE(request.WaitDone());
        m_lastInformation = request.Information();
        return request.Status();
    }
    ULONG_PTR m_lastInformation = 0;
};

// Each case begins with a fresh device in STATE_STOPPED. For example, "cancelled query-stop" goes
// start to STARTED, query-stop to STOP_PENDING, then cancel-stop back to STARTED. A cancel with no
// query before it leaves the device STARTED.
TEST_F(RuxenPnPDeviceTest, StatesFollowTheRequests) {
    struct Step {
        UCHAR minor;
        State state;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"query-stop, stop, start",
         {{IRP_MN_QUERY_STOP_DEVICE, State::STATE_STOP_PENDING},
          {IRP_MN_STOP_DEVICE, State::STATE_STOPPED},
          {IRP_MN_START_DEVICE, State::STATE_STARTED}}},
        {"cancel-remove without a query",
         {{IRP_MN_START_DEVICE, State::STATE_STARTED},
          {IRP_MN_CANCEL_REMOVE_DEVICE, State::STATE_STARTED}}},
        {"cancel-stop without a query",
         {{IRP_MN_START_DEVICE, State::STATE_STARTED},
          {IRP_MN_CANCEL_STOP_DEVICE, State::STATE_STARTED}}},
        {"cancelled query-remove",
         {{IRP_MN_START_DEVICE, State::STATE_STARTED},
          {IRP_MN_QUERY_REMOVE_DEVICE, State::STATE_REMOVE_PENDING},
          {IRP_MN_CANCEL_REMOVE_DEVICE, State::STATE_STARTED}}},
        {"cancelled query-stop",
         {{IRP_MN_START_DEVICE, State::STATE_STARTED},
          {IRP_MN_QUERY_STOP_DEVICE, State::STATE_STOP_PENDING},
          {IRP_MN_CANCEL_STOP_DEVICE, State::STATE_STARTED}}},
        {"surprise removal, remove",
         {{IRP_MN_START_DEVICE, State::STATE_STARTED},
          {IRP_MN_SURPRISE_REMOVAL, State::STATE_SURPRISE_REMOVED},
          {IRP_MN_REMOVE_DEVICE, State::STATE_REMOVED}}},
        {"query-remove, remove",
         {{IRP_MN_QUERY_REMOVE_DEVICE, State::STATE_REMOVE_PENDING},
          {IRP_MN_REMOVE_DEVICE, State::STATE_REMOVED}}},
    };
    for (const Case& c : cases) {
        auto* device = static_cast<CStatefulDevice*>(
            Driver().CreateDevice(&CStatefulDevice::s_rtcCStatefulDevice, nullptr, nullptr));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetDeviceState(), State::STATE_STOPPED);
        for (const Step& step : c.steps) {
            EXPECT_EQ(SendPnP(device, step.minor), STATUS_SUCCESS) << c.name;
            EXPECT_EQ(device->GetDeviceState(), step.state)
                << c.name << ", minor " << int(step.minor);
        }
        // Deletes the case's device so the next case starts from a new one rather than from the
        // state left behind.
        Driver().DeleteAllDevices();
    }
}

// The device has no lower device, so the defaults complete the request themselves. The queries
// come back with STATUS_NOT_SUPPORTED, usage notification with STATUS_UNSUCCESSFUL and query-stop
// with success. In every case the preset Information of 5 is left as it was.
TEST_F(RuxenPnPDeviceTest, UnattachedDefaultsCompleteWithTheirStatus) {
    auto* device = static_cast<CStatefulDevice*>(
        Driver().CreateDevice(&CStatefulDevice::s_rtcCStatefulDevice, nullptr, nullptr));
    ASSERT_NE(device, nullptr);
    struct Case {
        UCHAR minor;
        NTSTATUS status;
    };
    const Case cases[] = {
        {IRP_MN_QUERY_DEVICE_RELATIONS, STATUS_NOT_SUPPORTED}, // the request's own status
        {IRP_MN_QUERY_CAPABILITIES, STATUS_NOT_SUPPORTED},
        {IRP_MN_QUERY_DEVICE_TEXT, STATUS_NOT_SUPPORTED},
        {IRP_MN_QUERY_ID, STATUS_NOT_SUPPORTED},
        {IRP_MN_QUERY_INTERFACE, STATUS_NOT_SUPPORTED},
        {IRP_MN_DEVICE_USAGE_NOTIFICATION, STATUS_UNSUCCESSFUL},
        {IRP_MN_QUERY_STOP_DEVICE, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendPnP(device, c.minor, 5), c.status) << "minor " << int(c.minor);
        EXPECT_EQ(m_lastInformation, 5u) << "minor " << int(c.minor);
    }
    // Unlike the Plug and Play defaults above, the power request completes with success and its
    // Information set to 0.
    TestRequest power(device->GetDeviceObject(), IRP_MJ_POWER, IRP_MN_SET_POWER);
    power.Irp()->IoStatus.Information = 5;
    EXPECT_EQ(power.Send(), STATUS_SUCCESS);
    ASSERT_TRUE(power.WaitDone());
    EXPECT_EQ(power.Information(), 0u);
}

// A device whose start failed still accepts a remove, and the remove calls StopDevice once.
TEST_F(RuxenPnPDeviceTest, AFailedStartCompletesWithTheDeviceStatus) {
    auto* device = static_cast<CStatefulDevice*>(
        Driver().CreateDevice(&CStatefulDevice::s_rtcCStatefulDevice, nullptr, nullptr));
    ASSERT_NE(device, nullptr);
    device->refuseStart = true;
    EXPECT_EQ(SendPnP(device, IRP_MN_START_DEVICE), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(device->GetDeviceState(), State::STATE_STOPPED);
    EXPECT_EQ(SendPnP(device, IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(device->stops, 1);
}

// Two holders: the remove's own acquisition and one other. ReleaseAndWait drops the first and
// blocks until the second is released.
TEST_F(RuxenPnPDeviceTest, RemoveLockDrainsBeforeRemoval) {
    CRemoveLock lock;
    EXPECT_EQ(lock.Acquire(), STATUS_SUCCESS); // the remove request's own acquisition
    EXPECT_EQ(lock.Acquire(), STATUS_SUCCESS); // somebody else's
    CEvent drained;
    std::thread remover([&] {
        lock.ReleaseAndWait();
        drained.Signal();
    });
    // Once removal has begun, every acquisition fails; the holder still holds.
    NTSTATUS late = STATUS_SUCCESS;
    // The remover thread may not have begun yet, so the loop retries until an acquisition is
    // refused. Each success is released at once so it adds no holder, and the deadline bounds the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (late == STATUS_SUCCESS && std::chrono::steady_clock::now() < deadline) {
        late = lock.Acquire();
        if (late == STATUS_SUCCESS) {
            lock.Release();
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(late, STATUS_DELETE_PENDING);
    // Still unsignalled, because the second acquisition is still held.
    EXPECT_EQ(drained.ReadState(), 0);
    lock.Release();
    EXPECT_EQ(drained.Acquire(10000), STATUS_SUCCESS);
    remover.join();
}

// The bottom device is created first, and its device object is passed to the function device. That
// makes the function device attach above it, so requests it forwards reach CBottomDevice.
class RuxenFunctionDeviceTest : public RuxenPnPDeviceTest {
protected:
    void SetUp() override {
        RuxenPnPDeviceTest::SetUp();
        m_bottom = static_cast<CBottomDevice*>(
            Driver().CreateDevice(&CBottomDevice::s_rtcCBottomDevice, nullptr, nullptr));
        ASSERT_NE(m_bottom, nullptr);
        m_device = static_cast<CWatchedFunctionDevice*>(
            Driver().CreateDevice(&CWatchedFunctionDevice::s_rtcCWatchedFunctionDevice, nullptr,
                                  nullptr, m_bottom->GetDeviceObject()));
        ASSERT_NE(m_device, nullptr);
    }
    CBottomDevice* m_bottom = nullptr;
    CWatchedFunctionDevice* m_device = nullptr;
};

// The start and the capability query each pass down, which gives the bottom device 2 requests.
// EnableAllInterfaces succeeds with nothing to enable, while naming one GUID that was never
// registered fails.
TEST_F(RuxenFunctionDeviceTest, AttachesAboveItsPhysicalDevice) {
    EXPECT_EQ(m_device->GetPhysicalDeviceObject(), m_bottom->GetDeviceObject());
    EXPECT_EQ(m_device->GetLowerDeviceObject(), m_bottom->GetDeviceObject());
    EXPECT_EQ(SendPnP(m_device, IRP_MN_START_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(m_device->GetDeviceState(), State::STATE_STARTED); // no interfaces to enable
    EXPECT_EQ(SendPnP(m_device, IRP_MN_QUERY_CAPABILITIES), STATUS_SUCCESS);
    EXPECT_EQ(m_device->capabilityQueries.load(), 1);
    EXPECT_EQ(m_bottom->pnpRequests.load(), 2);
    // Without an interface registered, there is nothing to enable or remove.
    static const GUID kSome = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_FALSE(m_device->EnableInterface(&kSome, TRUE));
    EXPECT_FALSE(m_device->DeregisterInterface(&kSome));
    EXPECT_TRUE(m_device->EnableAllInterfaces(TRUE));
}

// Created with no lower device object, the device is not attached. RegisterInterface refuses it
// and leaves the device status at STATUS_SUCCESS.
TEST_F(RuxenFunctionDeviceTest, AnUnattachedDeviceRegistersNoInterface) {
    auto* alone = static_cast<CPnPFunctionDevice*>(Driver().CreateDevice(
        &CPnPFunctionDevice::s_rtcCPnPFunctionDevice, nullptr, nullptr, nullptr));
    ASSERT_NE(alone, nullptr);
    EXPECT_FALSE(alone->IsAttached());
    static const GUID kSome = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_FALSE(alone->RegisterInterface(&kSome));
    EXPECT_EQ(alone->GetStatus(), STATUS_SUCCESS); // refused before any call
}

// The open handle keeps the remove waiting. While it waits, Plug and Play requests and new creates
// are refused before they reach any hook, and closing the handle lets the remove finish.
TEST_F(RuxenFunctionDeviceTest, HandlesHoldTheRemoveLock) {
    auto create = std::make_unique<TestRequest>(m_device->GetDeviceObject(), IRP_MJ_CREATE);
    EXPECT_EQ(create->Send(), STATUS_SUCCESS);
    EXPECT_EQ(m_device->GetHandleCount(), 1);

    // The remove request waits for the open handle.
    TestRequest remove(m_device->GetDeviceObject(), IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    std::thread remover([&] { remove.Send(); });
    // Until the handle closes, Plug and Play requests and new handles are refused unseen.
    NTSTATUS status = STATUS_SUCCESS;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls until the remove has begun. The first query answered with STATUS_DELETE_PENDING shows
    // it, and that query's preset Information of 9 comes back as 0.
    while (status != STATUS_DELETE_PENDING && std::chrono::steady_clock::now() < deadline) {
        TestRequest query(m_device->GetDeviceObject(), IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES);
        query.Irp()->IoStatus.Information = 9;
        query.Send();
        ASSERT_TRUE(query.WaitDone());
        status = query.Status();
        if (status == STATUS_DELETE_PENDING)
            EXPECT_EQ(query.Information(), 0u);
        else
            std::this_thread::yield();
    }
    ASSERT_EQ(status, STATUS_DELETE_PENDING);
    // A snapshot taken so the next query can be shown not to reach OnPnPQueryCapabilities.
    int queriesSeen = m_device->capabilityQueries.load();
    {
        TestRequest query(m_device->GetDeviceObject(), IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES);
        EXPECT_EQ(query.Send(), STATUS_DELETE_PENDING);
    }
    EXPECT_EQ(m_device->capabilityQueries.load(), queriesSeen);
    {
        TestRequest secondHandle(m_device->GetDeviceObject(), IRP_MJ_CREATE);
        EXPECT_EQ(secondHandle.Send(), STATUS_DELETE_PENDING);
    }
    // The remove must still be waiting, because the handle from the first create is still open.
    EXPECT_FALSE(remove.Done());

    // The close ends the handle's hold, which lets the waiting remove go ahead and complete.
    TestRequest close(m_device->GetDeviceObject(), IRP_MJ_CLOSE);
    EXPECT_EQ(close.Send(), STATUS_SUCCESS);
    ASSERT_TRUE(remove.WaitDone());
    remover.join();
    EXPECT_EQ(remove.Status(), STATUS_SUCCESS);
    // The device is gone; the one below stays.
    EXPECT_EQ(Driver().GetFirstDevice(), m_bottom);
    EXPECT_EQ(m_bottom->GetDeviceObject()->AttachedDevice, nullptr);
}

} // namespace
