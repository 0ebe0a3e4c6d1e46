// A client driver image on the framework, loaded by service name through the machine's Plug and
// Play manager: its device, link and interface come and go with the device node, a removal waits
// for open handles, and the unload leaves nothing of the framework's behind.
#include "framework/object.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/pnp_manager.h"
#include "tests/framework/driver/test_driver_probe.h"
#include "tests/framework/driver/vav_driver.h"
#include "tests/support/holding_filter.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vsp::PnpManager;
using vsp::test::HoldingFilter;

constexpr auto kWait = 10000ms;

class RuxenPnPLifecycleTest : public vsp::test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(
            Pnp().InstallService("RuxenTest", "\\SystemRoot\\System32\\drivers\\ruxentest.sys"),
            STATUS_SUCCESS);
        vsp::RootDeviceSpec spec;
        spec.service = "RuxenTest";
        spec.description = "Vav test port";
        ASSERT_EQ(Pnp().CreateRootDevice(spec, &m_instance), STATUS_SUCCESS);
    }

    PnpManager& Pnp() { return TheMachine().Pnp(); }
    SIZE_T FrameworkBlocks() { return TheMachine().GetPool().LiveBlocks(kRuxenPoolTag); }

    NTSTATUS Open(std::u16string_view name, FILE_OBJECT** file) {
        return TheMachine().Io().OpenFile(name, vsp::FileOpenParameters{}, file);
    }
    void Close(FILE_OBJECT* file) {
        TheMachine().Io().CleanupFile(file);
        ObDereferenceObject(file);
    }
    bool Exists(std::u16string_view name) {
        FILE_OBJECT* file = nullptr;
        if (!NT_SUCCESS(Open(name, &file)))
            return false;
        Close(file);
        return true;
    }
    // The probe of the loaded test driver image.
    TestDriverProbe* Probe() {
        void* image = dlopen("libruxentest.so", RTLD_NOW | RTLD_NOLOAD);
        if (image == nullptr)
            return nullptr;
        auto probe =
            reinterpret_cast<TestDriverProbeFunction>(dlsym(image, kRuxenTestDriverProbeSymbol));
        dlclose(image); // the machine keeps it loaded
        return probe != nullptr ? probe() : nullptr;
    }

    std::string m_instance;
};

TEST_F(RuxenPnPLifecycleTest, DeviceLinkAndInterfaceFollowTheNode) {
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Start, m_instance, kWait), STATUS_SUCCESS)
        << Pnp().Node(m_instance)->problemText;
    EXPECT_EQ(Pnp().Node(m_instance)->state, vsp::DeviceNodeState::Started);
    EXPECT_TRUE(Exists(u"\\Device\\VavADA0"));
    EXPECT_TRUE(Exists(u"\\DosDevices\\VAVADA0"));
    auto interfaces = Pnp().EnabledInterfaces(kComPortInterface);
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].instanceId, m_instance);

    // An open handle holds the removal back.
    FILE_OBJECT* file = nullptr;
    ASSERT_EQ(Open(u"\\DosDevices\\VAVADA0", &file), STATUS_SUCCESS);
    TestDriverProbe* probe = Probe();
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(probe->WaitFor(TestDriverProbe::PhysicalDeviceFound, 0ms));
    auto remove = Pnp().Queue(PnpManager::Action::Remove, m_instance);
    ASSERT_TRUE(probe->WaitFor(TestDriverProbe::RemoveWaiting, kWait));
    EXPECT_FALSE(remove->Done());

    Close(file);
    ASSERT_TRUE(remove->Wait(kWait));
    EXPECT_EQ(remove->Status(), STATUS_SUCCESS);
    EXPECT_FALSE(Exists(u"\\Device\\VavADA0"));
    EXPECT_FALSE(Exists(u"\\DosDevices\\VAVADA0"));
    EXPECT_TRUE(Pnp().EnabledInterfaces(kComPortInterface).empty());
    // The last node went, so the driver unloaded: devices, strings, static objects and the
    // start code's table went with it.
    EXPECT_EQ(Probe(), nullptr);
    EXPECT_EQ(FrameworkBlocks(), 0u);
}

TEST_F(RuxenPnPLifecycleTest, AnOpenUnderWayReachesTheDeviceBeforeItsRemoval) {
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Start, m_instance, kWait), STATUS_SUCCESS);
    // A filter above the device holds the create requests that reach it.
    HoldingFilter filter(u"\\Device\\VavADA0", IRP_MJ_CREATE);
    // The open passes the I/O manager's checks; its create is on its way down the stack.
    FILE_OBJECT* file = nullptr;
    NTSTATUS opened = STATUS_PENDING;
    std::thread opener([&] { opened = Open(u"\\DosDevices\\VAVADA0", &file); });
    ASSERT_TRUE(filter.WaitHeld());

    auto remove = Pnp().Queue(PnpManager::Action::Remove, m_instance);
    ASSERT_TRUE(filter.WaitSeen(IRP_MN_QUERY_REMOVE_DEVICE, kWait));
    // The device and its framework object must outlive the create: the remove request waits
    // for it.
    bool removedUnderTheOpen = filter.WaitSeen(IRP_MN_REMOVE_DEVICE, 500ms);
    EXPECT_FALSE(removedUnderTheOpen) << "the device was removed while an open was under way";
    filter.Release(removedUnderTheOpen ? STATUS_NO_SUCH_DEVICE : STATUS_SUCCESS);
    opener.join();
    if (NT_SUCCESS(opened)) {
        // The handle holds the removal back until it closes.
        TestDriverProbe* probe = Probe();
        ASSERT_NE(probe, nullptr);
        ASSERT_TRUE(probe->WaitFor(TestDriverProbe::RemoveWaiting, kWait));
        EXPECT_FALSE(remove->Done());
        Close(file);
    }
    ASSERT_TRUE(remove->Wait(kWait));
    EXPECT_EQ(remove->Status(), STATUS_SUCCESS);
    EXPECT_EQ(FrameworkBlocks(), 0u);
}

TEST_F(RuxenPnPLifecycleTest, StopAndStartAgain) {
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Start, m_instance, kWait), STATUS_SUCCESS);
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Stop, m_instance, kWait), STATUS_SUCCESS);
    EXPECT_TRUE(Pnp().EnabledInterfaces(kComPortInterface).empty());
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Start, m_instance, kWait), STATUS_SUCCESS);
    EXPECT_EQ(Pnp().EnabledInterfaces(kComPortInterface).size(), 1u);
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Remove, m_instance, kWait), STATUS_SUCCESS);
    EXPECT_EQ(FrameworkBlocks(), 0u);
}

TEST_F(RuxenPnPLifecycleTest, AllocationFailuresDuringStartLeaveAValidState) {
    vsp::Pool& pool = TheMachine().GetPool();
    int failures = 0;
    for (std::uint64_t n = 1; n < 400; ++n) {
        std::uint64_t before = pool.AllocationCount();
        pool.FailAllocationAfter(n);
        NTSTATUS status = Pnp().Run(PnpManager::Action::Start, m_instance, kWait);
        bool injected = pool.AllocationCount() - before >= n;
        pool.FailAllocationAfter(0);
        ASSERT_NE(status, STATUS_IO_TIMEOUT) << n;
        if (!NT_SUCCESS(status)) {
            ASSERT_TRUE(injected) << n << ": " << Pnp().Node(m_instance)->problemText;
            EXPECT_FALSE(Exists(u"\\DosDevices\\VAVADA0")) << n;
            EXPECT_TRUE(Pnp().EnabledInterfaces(kComPortInterface).empty()) << n;
            EXPECT_EQ(FrameworkBlocks(), 0u) << n;
            ++failures;
            continue;
        }
        EXPECT_TRUE(Exists(u"\\DosDevices\\VAVADA0")) << n;
        ASSERT_EQ(Pnp().Run(PnpManager::Action::Remove, m_instance, kWait), STATUS_SUCCESS) << n;
        EXPECT_EQ(FrameworkBlocks(), 0u) << n;
        if (!injected) {
            EXPECT_GT(failures, 5);
            return;
        }
    }
    FAIL() << "the start kept allocating";
}

} // namespace
