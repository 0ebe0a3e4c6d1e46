// The start code of a client image: this test program links it like a driver image does, with a
// driver class, static objects, initialisers and terminators of its own, and the machine's I/O
// manager enters it as it enters a driver.
#include "framework/driver_start.h"
#include "platform/kernel/io_manager.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the image's code did, in order.
std::vector<std::string>& Log() {
    // A function-local static is built on first use, so the log already exists when this image's
    // static objects and initialisers write to it during load.
    static std::vector<std::string> log;
    return log;
}

// Knobs of the next load.
NTSTATUS g_constructorStatus = STATUS_SUCCESS;
// CStartDriver's constructor reads these two settings, and SetUp resets them before each test.
bool g_createDevice = false;

class CStartDriver : public CDriver {
    RUXEN_DECLARE_DYNCREATE(CStartDriver)

public:
    // If device creation was requested and fails, the constructor returns without touching
    // m_status. Otherwise a still-successful status is replaced by g_constructorStatus, which lets
    // a test fail the load on purpose.
    explicit CStartDriver(void* block) : CDriver(block) {
        Log().push_back("driver");
        if (g_createDevice && CreateDevice(&CDevice::s_rtcCDevice, nullptr, nullptr) == nullptr)
            return;
        if (NT_SUCCESS(m_status))
            m_status = g_constructorStatus;
    }
    ~CStartDriver() override { Log().push_back("~driver"); }

    NTSTATUS OnAddDevice(DEVICE_OBJECT*) override {
        Log().push_back("add device");
        return STATUS_SUCCESS;
    }
};

// This links CStartDriver's record to CDriver's record, which the load test checks through
// baseClass.
RUXEN_IMPLEMENT_DYNCREATE(CStartDriver, CDriver);

} // namespace

// This names CStartDriver as the class the start code constructs. RuxenGetDriver returns that
// instance while the image is loaded.
RUXEN_DRIVER_CLASS(CStartDriver)

namespace {

// A static object that says when it is made and destroyed, and owns framework memory.
template <int Id> struct CStaticRecorder {
    // Id tells the two instances apart in the log. Because text holds framework memory, a zero
    // block count after unload shows that both destructors ran.
    CStaticRecorder() : text(u"static object") { Log().push_back("static " + std::to_string(Id)); }
    ~CStaticRecorder() { Log().push_back("~static " + std::to_string(Id)); }
    CUnicodeString text;
};

// The plain-stage initialiser is the first entry logged during a load.
RuxenImageInitializer g_plain(RuxenInitializerStage::Plain,
                              [](void*) { Log().push_back("plain"); });
// The static objects are constructed in declaration order (static 1, then static 2) and destroyed
// in reverse at unload.
RuxenStaticObject<CStaticRecorder<1>> g_first;
RuxenStaticObject<CStaticRecorder<2>> g_second;
// The terminator is the last entry logged at unload.
RuxenImageTerminator g_terminator([](void*) { Log().push_back("terminator"); });

constexpr std::u16string_view kRegistryPath =
    u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\RuxenStart";

// Passing FALSE as the third argument starts the image without plug and play, so no AddDevice
// routine is installed.
NTSTATUS EntryWithoutPnP(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath) {
    return RuxenDriverEntry(driverObject, registryPath, FALSE);
}

class RuxenStartCodeTest : public vsp::test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        Log().clear();
        g_constructorStatus = STATUS_SUCCESS;
        g_createDevice = false;
    }
    // The I/O manager calls entry as the driver's entry point. By default that is the start code's
    // DriverEntry.
    NTSTATUS Load(DRIVER_INITIALIZE* entry = &DriverEntry) {
        return TheMachine().Io().CreateDriver(u"RuxenStart", kRegistryPath, entry, &m_driverObject);
    }
    void Unload() {
        TheMachine().Io().UnloadDriver(m_driverObject);
        m_driverObject = nullptr;
    }
    SIZE_T FrameworkBlocks() { return TheMachine().GetPool().LiveBlocks(kRuxenPoolTag); }

    DRIVER_OBJECT* m_driverObject = nullptr;
};

// A load logs the plain initialiser, the static objects in order, then the driver constructor. An
// unload reverses this: the driver destructor, the static objects backwards, then the terminator.
TEST_F(RuxenStartCodeTest, LoadAndUnloadRunInTheirOrder) {
    g_createDevice = true;
    ASSERT_EQ(Load(), STATUS_SUCCESS);
    EXPECT_EQ(Log(), (std::vector<std::string>{"plain", "static 1", "static 2", "driver"}));
    ASSERT_NE(RuxenGetDriver(), nullptr);
    EXPECT_TRUE(RuxenGetDriver()->IsKindOf(&CStartDriver::s_rtcCStartDriver));
    EXPECT_EQ(RuxenGetDriver()->GetDriverObject(), m_driverObject);
    EXPECT_EQ(vsp::ToU16(RuxenGetDriver()->GetRegistryPath()), kRegistryPath);
    EXPECT_STREQ(CStartDriver::s_rtcCStartDriver.className, "CStartDriver");
    EXPECT_EQ(CStartDriver::s_rtcCStartDriver.baseClass, &CDriver::s_rtcCDriver);
    EXPECT_EQ(CStartDriver::s_rtcCStartDriver.objectSize, sizeof(CStartDriver));
    EXPECT_EQ(m_driverObject->DriverUnload, &RuxenDriverUnload);
    EXPECT_EQ(m_driverObject->DriverExtension->AddDevice, &RuxenAddDevice);
    EXPECT_EQ(m_driverObject->MajorFunction[IRP_MJ_PNP], &CDriver::DispatchIrp);
    EXPECT_EQ(m_driverObject->DriverExtension->AddDevice(m_driverObject, nullptr), STATUS_SUCCESS);
    // The device object comes from the constructor's CreateDevice, which runs because
    // g_createDevice is set.
    EXPECT_NE(m_driverObject->DeviceObject, nullptr);

    Log().clear();
    Unload();
    EXPECT_EQ(Log(), (std::vector<std::string>{"~driver", "~static 2", "~static 1", "terminator"}));
    EXPECT_EQ(RuxenGetDriver(), nullptr);
    // After unload no framework blocks remain, so the driver, its path, its device, the static
    // strings and the exit table have all been returned.
    EXPECT_EQ(FrameworkBlocks(), 0u);
}

TEST_F(RuxenStartCodeTest, ADriverWithoutPlugAndPlayHasNoAddDevice) {
    ASSERT_EQ(Load(&EntryWithoutPnP), STATUS_SUCCESS);
    EXPECT_EQ(m_driverObject->DriverExtension->AddDevice, nullptr);
    Unload();
}

TEST_F(RuxenStartCodeTest, ExitRoutinesRunBackwardsAndTheTableGrows) {
    ASSERT_EQ(Load(), STATUS_SUCCESS); // the two static objects hold two of the 16 entries
    static std::vector<intptr_t> ran;
    ran.clear();
    auto record = [](void* context) { ran.push_back(reinterpret_cast<intptr_t>(context)); };
    // The static objects already hold 2 of the 16 entries, so i == 14 is the 17th registration.
    // Only that growth allocation fails, and only that call returns -1; the next registration
    // grows the table successfully.
    for (intptr_t i = 0; i < 40; ++i) {
        // The 17th entry needs a larger table; when it cannot be had, that one is refused.
        if (i == 14)
            TheMachine().GetPool().FailAllocationAfter(1);
        EXPECT_EQ(RuxenAtExit(record, reinterpret_cast<void*>(i)), i == 14 ? -1 : 0) << i;
    }
    Unload();
    std::vector<intptr_t> expected;
    // Exit routines run in reverse registration order, so the expected list runs from 39 down to 0
    // without the refused 14.
    for (intptr_t i = 39; i >= 0; --i) {
        if (i != 14)
            expected.push_back(i);
    }
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(RuxenAtExit(record, nullptr), -1); // no table while unloaded
    EXPECT_EQ(FrameworkBlocks(), 0u);
}

// The constructor's failure status becomes the load's result, and everything that was set up is
// undone in reverse, down to the terminator.
TEST_F(RuxenStartCodeTest, AFailingDriverClassFailsTheLoadAndTearsDown) {
    g_constructorStatus = STATUS_DEVICE_NOT_READY;
    g_createDevice = true;
    EXPECT_EQ(Load(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(RuxenGetDriver(), nullptr);
    EXPECT_EQ(Log(), (std::vector<std::string>{"plain", "static 1", "static 2", "driver", "~driver",
                                               "~static 2", "~static 1", "terminator"}));
    EXPECT_EQ(FrameworkBlocks(), 0u);
}

TEST_F(RuxenStartCodeTest, AllocationFailuresDuringTheLoadLeaveAValidState) {
    vsp::Pool& pool = TheMachine().GetPool();
    g_createDevice = true;
    int failures = 0;
    // Each pass makes the nth allocation of a load fail. A load that never reaches n allocations
    // succeeds without an injected failure, which means every allocation point has been tried and
    // the test can end.
    for (std::uint64_t n = 1; n < 200; ++n) {
        Log().clear();
        std::uint64_t before = pool.AllocationCount();
        pool.FailAllocationAfter(n);
        NTSTATUS status = Load();
        // The pass counts as injected only if the load made at least n allocations.
        bool injected = pool.AllocationCount() - before >= n;
        // Injection is switched off before any teardown, so unloading cannot itself be made to
        // fail.
        pool.FailAllocationAfter(0);
        if (!NT_SUCCESS(status)) {
            EXPECT_TRUE(injected) << n;
            EXPECT_EQ(RuxenGetDriver(), nullptr) << n;
            EXPECT_EQ(FrameworkBlocks(), 0u) << n;
            // Whatever was constructed was destroyed.
            int made = 0;
            // rfind at position 0 is a prefix test. Each "static" entry counts +1 and each
            // "~static" entry counts -1, so a balanced log sums to zero.
            for (const std::string& entry : Log())
                made +=
                    entry.rfind("static", 0) == 0 ? 1 : (entry.rfind("~static", 0) == 0 ? -1 : 0);
            EXPECT_EQ(made, 0) << n;
            ++failures;
            continue;
        }
        ASSERT_NE(RuxenGetDriver(), nullptr) << n;
        Unload();
        EXPECT_EQ(FrameworkBlocks(), 0u) << n;
        if (!injected) {
            EXPECT_GE(failures, 4); // the exit table, the driver, its path, its device
            return;
        }
    }
    FAIL() << "the load kept allocating";
}

} // namespace
