// The library's answers where a literal reading would fail: no free COM name, a rename that
// only changes letter case, an enumeration that fails with port objects in hand, the tools'
// substitution key and list when a setup left them out, an unreadable device key, the applet
// library found by its full path only, and cancelled adds.

#include "platform/kernel/io_manager.h"
#include "platform/kernel/rtl.h"
#include "platform/machine/machine.h"
#include "platform/win32/call_faults.h"
#include "platform/win32/registry.h"
#include "tests/automation/manager_device.h"
#include "tests/automation/portman_fixture.h"
#include "tests/support/test_serial_port.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace portman_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kSubstKey[] = "Software\\OMBREL\\VAR Ezivoro";
constexpr char kAppPathKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Ombrel";

void SetText(const char* path, const char* name, const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key), ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

void DeleteValue(const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, name);
    RegCloseKey(key);
}

class SafeFormsTest : public PortManTest {
protected:
    ComPtr<IDispatch> AddPort(IDispatch* manager, const char16_t* name) {
        return Object(
            Get(manager, u"Add", {Variant(Config(manager, {{u"Name", Variant(name)}}).Get())}));
    }
};

TEST_F(SafeFormsTest, WithoutAFreeComNameNoDeviceIsMade) {
    // COM1 to COM254 all exist: names of one device of the test.
    ManagerDevice device;
    ASSERT_TRUE(device.Created());
    std::u16string target = u"\\Device\\VavAdaMan";
    std::vector<std::u16string> links;
    for (int n = 1; n <= 254; ++n) {
        links.push_back(u"\\DosDevices\\COM" + vsp::Utf16(std::to_string(n)));
        UNICODE_STRING link{static_cast<USHORT>(links.back().size() * 2),
                            static_cast<USHORT>(links.back().size() * 2), links.back().data()};
        UNICODE_STRING name{static_cast<USHORT>(target.size() * 2),
                            static_cast<USHORT>(target.size() * 2), target.data()};
        ASSERT_TRUE(NT_SUCCESS(IoCreateSymbolicLink(&link, &name)));
    }
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> config = Object(Get(manager.Get(), u"GetDefaultConfig"));
    CallResult add = Call(manager.Get(), u"Add", DISPATCH_METHOD, {Variant(config.Get())});
    EXPECT_EQ(add.failure, E_FAIL);
    EXPECT_THAT(add.description,
                HasSubstr("no free name among COM1-COM254; give a name such as COM255"));
    EXPECT_THAT(add.description, Not(HasSubstr("0x")));
    EXPECT_TRUE(PortNodes().empty());
    EXPECT_EQ(Text(Get(config.Get(), u"Name")), "");
    for (std::u16string& text : links) {
        UNICODE_STRING link{static_cast<USHORT>(text.size() * 2),
                            static_cast<USHORT>(text.size() * 2), text.data()};
        IoDeleteSymbolicLink(&link);
    }
}

TEST_F(SafeFormsTest, ARenameThatOnlyChangesLetterCaseIsAllowed) {
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> port = AddPort(manager.Get(), u"COM5");
    ASSERT_TRUE(port);
    ComPtr<IDispatch> config = Object(Get(port.Get(), u"Config"));
    Put(config.Get(), u"Name", Variant(u"com5"));
    CallResult put = Put(port.Get(), u"Config", Variant(config.Get()));
    ASSERT_EQ(put.result, S_OK) << put.description;
    EXPECT_EQ(Sz(DeviceKey("ROOT\\*VSP\\0000"), "PortName"), "com5");
    EXPECT_EQ(Dword(DeviceKey("ROOT\\*VSP\\0000"), "Subst"), 0u);
    EXPECT_EQ(Sz("HARDWARE\\DEVICEMAP\\SERIALCOMM", "com5"), "com5");
    // A name another port holds is still refused.
    AddPort(manager.Get(), u"COM6");
    Put(config.Get(), u"Name", Variant(u"COM6"));
    EXPECT_EQ(Put(port.Get(), u"Config", Variant(config.Get())).failure, E_FAIL);
    EXPECT_EQ(Sz(DeviceKey("ROOT\\*VSP\\0000"), "PortName"), "com5");
}

TEST_F(SafeFormsTest, AFailedEnumerationLetsGoOfThePortObjects) {
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> port = AddPort(manager.Get(), u"COM5");
    ASSERT_TRUE(port);
    vsp::InjectCallFailure("SetupDiGetClassDevsA", ERROR_NOT_ENOUGH_MEMORY);
    CallResult failed = Call(manager.Get(), u"ReenumeratePorts", DISPATCH_METHOD);
    EXPECT_EQ(failed.failure, E_FAIL);
    EXPECT_THAT(failed.description, HasSubstr("Device info set could not be opened"));
    EXPECT_EQ(Number(Get(manager.Get(), u"Count")), 0);
    // The port object left the list: it answers E_FAIL, and its lock is free again.
    EXPECT_EQ(Call(port.Get(), u"LastError", DISPATCH_PROPERTYGET).failure, E_FAIL);
    ASSERT_EQ(Call(manager.Get(), u"ReenumeratePorts", DISPATCH_METHOD).result, S_OK);
    ComPtr<IDispatch> again = Object(Get(manager.Get(), u"Item", {Variant(0)}));
    ASSERT_TRUE(again);
    EXPECT_NE(again.Get(), port.Get());
    EXPECT_EQ(Number(Get(again.Get(), u"LastError")), 0);
}

TEST_F(SafeFormsTest, TheSubstitutionKeyAndListAreMadeWhenMissing) {
    // A standard COM1 that the virtual port takes over.
    vsp::test::TestSerialPort standard("COM1");
    ASSERT_TRUE(standard.Created());
    EXPECT_FALSE(KeyExists(kSubstKey));
    ComPtr<IDispatch> manager = CreateManager();
    EXPECT_EQ(Sz(kSubstKey, "SubstPorts"), ""); // made by the first enumeration
    DeleteValue(kSubstKey, "SubstPorts");
    ComPtr<IDispatch> port = AddPort(manager.Get(), u"COM1");
    ASSERT_TRUE(port);
    // The port's worker takes COM1 over after the add: it opens the standard port, attaches
    // above it and closes it again (the third open of COM1, after the add looked for a free
    // name and for the name's port). Until then COM1 is held and cannot be removed.
    ASSERT_TRUE(standard.WaitFor(IRP_MJ_CLOSE, 3));
    EXPECT_TRUE(standard.HasDeviceAbove());
    EXPECT_EQ(Dword(DeviceKey("ROOT\\*VSP\\0000"), "Subst"), 1u);
    EXPECT_EQ(Sz(kSubstKey, "SubstPorts"), " COM1");
    EXPECT_EQ(Get(port.Get(), u"Subst").Get()->boolVal, VARIANT_TRUE);
    port.Reset();
    ASSERT_EQ(Call(manager.Get(), u"Remove", DISPATCH_METHOD, {Variant(u"COM1")}).result, S_OK);
    EXPECT_EQ(Sz(kSubstKey, "SubstPorts"), "");
}

TEST_F(SafeFormsTest, AnUnreadableDeviceKeyGivesNoStatus) {
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> port = AddPort(manager.Get(), u"COM5");
    ASSERT_TRUE(port);
    HKEY node = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, NodeKey("ROOT\\*VSP\\0000").c_str(), 0,
                            KEY_ALL_ACCESS, &node),
              ERROR_SUCCESS);
    HKEY parameters = nullptr;
    RegOpenKeyExA(node, "Device Parameters", 0, KEY_ALL_ACCESS, &parameters);
    for (const char* value : {"Subst", "LastError"})
        RegDeleteValueA(parameters, value);
    RegCloseKey(parameters);
    // Absent values: no status, nothing substituted.
    CallResult absent = Call(port.Get(), u"LastError", DISPATCH_PROPERTYGET);
    EXPECT_EQ(absent.result, S_FALSE);
    EXPECT_EQ(Number(absent.value), 0);
    EXPECT_EQ(Call(port.Get(), u"Subst", DISPATCH_PROPERTYGET).result, S_FALSE);
    // No key at all: a failure, not "running".
    ASSERT_EQ(RegDeleteKeyA(node, "Device Parameters"), ERROR_SUCCESS);
    RegCloseKey(node);
    EXPECT_EQ(Call(port.Get(), u"LastError", DISPATCH_PROPERTYGET).failure, E_FAIL);
    EXPECT_EQ(Call(port.Get(), u"Subst", DISPATCH_PROPERTYGET).failure, E_FAIL);
}

std::string TestAppletFolder() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "testapplet").string();
}

std::optional<DWORD> AppletCalls() {
    return PortManTest::Dword("Software\\AppletTest", "Calls");
}

// The module path starts with the test applet's folder: a load of the applet by a bare name
// would find it there.
class BareNameTest : public SafeFormsTest {
protected:
    vsp::MachineOptions MakeOptions() override {
        vsp::MachineOptions options = SafeFormsTest::MakeOptions();
        options.modulePath = {TestAppletFolder(),
                              std::filesystem::read_symlink("/proc/self/exe").parent_path()};
        return options;
    }
};

TEST_F(BareNameTest, ThePropertiesDialogLoadsTheAppletFromTheInstallFolderOnly) {
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> port = AddPort(manager.Get(), u"COM5");
    ASSERT_TRUE(port);
    // No install folder: nothing is looked for by a bare name, the dialog shows nothing.
    EXPECT_EQ(Call(port.Get(), u"DoPropertiesDialog", DISPATCH_METHOD).result, S_OK);
    EXPECT_EQ(AppletCalls(), std::nullopt);
}

TEST_F(SafeFormsTest, ThePropertiesDialogOfTheInstallFoldersAppletIsCalled) {
    SetText(kAppPathKey, "Path", TestAppletFolder());
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> port = AddPort(manager.Get(), u"COM5");
    ASSERT_TRUE(port);
    EXPECT_EQ(Call(port.Get(), u"DoPropertiesDialog", DISPATCH_METHOD).result, S_FALSE);
    EXPECT_EQ(AppletCalls(), 1u);
}

TEST_F(SafeFormsTest, ACancelledInstallationLeavesNoDevice) {
    // The device's co-installer shows its pages during the installation; the user cancels.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Control\\CoDeviceInstallers", &key),
              ERROR_SUCCESS);
    std::string list = std::string("setuptestcoinstaller.dll,CoDeviceInstall") + '\0' + '\0';
    RegSetValueExA(key, "{4D36E978-E325-11CE-BFC1-08002BE10318}", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(list.data()), static_cast<DWORD>(list.size()));
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\SetupTest", &key), ERROR_SUCCESS);
    DWORD refuse = DIF_INSTALLDEVICE;
    RegSetValueExA(key, "Refuse", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&refuse),
                   sizeof refuse);
    RegCloseKey(key);
    ComPtr<IDispatch> manager = CreateManager();
    CallResult add = Call(manager.Get(), u"Add", DISPATCH_METHOD);
    EXPECT_EQ(add.result, S_FALSE);
    EXPECT_FALSE(Object(add.value)); // no port comes back
    EXPECT_TRUE(PortNodes().empty());
}

// Nothing gave the new port its settings: no co-installer showed its pages during the
// installation. A port without a name cannot be opened or named: the add is refused in words
// and leaves no device behind.
TEST_F(SafeFormsTest, AnAddThatNothingConfiguresIsRefusedAndLeavesNothing) {
    ComPtr<IDispatch> manager = CreateManager();
    CallResult add = Call(manager.Get(), u"Add", DISPATCH_METHOD);
    EXPECT_EQ(add.failure, E_FAIL);
    EXPECT_THAT(add.description, HasSubstr("it has no port name"));
    EXPECT_FALSE(Object(add.value));
    EXPECT_TRUE(PortNodes().empty());
    EXPECT_EQ(Number(Get(manager.Get(), u"Count")), 0);
}

class NineXDialogTest : public SafeFormsTest {
protected:
    vsp::PlatformKind Kind() const override { return vsp::PlatformKind::Windows98Me; }
};

TEST_F(NineXDialogTest, ACancelledPropertiesDialogLeavesNoDevice) {
    SetText(kAppPathKey, "Path", TestAppletFolder());
    ComPtr<IDispatch> manager = CreateManager();
    CallResult add = Call(manager.Get(), u"Add", DISPATCH_METHOD);
    EXPECT_EQ(add.result, S_FALSE);
    EXPECT_EQ(AppletCalls(), 1u);
    EXPECT_TRUE(PortNodes().empty());
}

// The properties dialog ended without giving the port settings (no applet to show it).
TEST_F(NineXDialogTest, ADialogThatGaveNoSettingsLeavesNoDevice) {
    ComPtr<IDispatch> manager = CreateManager();
    CallResult add = Call(manager.Get(), u"Add", DISPATCH_METHOD);
    EXPECT_EQ(add.failure, E_FAIL);
    EXPECT_THAT(add.description, HasSubstr("it has no port name"));
    EXPECT_TRUE(PortNodes().empty());
}

} // namespace
} // namespace portman_test
