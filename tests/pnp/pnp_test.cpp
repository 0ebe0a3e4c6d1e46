/*
 * Drives the simulated machine's plug-and-play manager with a test driver. The tests cover
 * creating root port nodes and numbering their instance and driver keys; starting, stopping,
 * removing and deleting them; bringing them back after Reboot; problem codes for drivers that fail
 * to load; a start filtered node by node; unloading only after the last close has returned; and
 * the target-relation query. PnpTest makes nodes with CreatePort, runs actions through Pnp(), then
 * checks namespace names, enabled COM-port interfaces, registry keys and the driver's tagged pool
 * blocks.
 */
#include "platform/base/text.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/ntddk.h"
#include "platform/kernel/object_namespace.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/machine/machine.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "tests/pnp/test_driver/test_driver.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vsp::test {
namespace {

using namespace std::chrono_literals;

// Default service name; the driver object checked after removal, \Driver\vsptestdrv, carries this
// name.
constexpr char kService[] = "vsptestdrv";

class PnpTest : public MachineTest {
protected:
    PnpManager& Pnp() { return TheMachine().Pnp(); }

    // Installs the test driver's service and creates one virtual-port node for it.
    std::string
    CreatePort(const std::string& service = kService,
               const std::string& image = "\\SystemRoot\\System32\\drivers\\vsptestdrv.sys") {
        // EXPECT instead of ASSERT, because gtest's ASSERT macros work only in functions returning
        // void. Tests call this more than once for the same service, and each install is expected
        // to succeed.
        EXPECT_EQ(Pnp().InstallService(service, image), STATUS_SUCCESS);
        RootDeviceSpec spec;
        spec.service = service;
        spec.description = "Virtual Serial Port";
        std::string id;
        // CreateRootDevice writes the new instance id, such as ROOT\PORTS\0000, into id.
        EXPECT_EQ(Pnp().CreateRootDevice(spec, &id), STATUS_SUCCESS);
        return id;
    }
    bool NameExists(const std::u16string& name) {
        // Success of a lookup in the machine's object namespace is taken to mean the name exists.
        ObjectNamespace::Found found;
        return NT_SUCCESS(TheMachine().Namespace().Lookup(name, &found, false));
    }
    // Counts the pool blocks still live under the test driver's four-character tag. A count of 0
    // after removal is how the tests tell that the driver was unloaded.
    SIZE_T DriverBlocks() {
        return TheMachine().GetPool().LiveBlocks(MakePoolTag(kTestDriverTag[0], kTestDriverTag[1],
                                                             kTestDriverTag[2], kTestDriverTag[3]));
    }
};

TEST_F(PnpTest, RootNodesGetConsecutiveInstanceIdsAndTheirKeys) {
    // Each call takes the next instance number, and the new node starts out NotStarted.
    std::string first = CreatePort();
    std::string second = CreatePort();
    EXPECT_EQ(first, "ROOT\\PORTS\\0000");
    EXPECT_EQ(second, "ROOT\\PORTS\\0001");
    std::optional<DeviceNodeInfo> node = Pnp().Node(first);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->hardwareIds, std::vector<std::string>{"*VSP"});
    EXPECT_EQ(node->className, "Ports");
    EXPECT_EQ(node->classGuid, "{4D36E978-E325-11CE-BFC1-08002BE10318}");
    EXPECT_EQ(node->state, DeviceNodeState::NotStarted);
    EXPECT_EQ(Pnp().Nodes().size(), 2u);
}

// Instance and driver keys take the lowest free four-digit number: a number a deleted node
// left is given again, and keys that are numbered otherwise do not count.
TEST_F(PnpTest, NewNodesAndDriverKeysTakeTheLowestFreeNumber) {
    // Pre-made keys. Under Enum only 0003 has four digits, so 12, 00001 and x004 are ignored.
    // Under the class key 0000 and 0002 are taken, and 1 is ignored.
    Registry& registry = TheMachine().GetRegistry();
    const std::u16string ports = u"HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\PORTS\\";
    const std::u16string classes = u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E978-"
                                   u"E325-11CE-BFC1-08002BE10318}\\";
    for (const std::u16string& taken :
         {ports + u"0003", ports + u"12", ports + u"00001", ports + u"x004", classes + u"0000",
          classes + u"0002", classes + u"1"}) {
        Registry::KeyPtr key;
        ASSERT_EQ(registry.CreatePath(taken, key), RegistryStatus::Success);
    }
    // The first three nodes get 0000 to 0002, because the first taken number is 0003.
    std::vector<std::string> ids = {CreatePort(), CreatePort(), CreatePort()};
    EXPECT_EQ(ids, (std::vector<std::string>{"ROOT\\PORTS\\0000", "ROOT\\PORTS\\0001",
                                             "ROOT\\PORTS\\0002"}));
    // Deleting 0001 frees it. The next node gets 0001 back, and the one after skips the preset
    // 0003 and gets 0004.
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Delete, ids[1]), STATUS_SUCCESS);
    EXPECT_EQ(CreatePort(), "ROOT\\PORTS\\0001");
    EXPECT_EQ(CreatePort(), "ROOT\\PORTS\\0004");

    // Starts the node and opens its driver key through the PDO. It then reads the Driver value
    // stored under the node's Enum key, which names the class key given to that node.
    auto driverKey = [&](const std::string& id) {
        EXPECT_EQ(Pnp().Run(PnpManager::Action::Start, id), STATUS_SUCCESS);
        DEVICE_OBJECT* pdo = Pnp().ReferencePhysicalDevice(id);
        EXPECT_NE(pdo, nullptr);
        // Returns an empty string rather than using a null PDO, so the comparison fails instead of
        // crashing.
        if (pdo == nullptr)
            return std::u16string();
        HANDLE handle = nullptr;
        EXPECT_EQ(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DRIVER, KEY_READ, &handle),
                  STATUS_SUCCESS);
        // The key handle and the PDO reference are released before the registry is read directly.
        ZwClose(handle);
        ObDereferenceObject(pdo);
        Registry::KeyPtr node;
        RegistryValue value;
        // The Enum key is named by the last part of the id, for example 0000 from ROOT\PORTS\0000.
        EXPECT_EQ(registry.OpenPath(ports + Utf16(id.substr(id.rfind('\\') + 1)), node),
                  RegistryStatus::Success);
        EXPECT_EQ(registry.GetValue(node, u"Driver", value), RegistryStatus::Success);
        return value.AsString().value_or(u"");
    };
    // Driver keys 0000 and 0002 are taken, so the first start gets 0001 and ids[2] gets 0003.
    // Starting ids[0] again keeps its 0001 rather than taking a new number.
    EXPECT_EQ(driverKey(ids[0]), u"{4D36E978-E325-11CE-BFC1-08002BE10318}\\0001");
    EXPECT_EQ(driverKey(ids[2]), u"{4D36E978-E325-11CE-BFC1-08002BE10318}\\0003");
    EXPECT_EQ(driverKey(ids[0]), u"{4D36E978-E325-11CE-BFC1-08002BE10318}\\0001");
}

TEST_F(PnpTest, RemoveWaitsForTheOpenHandleThenEverythingGoes) {
    std::string id = CreatePort();
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Start, id), STATUS_SUCCESS);
    std::optional<DeviceNodeInfo> node = Pnp().Node(id);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->state, DeviceNodeState::Started);
    EXPECT_FALSE(node->physicalDeviceName.empty());
    EXPECT_TRUE(NameExists(u"\\??\\VspTest0"));
    std::vector<DeviceInterfaceInfo> interfaces = Pnp().EnabledInterfaces(kComPortInterface);
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].instanceId, id);
    EXPECT_EQ(interfaces[0].userLink,
              "\\\\?\\ROOT#PORTS#0000#{86e0d1e0-8089-11d0-9ce4-08003e301f73}");

    // Exclusive open (share mode 0) of the started port, held while the removal is queued.
    HANDLE port = CreateFileW(u"\\\\.\\VspTest0", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // Queue returns at once with a request to wait on, so the test can see that it is still
    // pending.
    std::shared_ptr<const PnpRequest> removal = Pnp().Queue(PnpManager::Action::Remove, id);
    EXPECT_FALSE(removal->Wait(200ms)) << "the remove must wait for the open handle";
    // A new open is refused while the node is being removed.
    EXPECT_EQ(CreateFileW(u"\\\\.\\VspTest0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(port));
    // Closing the last handle lets the queued remove finish.
    ASSERT_TRUE(removal->Wait(10s));
    EXPECT_EQ(removal->Status(), STATUS_SUCCESS);

    // Removing the only node also unloads the driver, so even the driver object's name goes.
    EXPECT_FALSE(NameExists(u"\\??\\VspTest0"));
    EXPECT_FALSE(NameExists(u"\\Device\\VspTest0"));
    EXPECT_FALSE(NameExists(u"\\Driver\\vsptestdrv"));
    EXPECT_TRUE(Pnp().EnabledInterfaces(kComPortInterface).empty());
    EXPECT_EQ(DriverBlocks(), 0u) << "the driver was unloaded with its last node";
    node = Pnp().Node(id);
    ASSERT_TRUE(node) << "remove keeps the node";
    EXPECT_EQ(node->state, DeviceNodeState::NotStarted);
    EXPECT_TRUE(node->physicalDeviceName.empty());
}

TEST_F(PnpTest, StopAndStartAgain) {
    std::string id = CreatePort();
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Start, id), STATUS_SUCCESS);
    // Stop takes the DOS name away, and the next Start creates it again on the same node.
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Stop, id), STATUS_SUCCESS);
    EXPECT_EQ(Pnp().Node(id)->state, DeviceNodeState::Stopped);
    EXPECT_FALSE(NameExists(u"\\??\\VspTest0"));
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Start, id), STATUS_SUCCESS);
    EXPECT_EQ(Pnp().Node(id)->state, DeviceNodeState::Started);
    EXPECT_TRUE(NameExists(u"\\??\\VspTest0"));
}

TEST_F(PnpTest, StartedNodesComeBackAfterARestart) {
    std::string id = CreatePort();
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Start, id), STATUS_SUCCESS);
    // After Reboot the node that was started before it is started again, with its name and its
    // interface.
    Reboot();
    std::optional<DeviceNodeInfo> node = Pnp().Node(id);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->state, DeviceNodeState::Started);
    EXPECT_TRUE(NameExists(u"\\??\\VspTest0"));
    EXPECT_EQ(Pnp().EnabledInterfaces(kComPortInterface).size(), 1u);
}

TEST_F(PnpTest, DriversThatCannotLoadGiveProblemCodesAndBootGoesOn) {
    std::string good = CreatePort();
    // missingdrv points at an image name that is not installed. The node whose service name ends
    // in kFailingServiceSuffix uses the test driver's image, yet gets CM_PROB_FAILED_DRIVER_ENTRY.
    std::string missing = CreatePort("missingdrv", "missingdrv.sys");
    std::string failing =
        CreatePort(std::string(kService) + kFailingServiceSuffix, "vsptestdrv.sys");
    // The problems show up at Reboot, and the good node still starts despite the two failures.
    Reboot();
    EXPECT_EQ(Pnp().Node(good)->state, DeviceNodeState::Started);
    std::optional<DeviceNodeInfo> node = Pnp().Node(missing);
    EXPECT_EQ(node->state, DeviceNodeState::NotStarted);
    EXPECT_EQ(node->problem, CM_PROB_DRIVER_FAILED_LOAD);
    // The problem text names the missing service.
    EXPECT_NE(node->problemText.find("missingdrv"), std::string::npos);
    EXPECT_EQ(Pnp().Node(failing)->problem, CM_PROB_FAILED_DRIVER_ENTRY);
}

// A machine that boots without its devices starts only the nodes a filter picks: the others
// stay down and keep their names free.
class PnpChosenStartTest : public PnpTest {
protected:
    MachineOptions MakeOptions() override {
        MachineOptions options = PnpTest::MakeOptions();
        // With startDevices false, Reboot leaves every node NotStarted until StartRootDevices is
        // called.
        options.startDevices = false;
        return options;
    }
};

TEST_F(PnpChosenStartTest, OnlyTheNodesTheFilterPicksStart) {
    std::vector<std::string> ids = {CreatePort(), CreatePort(), CreatePort()};
    Reboot();
    for (const std::string& id : ids)
        EXPECT_EQ(Pnp().Node(id)->state, DeviceNodeState::NotStarted) << id;
    std::vector<std::u16string> offered;
    // The filter receives each root node's Enum key in instance order and returns whether to start
    // it. Returning false for 0001 leaves only that node down.
    Pnp().StartRootDevices([&](const Registry::KeyPtr& node) {
        RegistryKeyInfo info;
        EXPECT_EQ(TheMachine().GetRegistry().QueryInfo(node, info), RegistryStatus::Success);
        offered.push_back(info.name);
        return info.name != u"0001";
    });
    EXPECT_EQ(offered, (std::vector<std::u16string>{u"0000", u"0001", u"0002"}));
    EXPECT_EQ(Pnp().Node(ids[0])->state, DeviceNodeState::Started);
    EXPECT_EQ(Pnp().Node(ids[1])->state, DeviceNodeState::NotStarted);
    EXPECT_EQ(Pnp().Node(ids[2])->state, DeviceNodeState::Started);
    // Only the two started nodes enable an interface.
    EXPECT_EQ(Pnp().EnabledInterfaces(kComPortInterface).size(), 2u);
}

// The remove request may go on while the last close is still in the driver's close routine,
// on the closing thread: the driver is unloaded and its image closed only once that routine
// has returned (else the thread returns into code that is no longer there).
TEST_F(PnpTest, TheDriverIsUnloadedOnlyAfterTheLastCloseHasReturned) {
    std::string id = CreatePort();
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Start, id), STATUS_SUCCESS);
    // Opened through the \Linger name. The removal is queued before the close, so it is already
    // pending when the close runs.
    HANDLE port = CreateFileW(u"\\\\.\\VspTest0\\Linger", GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    std::shared_ptr<const PnpRequest> removal = Pnp().Queue(PnpManager::Action::Remove, id);
    ASSERT_TRUE(CloseHandle(port));
    // Both checks pass only once the remove has completed after the close and the driver has been
    // unloaded.
    ASSERT_TRUE(removal->Wait(10s));
    EXPECT_EQ(removal->Status(), STATUS_SUCCESS);
    EXPECT_FALSE(NameExists(u"\\Driver\\vsptestdrv"));
    EXPECT_EQ(DriverBlocks(), 0u) << "the driver was unloaded with its last node";
}

TEST_F(PnpTest, DeleteRemovesTheNodeAndItsInterfaceRegistration) {
    std::string id = CreatePort();
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Start, id), STATUS_SUCCESS);
    // Delete works on a started node and takes the node away entirely, not just stops it.
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Delete, id), STATUS_SUCCESS);
    EXPECT_FALSE(Pnp().Node(id));
    Registry::KeyPtr key;
    // The interface registration under DeviceClasses goes with the node.
    EXPECT_EQ(TheMachine().GetRegistry().OpenPath(
                  u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
                  u"{86e0d1e0-8089-11d0-9ce4-08003e301f73}\\##?#ROOT#PORTS#0000#"
                  u"{86e0d1e0-8089-11d0-9ce4-08003e301f73}",
                  key),
              RegistryStatus::NotFound);
    // A deleted id can no longer be started.
    EXPECT_EQ(Pnp().Run(PnpManager::Action::Start, id), STATUS_NO_SUCH_DEVICE);
}

TEST_F(PnpTest, PhysicalDeviceAnswersTheTargetRelationWithItself) {
    std::string id = CreatePort();
    ASSERT_EQ(Pnp().Run(PnpManager::Action::Start, id), STATUS_SUCCESS);
    DEVICE_OBJECT* pdo = Pnp().ReferencePhysicalDevice(id);
    ASSERT_NE(pdo, nullptr);
    // Synchronous IRP: the event is signalled and status is filled when the PDO completes it.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    IRP* irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, pdo, nullptr, 0, nullptr, &done, &status);
    ASSERT_NE(irp, nullptr);
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    stack->MinorFunction = IRP_MN_QUERY_DEVICE_RELATIONS;
    stack->Parameters.QueryDeviceRelations.Type = TargetDeviceRelation;
    // PnP IRPs must start out as STATUS_NOT_SUPPORTED, so that a driver which does not handle the
    // minor leaves that status in place.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // Wait only when the PDO returned pending; otherwise status is already filled.
    if (IoCallDriver(pdo, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    ASSERT_EQ(status.Status, STATUS_SUCCESS);
    // For a target relation, Information holds a DEVICE_RELATIONS list with one referenced object.
    auto* relations = reinterpret_cast<DEVICE_RELATIONS*>(status.Information);
    ASSERT_EQ(relations->Count, 1u);
    EXPECT_EQ(relations->Objects[0], pdo);
    // The caller owns the list. It drops the reference the list holds on the PDO, frees the list,
    // then drops the reference taken by ReferencePhysicalDevice.
    ObDereferenceObject(relations->Objects[0]);
    ExFreePool(relations);
    ObDereferenceObject(pdo);
}

} // namespace
} // namespace vsp::test
