// SetupAPI and CfgMgr over the machine's Plug and Play manager: device nodes made the way the
// tools make them, installed from vsp.inf with the real port driver, co-installers, removal.

#include "platform/kernel/clock.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/win32/call_faults.h"
#include "platform/win32/cfgmgr32.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi.h"
#include "tests/support/port_machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace vsp::test {
namespace {

// "*VSP" and two NULs, 7 bytes as the tools write it (the literal adds its own NUL).
constexpr char kHardwareIdText[] = "*VSP\0\0";
// The property calls take BYTE pointers, so this names the same bytes; the length is always taken
// from sizeof kHardwareIdText, which is 7, never from the pointer.
const BYTE* const kHardwareId = reinterpret_cast<const BYTE*>(kHardwareIdText);
// Install puts this path into DriverPath and sets DI_ENUMSINGLEINF, so the compatible-driver
// search looks at this one INF only.
constexpr char kInfPath[] = "C:\\WINDOWS\\Inf\\vsp.inf";

// The machine with vsp.inf in its Windows folder (PortMachineTest).
class SetupApiTest : public PortMachineTest {
protected:
    // Injected failures are cleared before the sets are destroyed, so a failure a test left
    // unconsumed does not land on these cleanup calls. Destroying the sets also drops any node
    // that was never registered, as the first test shows.
    void TearDown() override {
        ClearCallFailures();
        for (HDEVINFO set : m_sets)
            SetupDiDestroyDeviceInfoList(set);
        PortMachineTest::TearDown();
    }

    // An empty Ports set, recorded in m_sets so TearDown destroys it. EXPECT rather than ASSERT
    // lets the helper return a value even when creation fails.
    HDEVINFO NewSet() {
        HDEVINFO set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
        EXPECT_NE(set, INVALID_HANDLE_VALUE);
        m_sets.push_back(set);
        return set;
    }
    // Only registered nodes count as present. The first test shows an unregistered node is listed
    // only when DIGCF_PRESENT is left out.
    HDEVINFO PresentPorts() {
        HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
        EXPECT_NE(set, INVALID_HANDLE_VALUE);
        m_sets.push_back(set);
        return set;
    }
    // Walks indices from 0 until SetupDiEnumDeviceInfo fails. The first failing index is the
    // count, so an empty set gives 0.
    static size_t Count(HDEVINFO set) {
        SP_DEVINFO_DATA data{sizeof data};
        size_t count = 0;
        while (SetupDiEnumDeviceInfo(set, static_cast<DWORD>(count), &data))
            ++count;
        return count;
    }
    // The buffer is zeroed, so a failed call yields "" rather than stack bytes.
    static std::string InstanceId(HDEVINFO set, SP_DEVINFO_DATA* data) {
        char id[260] = {};
        EXPECT_TRUE(SetupDiGetDeviceInstanceIdA(set, data, id, sizeof id, nullptr));
        return id;
    }
    // Creates and registers a "*VSP" node whose device key names the port.
    SP_DEVINFO_DATA NewPort(HDEVINFO set, const char* portName) {
        SP_DEVINFO_DATA data{sizeof data};
        // DICD_GENERATE_ID makes the id ROOT\*VSP\NNNN with the next free number. The first test
        // gets 0000, then 0001 while 0000 still exists.
        EXPECT_TRUE(SetupDiCreateDeviceInfoA(set, "*VSP", &GUID_DEVCLASS_PORTS,
                                             "Virtual Serial Port", nullptr, DICD_GENERATE_ID,
                                             &data));
        // Written as 7 bytes: "*VSP", its NUL and the list's closing NUL. The property test shows
        // that a list without the second NUL is refused.
        EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID, kHardwareId,
                                                      sizeof kHardwareIdText));
        // Registration makes the node outlive its set and appear among present devices.
        EXPECT_TRUE(SetupDiRegisterDeviceInfo(set, &data, 0, nullptr, nullptr, nullptr));
        // DIREG_DEV is the device's own key. The installed port takes its name from the PortName
        // written here, as the installation test checks.
        HKEY key =
            SetupDiCreateDevRegKeyA(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
        EXPECT_NE(key, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
        // The length counts the NUL, so "COM5" is stored as 5 bytes.
        RegSetValueExA(key, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName),
                       static_cast<DWORD>(std::strlen(portName) + 1));
        RegCloseKey(key);
        return data;
    }
    // The steps of an installation from vsp.inf; false at the first that fails.
    static bool Install(HDEVINFO set, SP_DEVINFO_DATA* data) {
        SP_DEVINSTALL_PARAMS_A params{sizeof params};
        // The current parameters are read first, so only DriverPath and one flag change and the
        // other flags are kept.
        if (!SetupDiGetDeviceInstallParamsA(set, data, &params))
            return false;
        std::strcpy(params.DriverPath, kInfPath);
        params.Flags |= DI_ENUMSINGLEINF;
        // The parameters must be set before the list is built, or the search would not be limited
        // to vsp.inf. The && chain stops at the first failing call and leaves that call's error
        // for GetLastError. The three class-installer calls are the functions a co-installer sees,
        // in this order.
        return SetupDiSetDeviceInstallParamsA(set, data, &params) &&
               SetupDiBuildDriverInfoList(set, data, SPDIT_COMPATDRIVER) &&
               SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV, set, data) &&
               SetupDiCallClassInstaller(DIF_REGISTER_COINSTALLERS, set, data) &&
               SetupDiCallClassInstaller(DIF_INSTALLDEVICE, set, data);
    }
    static bool PortOpens(const char* name, DWORD* error = nullptr) {
        std::string path = std::string("\\\\.\\") + name;
        HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (port == INVALID_HANDLE_VALUE) {
            if (error != nullptr)
                *error = GetLastError();
            return false;
        }
        CloseHandle(port);
        return true;
    }
    // SERIALCOMM holds a value of that name, whatever its data.
    static bool SerialCommLists(const char* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            return false;
        bool found =
            RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(key);
        return found;
    }
    static bool NodeKeyExists(const std::string& id) { return KeyExists(NodeKey(id)); }
    // Registers the tests' co-installer for the Ports class.
    static void RegisterCoInstaller(const char* module) {
        HKEY key = nullptr;
        // ASSERT in a void helper returns from the helper only. The test goes on unless it checks
        // for a fatal failure.
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE,
                                "SYSTEM\\CurrentControlSet\\Control\\CoDeviceInstallers", &key),
                  ERROR_SUCCESS);
        // Each entry names a module and its exported entry point, separated by a comma.
        std::string list = std::string(module) + ",CoDeviceInstall";
        // Two NULs end the REG_MULTI_SZ: one closes the single string and one closes the list. The
        // size counts both, so "nosuchmodule.dll,CoDeviceInstall" is written as 34 bytes. A later
        // call replaces the whole value.
        list.push_back('\0');
        list.push_back('\0');
        RegSetValueExA(key, "{4D36E978-E325-11CE-BFC1-08002BE10318}", 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(list.data()), static_cast<DWORD>(list.size()));
        RegCloseKey(key);
    }
    // Returns "" when the co-installer never ran, because it creates the key on its first call.
    static std::string CoInstallerCalls() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\SetupTest", 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return "";
        char calls[4096] = {};
        // One byte is held back so calls stays NUL-terminated even when the stored string fills
        // the buffer.
        DWORD size = sizeof calls - 1;
        RegQueryValueExA(key, "Calls", nullptr, nullptr, reinterpret_cast<BYTE*>(calls), &size);
        RegCloseKey(key);
        return calls;
    }

    // Every set a helper or test creates. A test that destroys a set itself must erase it here, or
    // TearDown would destroy it again.
    std::vector<HDEVINFO> m_sets;
};

TEST_F(SetupApiTest, NewNodesArePhantomsUntilRegistered) {
    HDEVINFO set = NewSet();
    SP_DEVINFO_DATA first{sizeof first};
    ASSERT_TRUE(SetupDiCreateDeviceInfoA(set, "*VSP", &GUID_DEVCLASS_PORTS, "Virtual Serial Port",
                                         nullptr, DICD_GENERATE_ID, &first));
    // The first generated instance number is 0000.
    EXPECT_EQ(InstanceId(set, &first), "ROOT\\*VSP\\0000");
    EXPECT_EQ(Count(PresentPorts()), 0u);
    // Without DIGCF_PRESENT the unregistered node is listed too. The set goes into m_sets only so
    // that TearDown frees it.
    HDEVINFO all = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, 0);
    m_sets.push_back(all);
    EXPECT_EQ(Count(all), 1u);

    SP_DEVINFO_DATA again{sizeof again};
    // Creating a node by an existing full id, without DICD_GENERATE_ID, fails instead of reusing
    // the node.
    EXPECT_FALSE(SetupDiCreateDeviceInfoA(set, "ROOT\\*VSP\\0000", &GUID_DEVCLASS_PORTS, nullptr,
                                          nullptr, 0, &again));
    EXPECT_EQ(GetLastError(), ERROR_DEVINST_ALREADY_EXISTS);
    SP_DEVINFO_DATA second{sizeof second};
    // 0000 is still taken by the unregistered node, so the generated id moves on to 0001.
    ASSERT_TRUE(SetupDiCreateDeviceInfoA(set, "*VSP", &GUID_DEVCLASS_PORTS, nullptr, nullptr,
                                         DICD_GENERATE_ID, &second));
    EXPECT_EQ(InstanceId(set, &second), "ROOT\\*VSP\\0001");
    ASSERT_TRUE(SetupDiRegisterDeviceInfo(set, &second, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(Count(PresentPorts()), 1u);

    // The set takes the node nobody registered with it.
    ASSERT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // Removed from the list so TearDown does not destroy it a second time.
    m_sets.erase(std::find(m_sets.begin(), m_sets.end(), set));
    EXPECT_FALSE(NodeKeyExists("ROOT\\*VSP\\0000"));
    EXPECT_TRUE(NodeKeyExists("ROOT\\*VSP\\0001"));
    DEVINST devInst = 0;
    EXPECT_EQ(CM_Locate_DevNodeA(&devInst, "ROOT\\*VSP\\0000", 0), CR_NO_SUCH_DEVNODE);
    // Lookup ignores case: the lower-case id finds the node registered above.
    ASSERT_EQ(CM_Locate_DevNodeA(&devInst, "root\\*vsp\\0001", 0), CR_SUCCESS);
    EXPECT_EQ(devInst, second.DevInst);
    // "ROOT\*VSP\0001" needs 14 characters plus a NUL, so 8 bytes are too few.
    char id[8] = {};
    EXPECT_EQ(CM_Get_Device_IDA(devInst, id, sizeof id, 0), CR_BUFFER_SMALL);
}

TEST_F(SetupApiTest, PropertiesAreCheckedAndSizedAsThePlatformDoes) {
    HDEVINFO set = NewSet();
    SP_DEVINFO_DATA data = NewPort(set, "COM5");
    DWORD type = 0;
    DWORD required = 0;
    BYTE small[4];
    // 4 bytes are below the 7 the list needs. The call still reports the needed size in required.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID, &type, small,
                                                   sizeof small, &required));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(required, 7u);
    BYTE ids[16] = {};
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID, &type, ids,
                                                  sizeof ids, &required));
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(std::memcmp(ids, kHardwareId, 7), 0);
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_FRIENDLYNAME, &type, ids,
                                                   sizeof ids, &required));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA); // not set yet
    // Five bytes with a single NUL do not end a multi-string list, so the data is rejected.
    const BYTE unterminated[] = {'*', 'V', 'S', 'P', 0};
    EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID, unterminated,
                                                   sizeof unterminated));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    // SPDRP_CLASS cannot be set through this call, whatever the data.
    EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyA(set, &data, SPDRP_CLASS, kHardwareId, 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_REG_PROPERTY);
    // cbSize one short is refused even though DevInst names a real node.
    SP_DEVINFO_DATA wrongSize{sizeof wrongSize - 1, {}, data.DevInst, 0};
    EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyA(set, &wrongSize, SPDRP_HARDWAREID, kHardwareId,
                                                   sizeof kHardwareIdText));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    // The driver key exists only once a driver is installed.
    EXPECT_EQ(SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ),
              reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_KEY_DOES_NOT_EXIST);
}

TEST_F(SetupApiTest, AnInstalledPortStartsWithTheSettingsOfItsDeviceKey) {
    HDEVINFO set = NewSet();
    SP_DEVINFO_DATA data = NewPort(set, "COM5");
    std::string id = InstanceId(set, &data);
    // The streamed code belongs to the step that failed first.
    ASSERT_TRUE(Install(set, &data)) << GetLastError();

    // The driver read the name the tool wrote: the port is there under it.
    EXPECT_TRUE(PortOpens("COM5"));
    EXPECT_TRUE(SerialCommLists("COM5"));
    ULONG status = 0;
    ULONG problem = 0;
    // Started means the port driver was loaded for the node and started it.
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0), CR_SUCCESS);
    EXPECT_NE(status & DN_STARTED, 0u);
    char text[64] = {};
    DWORD type = 0;
    // The service name comes from vsp.inf through the selected driver.
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(
        set, &data, SPDRP_SERVICE, &type, reinterpret_cast<BYTE*>(text), sizeof text, nullptr));
    EXPECT_STREQ(text, "mirel");
    HKEY driverKey = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    ASSERT_NE(driverKey, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
    DWORD size = sizeof text;
    // InfPath holds the bare file name, not the full path used in DriverPath.
    EXPECT_EQ(RegQueryValueExA(driverKey, "InfPath", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "vsp.inf");
    RegCloseKey(driverKey);

    ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data)) << GetLastError();
    DWORD error = 0;
    // After removal the port name no longer exists, so the open fails as for any missing file.
    EXPECT_FALSE(PortOpens("COM5", &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SerialCommLists("COM5"));
    EXPECT_FALSE(NodeKeyExists(id));
    char buffer[64];
    // The old DevInst no longer refers to any node.
    EXPECT_EQ(CM_Get_Device_IDA(data.DevInst, buffer, sizeof buffer, 0), CR_INVALID_DEVNODE);
}

TEST_F(SetupApiTest, WithoutItsInfNoDriverIsFound) {
    // The INF is removed before the node exists, so the search has nothing to find.
    std::filesystem::remove(TheMachine().WindowsFolder() / "Inf" / "vsp.inf");
    HDEVINFO set = NewSet();
    SP_DEVINFO_DATA data = NewPort(set, "COM5");
    EXPECT_FALSE(Install(set, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_COMPAT_DRIVERS);
}

TEST_F(SetupApiTest, CoInstallersRunBeforeEachFunctionAndMayCancelIt) {
    RegisterCoInstaller("setuptestcoinstaller.dll");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\SetupTest", &key), ERROR_SUCCESS);
    // The co-installer compares this number with each function it sees and answers ERROR_CANCELLED
    // to the match.
    DWORD refuse = DIF_INSTALLDEVICE;
    RegSetValueExA(key, "Refuse", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&refuse),
                   sizeof refuse);
    RegCloseKey(key);
    HDEVINFO set = NewSet();
    SP_DEVINFO_DATA data = NewPort(set, "COM6");
    EXPECT_FALSE(Install(set, &data));
    // The cancel answer stops the class installer, and Install's chain ends there.
    EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
    // There is one entry per class-installer call of Install, in the same order. The last one is
    // the refused DIF_INSTALLDEVICE, so nothing ran after it.
    EXPECT_EQ(CoInstallerCalls(), "DIF 23;DIF 34;DIF 2;");
    EXPECT_FALSE(PortOpens("COM6"));

    // The list is replaced by a module that cannot be loaded. Even removal then fails before any
    // work is done.
    RegisterCoInstaller("nosuchmodule.dll");
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_CLASS_INSTALLER);
}

TEST_F(SetupApiTest, EveryCallTakesInjectedFailures) {
    HDEVINFO set = NewSet();
    SP_DEVINFO_DATA data{sizeof data};
    // The failure is taken by the next call with this name.
    InjectCallFailure("SetupDiCreateDeviceInfoA", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(SetupDiCreateDeviceInfoA(set, "*VSP", &GUID_DEVCLASS_PORTS, nullptr, nullptr,
                                          DICD_GENERATE_ID, &data));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // The failed create leaves no node behind, not even one that is not present.
    EXPECT_EQ(Count(SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, 0)), 0u);
    data = NewPort(set, "COM7");
    // The name carries the DIF function, so only that class-installer call fails, not the other
    // two.
    InjectCallFailure("SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV)", ERROR_GEN_FAILURE);
    EXPECT_FALSE(Install(set, &data));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    // The injected failure was used up by the first Install, so the same node now installs.
    EXPECT_TRUE(Install(set, &data)); // once only
}

class SetupRemoveTest : public SetupApiTest {
protected:
    MachineOptions MakeOptions() override {
        MachineOptions options = SetupApiTest::MakeOptions();
        // The removal's wait of 30 s machine time passes in 30 ms.
        options.clockScale = 1000;
        return options;
    }
};

TEST_F(SetupRemoveTest, RemovingAPortAnApplicationHoldsFailsInBoundedTime) {
    HDEVINFO set = NewSet();
    SP_DEVINFO_DATA data = NewPort(set, "COM8");
    std::string id = InstanceId(set, &data);
    ASSERT_TRUE(Install(set, &data));
    // The open takes no sharing, so the port stays held until CloseHandle.
    HANDLE application = CreateFileA("\\\\.\\COM8", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(application, INVALID_HANDLE_VALUE);
    // The removal gives up after its bounded wait and reports ERROR_BUSY instead of blocking.
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data));
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    // The removal goes on once the application lets go; the next request of the Plug and Play
    // manager runs after it.
    CloseHandle(application);
    // The checks below rely on the pending removal having finished by the time Run returns for
    // this Stop request.
    TheMachine().Pnp().Run(PnpManager::Action::Stop, id);
    EXPECT_FALSE(NodeKeyExists(id));
    EXPECT_FALSE(SerialCommLists("COM8"));
}

} // namespace
} // namespace vsp::test
