// The library on each kind of system: Windows NT 4.0 with and without the outside driver's
// manager device, the 9x kinds with their instance IDs and no installation, and a version it
// does not support.

#include "automation/port_device.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/kernel/rtl.h"
#include "platform/win32/call_faults.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi.h"
#include "tests/automation/manager_device.h"
#include "tests/automation/portman_fixture.h"

#include <gmock/gmock.h>

namespace portman_test {
namespace {

using ::testing::HasSubstr;

std::string TakeErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Receive()) != S_OK)
        return "<none>";
    vsp::com::Bstr description;
    info->GetDescription(description.Receive());
    return description.Ansi();
}

// Runs the fixture on a machine that reports itself as Windows NT 4.0.
class Nt4Test : public PortManTest {
protected:
    vsp::PlatformKind Kind() const override { return vsp::PlatformKind::WindowsNT4; }
};

// No ManagerDevice exists in this test, so the manager finds no outside driver but is still
// created.
TEST_F(Nt4Test, WithoutTheManagerDeviceTheManagerIsReadOnly) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Ombrel.PortManager", &clsid), S_OK);
    ComPtr<IDispatch> manager;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(manager.Receive())),
              S_OK);
    // Creation returns S_OK yet leaves an error object behind; its text is checked in full.
    EXPECT_EQ(TakeErrorText(),
              "VAR Ezivoro device could not be found. The dialog will continue in read-only mode. "
              "Contact software vendor if the problem persists (0x00000001)\nIncorrect "
              "function.\r\n");
    EXPECT_EQ(Get(manager.Get(), u"ReadOnly").Get()->boolVal, VARIANT_TRUE);
    // In read-only mode an add fails with E_FAIL and creates no node.
    CallResult add = Call(manager.Get(), u"Add", DISPATCH_METHOD,
                          {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM5")}}).Get())});
    EXPECT_EQ(add.failure, E_FAIL);
    EXPECT_TRUE(PortNodes().empty());
    // RemoveAll with no ports to remove still succeeds in read-only mode.
    EXPECT_EQ(Call(manager.Get(), u"RemoveAll", DISPATCH_METHOD).result, S_OK);
}

TEST_F(Nt4Test, TheOutsideDriverIsToldToAddStopAndDeletePorts) {
    // The device must exist before the manager is created, because the manager looks for it at
    // creation.
    ManagerDevice device;
    ASSERT_TRUE(device.Created());
    ComPtr<IDispatch> manager = CreateManager();
    EXPECT_EQ(Get(manager.Get(), u"ReadOnly").Get()->boolVal, VARIANT_FALSE);
    ASSERT_EQ(Call(manager.Get(), u"Add", DISPATCH_METHOD,
                   {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM5")}}).Get())})
                  .result,
              S_OK);
    // The add sends exactly one control request to the manager device.
    ASSERT_EQ(device.Requests().size(), 1u);
    // The request's input is the node's device-parameters key path as ANSI with a closing NUL: 32
    // characters plus the NUL make 33 bytes.
    std::string path = "ROOT\\*VSP\\0000\\Device Parameters";
    std::vector<UCHAR> expected(path.begin(), path.end());
    expected.push_back(0);
    EXPECT_EQ(device.Requests()[0].code, portman::IOCTL_VAVADAMAN_ADD_PORT);
    EXPECT_EQ(device.Requests()[0].input, expected);
    EXPECT_TRUE(SerialCommHas("COM5"));

    // The outside driver runs the port (here the port driver of this system stands in for it):
    // the removal asks the port for its identity and tells the manager device to stop and
    // delete it.
    vsp::PnpManager& pnp = TheMachine().Pnp();
    // Installs a service and names it on the node so that a port driver runs the port; the 6 bytes
    // written at the next step are "mirel" and its NUL.
    ASSERT_TRUE(
        NT_SUCCESS(pnp.InstallService("mirel", "\\SystemRoot\\System32\\drivers\\mirel.sys")));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, NodeKey("ROOT\\*VSP\\0000").c_str(), 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Service", 0, REG_SZ, reinterpret_cast<const BYTE*>("mirel"), 6);
    RegCloseKey(key);
    ASSERT_TRUE(NT_SUCCESS(pnp.Run(vsp::PnpManager::Action::Start, "ROOT\\*VSP\\0000")));
    ASSERT_EQ(Call(manager.Get(), u"Remove", DISPATCH_METHOD, {Variant(u"COM5")}).result, S_OK);
    std::vector<ManagerRequest> requests = device.Requests();
    // The add's request plus the removal's stop and delete make three.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].code, portman::IOCTL_VAVADAMAN_STOP_PORT);
    EXPECT_EQ(requests[2].code, portman::IOCTL_VAVADAMAN_DELETE_PORT);
    // Both later requests carry the same 4-byte identity that the removal got from the running
    // port.
    EXPECT_EQ(requests[1].input.size(), 4u);
    EXPECT_EQ(requests[1].input, requests[2].input); // the port's identity
    EXPECT_TRUE(PortNodes().empty());
}

TEST_F(Nt4Test, ARefusedAddLeavesNoDevice) {
    ManagerDevice device;
    // Refuse is set before the manager exists, so the very first add request is answered with
    // STATUS_ACCESS_DENIED.
    device.Refuse(portman::IOCTL_VAVADAMAN_ADD_PORT, STATUS_ACCESS_DENIED);
    ComPtr<IDispatch> manager = CreateManager();
    CallResult add = Call(manager.Get(), u"Add", DISPATCH_METHOD,
                          {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM5")}}).Get())});
    EXPECT_EQ(add.failure, E_FAIL);
    // The code in the text, 5, is the Win32 access-denied error that the refused status maps to.
    EXPECT_THAT(add.description,
                HasSubstr("(DeviceIoControl(IOCTL_VAVADAMAN_ADD_PORT) failed). Contact software "
                          "vendor if the problem persists (0x00000005)\nAccess is denied."));
    EXPECT_TRUE(PortNodes().empty());
    EXPECT_FALSE(SerialCommHas("COM5"));
}

TEST_F(Nt4Test, AFailedDeviceIdLeavesNoDevice) {
    ManagerDevice device;
    ComPtr<IDispatch> manager = CreateManager();
    // The failure is injected after creation, so only the add meets it.
    vsp::InjectCallFailure("CM_Get_Device_IDA", ERROR_GEN_FAILURE);
    CallResult add = Call(manager.Get(), u"Add", DISPATCH_METHOD,
                          {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM5")}}).Get())});
    EXPECT_EQ(add.failure, E_FAIL);
    EXPECT_THAT(add.description, HasSubstr("(CM_Get_Device_ID failed)"));
    EXPECT_TRUE(PortNodes().empty());
    // The add stops before it talks to the manager device, which therefore records nothing.
    EXPECT_TRUE(device.Requests().empty());
}

// Windows NT 3.51 is a kind the library refuses.
class UnsupportedTest : public PortManTest {
protected:
    vsp::PlatformKind Kind() const override { return vsp::PlatformKind::WindowsNT351; }
};

TEST_F(UnsupportedTest, CreationFailsWithTheVersionMessage) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Ombrel.PortManager", &clsid), S_OK);
    ComPtr<IDispatch> manager;
    // Creation itself fails here, unlike the read-only case: no object is returned, and the error
    // object carries the version message.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(manager.Receive())),
              E_FAIL);
    EXPECT_FALSE(manager);
    EXPECT_THAT(TakeErrorText(),
                ::testing::StartsWith("Unsupported Windows version. This program can only run on "
                                      "Windows 98, ME, 2000, NT4, Server2003, and XP (0x"));
}

// Runs once for each 9x kind listed at the instantiation below.
class NineXTest : public PortManTest, public ::testing::WithParamInterface<vsp::PlatformKind> {
protected:
    vsp::PlatformKind Kind() const override { return GetParam(); }
};

TEST_P(NineXTest, PortsAreRootNodesWithoutInstallation) {
    ComPtr<IDispatch> manager = CreateManager();
    // Add is invoked through Get here and returns the new port object.
    ComPtr<IDispatch> port = Object(
        Get(manager.Get(), u"Add",
            {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM5")}, {u"Port", Variant(2002)}})
                         .Get())}));
    ASSERT_TRUE(port);
    EXPECT_EQ(PortNodes(), std::vector<std::string>{"ROOT\\*VSP\\0000"});
    EXPECT_EQ(Sz(DeviceKey("ROOT\\*VSP\\0000"), "PortName"), "COM5");
    EXPECT_EQ(Dword(DeviceKey("ROOT\\*VSP\\0000"), "RemoteDataPort"), 2002u);
    // On 9x the node gets no Service value, because nothing is installed for it.
    EXPECT_EQ(Sz(NodeKey("ROOT\\*VSP\\0000"), "Service"), std::nullopt); // no installation
    EXPECT_TRUE(SerialCommHas("COM5"));
    // No port driver serves it yet: the port cannot be locked, its settings are still written.
    EXPECT_EQ(Call(port.Get(), u"LockPort", DISPATCH_METHOD).failure, E_FAIL);
    ComPtr<IDispatch> changed = Object(Get(port.Get(), u"Config"));
    Put(changed.Get(), u"Port", Variant(3003));
    EXPECT_EQ(Put(port.Get(), u"Config", Variant(changed.Get())).result, S_OK);
    EXPECT_EQ(Dword(DeviceKey("ROOT\\*VSP\\0000"), "RemoteDataPort"), 3003u);
    EXPECT_EQ(Call(manager.Get(), u"Remove", DISPATCH_METHOD, {Variant(0)}).result, S_OK);
    EXPECT_TRUE(PortNodes().empty());
}

TEST_P(NineXTest, WithEveryInstanceTakenNoPortIsAdded) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
    // Creates instance IDs Root\*VSP\0000 through Root\*VSP\0254, 255 in all, before any manager
    // exists.
    for (int instance = 0; instance <= 254; ++instance) {
        char id[32];
        std::snprintf(id, sizeof id, "Root\\*VSP\\%04d", instance);
        SP_DEVINFO_DATA data{sizeof data};
        ASSERT_TRUE(
            SetupDiCreateDeviceInfoA(set, id, &GUID_DEVCLASS_PORTS, nullptr, nullptr, 0, &data));
    }
    SetupDiDestroyDeviceInfoList(set);
    ComPtr<IDispatch> manager = CreateManager();
    CallResult add = Call(manager.Get(), u"Add", DISPATCH_METHOD,
                          {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM5")}}).Get())});
    // With all 255 instance IDs taken, the add finds no free ID, fails with E_FAIL and adds no
    // SERIALCOMM entry.
    EXPECT_EQ(add.failure, E_FAIL);
    EXPECT_THAT(add.description, HasSubstr("(Unable to find free device name failed)"));
    EXPECT_EQ(PortNodes().size(), 255u);
    EXPECT_FALSE(SerialCommHas("COM5"));
}

// The name generator gives the test instances readable suffixes, Win95 and Win98Me.
INSTANTIATE_TEST_SUITE_P(Kinds, NineXTest,
                         ::testing::Values(vsp::PlatformKind::Windows95,
                                           vsp::PlatformKind::Windows98Me),
                         [](const ::testing::TestParamInfo<vsp::PlatformKind>& info) {
                             return info.param == vsp::PlatformKind::Windows95 ? "Win95"
                                                                               : "Win98Me";
                         });

} // namespace
} // namespace portman_test
