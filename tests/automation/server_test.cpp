// PortMan as an in-process server: its registration, activation through the version-
// independent ProgID, the interfaces that carry error information, and unloading once no
// object lives.

#include "platform/ui/resources.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "tests/automation/portman_fixture.h"

#include <gmock/gmock.h>

namespace portman_test {
namespace {

using ::testing::EndsWith;

// The PortManager class's key under HKEY_CLASSES_ROOT, used as the prefix for the subkeys checked
// below.
constexpr char kClassKey[] = "CLSID\\{8E2D6A11-3B7C-4E51-9A0F-21C4D7B5E301}";

// Reads a named value, or the default value when value is null: nullopt when the key cannot be
// opened, "<key only>" when the key opens but the read fails, as for Programmable.
std::optional<std::string> ClassesText(const std::string& path, const char* value = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char text[512] = {};
    // One byte is held back, so the zeroed buffer still ends in NUL if the stored text has none.
    DWORD size = sizeof text - 1;
    LONG result =
        RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::optional<std::string>(text) : std::string("<key only>");
}

class ServerTest : public PortManTest {};

TEST_F(ServerTest, RegistrationWritesTheScriptAndTheTypeLibrary) {
    // Checks each entry the registration wrote: the ProgIDs and their links, the class subkeys,
    // the type library and the interface.
    EXPECT_EQ(ClassesText("Ombrel.PortManager"), "PortManager Class");
    EXPECT_EQ(ClassesText("Ombrel.PortManager\\CurVer"), "Ombrel.PortManager.1");
    EXPECT_EQ(ClassesText("Ombrel.PortManager.1\\CLSID"), "{8E2D6A11-3B7C-4E51-9A0F-21C4D7B5E301}");
    EXPECT_EQ(ClassesText(std::string(kClassKey) + "\\ProgID"), "Ombrel.PortManager.1");
    EXPECT_EQ(ClassesText(std::string(kClassKey) + "\\VersionIndependentProgID"),
              "Ombrel.PortManager");
    EXPECT_EQ(ClassesText(std::string(kClassKey) + "\\Programmable"), "<key only>");
    // The server entry holds a full path, so only its file name is compared.
    EXPECT_THAT(ClassesText(std::string(kClassKey) + "\\InprocServer32").value_or(""),
                EndsWith("/PortMan.dll"));
    EXPECT_EQ(ClassesText(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(ClassesText(std::string(kClassKey) + "\\TypeLib"),
              "{8E2D6A10-3B7C-4E51-9A0F-21C4D7B5E301}");
    EXPECT_EQ(ClassesText("TypeLib\\{8E2D6A10-3B7C-4E51-9A0F-21C4D7B5E301}\\1.0"),
              "PortMan 1.0 Type Library");
    EXPECT_EQ(ClassesText("Interface\\{8E2D6A13-3B7C-4E51-9A0F-21C4D7B5E301}"), "IVSPort");

    // DllUnregisterServer has the same signature as DllRegisterServer, so the same pointer type
    // serves for it.
    HMODULE module = LoadLibraryA("PortMan.dll");
    auto unregisterServer =
        reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_NE(unregisterServer, nullptr);
    EXPECT_EQ(unregisterServer(), S_OK);
    FreeLibrary(module);
    EXPECT_EQ(ClassesText(kClassKey), std::nullopt);
    EXPECT_EQ(ClassesText("Ombrel.PortManager"), std::nullopt);
    EXPECT_EQ(ClassesText("TypeLib\\{8E2D6A10-3B7C-4E51-9A0F-21C4D7B5E301}"), std::nullopt);
    // Unregistering removes only the library's own keys; the shared CLSID root stays.
    EXPECT_NE(ClassesText("CLSID"), std::nullopt);
}

TEST_F(ServerTest, OnlyTheObjectsOwnInterfaceCarriesErrorInformation) {
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<ISupportErrorInfo> support = manager.As<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    // Each object reports error information only for its own interface: the manager for
    // IPortManager, the port for IVSPort.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IPortManager::kIid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IVSPort::kIid), S_FALSE);
    ComPtr<IDispatch> config = Config(manager.Get(), {{u"Name", Variant(u"COM2")}});
    ComPtr<IDispatch> port = Object(Get(manager.Get(), u"Add", {Variant(config.Get())}));
    ASSERT_TRUE(port);
    ComPtr<ISupportErrorInfo> portSupport = port.As<ISupportErrorInfo>();
    EXPECT_EQ(portSupport->InterfaceSupportsErrorInfo(IVSPort::kIid), S_OK);
    EXPECT_EQ(portSupport->InterfaceSupportsErrorInfo(IPortManager::kIid), S_FALSE);
    // Early binding reaches the same members.
    ComPtr<IPortManager> early = manager.As<IPortManager>();
    LONG count = 0;
    ASSERT_EQ(early->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    // Early-bound calls: get__NewEnum answers E_NOTIMPL, and a null out-pointer to get_Count gives
    // E_INVALIDARG.
    EXPECT_EQ(early->get__NewEnum(nullptr), E_NOTIMPL);
    EXPECT_EQ(early->get_Count(nullptr), E_INVALIDARG);
}

TEST_F(ServerTest, TheLibraryUnloadsOnceNoObjectLives) {
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> config = Object(Get(manager.Get(), u"GetDefaultConfig"));
    HMODULE module = GetModuleHandleA("PortMan.dll");
    ASSERT_NE(module, nullptr);
    auto canUnloadNow =
        reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_NE(canUnloadNow, nullptr);
    // DllCanUnloadNow answers S_FALSE while the manager and the configuration are both held.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    manager.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE); // the configuration still lives
    CoFreeUnusedLibraries();
    // CoFreeUnusedLibraries leaves the library loaded while DllCanUnloadNow answers S_FALSE.
    EXPECT_NE(GetModuleHandleA("PortMan.dll"), nullptr);
    config.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
    CoFreeUnusedLibraries();
    // With the last object released, the library answers S_OK and COM unloads it.
    EXPECT_EQ(GetModuleHandleA("PortMan.dll"), nullptr);
    // Activation loads it again.
    EXPECT_TRUE(CreateManager());
}

} // namespace
} // namespace portman_test
