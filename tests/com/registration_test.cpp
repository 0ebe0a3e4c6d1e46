// Registry scripts, type library registration and activation by ProgID.

#include "platform/com/activation.h"
#include "platform/com/registrar.h"
#include "platform/com/type_library.h"
#include "platform/win32/registry.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

namespace vsp::test {
namespace {

using com::RegistryScriptMode;

class RegistrationTest : public MachineTest {
protected:
    // Reads root\path as text, using the default value when value is null. It returns "<no key>"
    // or "<no value>" so tests can tell a missing key from a missing value. The zeroed buffer and
    // the size one short keep the result terminated.
    std::string Text(HKEY root, const char* path, const char* value = nullptr) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "<no key>";
        char buffer[512] = {};
        DWORD size = sizeof buffer - 1;
        LONG result =
            RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
    }
};

// An ATL-style registry script. It holds ProgIDs with CurVer, a ForceRemove CLSID key under a
// NoRemove parent, and a bare key ('Programmable'). It also has %MODULE% taken from the
// replacement map, a named value via val, and a hexadecimal DWORD.
constexpr char kScript[] = R"(HKCR
{
    Test.Thing.1 = s 'Thing Class'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
    }
    Test.Thing = s 'Thing Class'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
        CurVer = s 'Test.Thing.1'
    }
    NoRemove CLSID
    {
        ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing Class'
        {
            ProgID = s 'Test.Thing.1'
            'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            Count = d '0x10'
        }
    }
}
)";

TEST_F(RegistrationTest, ScriptRegistersAndUnregistersItsKeys) {
    // The replacement contains a quote, which checks that it is inserted as text and does not end
    // the quoted string.
    std::map<std::string, std::string> replacements{{"MODULE", "C:\\it's\\thing.dll"}};
    ASSERT_EQ(com::RunRegistryScript(kScript, replacements, RegistryScriptMode::Register), S_OK);
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "Test.Thing\\CurVer"), "Test.Thing.1");
    const char* clsidKey = "CLSID\\{11111111-2222-3333-4444-555555555555}";
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, clsidKey), "Thing Class");
    std::string inproc = std::string(clsidKey) + "\\InprocServer32";
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc.c_str()), "C:\\it's\\thing.dll");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc.c_str(), "ThreadingModel"), "Both");
    // Programmable is created as a key with no default value.
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, (std::string(clsidKey) + "\\Programmable").c_str()),
              "<no value>");

    CLSID clsid{};
    // The version-independent ProgID matches without regard to case and resolves through CurVer to
    // the CLSID.
    ASSERT_EQ(CLSIDFromProgID(u"test.thing", &clsid), S_OK); // through CurVer
    EXPECT_EQ(clsid.Data1, 0x11111111u);
    LPOLESTR progId = nullptr;
    // The reverse lookup gives the versioned ProgID; the caller frees it with CoTaskMemFree.
    ASSERT_EQ(ProgIDFromCLSID(clsid, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Test.Thing.1");
    CoTaskMemFree(progId);

    // Unregistering deletes the script's keys, including the ForceRemove CLSID key with its
    // subkeys, but keeps CLSID because it is marked NoRemove.
    ASSERT_EQ(com::RunRegistryScript(kScript, replacements, RegistryScriptMode::Unregister), S_OK);
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, clsidKey), "<no key>");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "Test.Thing"), "<no key>");
    EXPECT_NE(Text(HKEY_CLASSES_ROOT, "CLSID"), "<no key>"); // NoRemove
    // With the keys gone, the ProgID no longer resolves.
    EXPECT_EQ(CLSIDFromProgID(u"Test.Thing", &clsid), CO_E_CLASSSTRING);
}

TEST_F(RegistrationTest, MalformedScriptsChangeNothing) {
    // Each script is rejected as a whole before anything is written, which is why key A never
    // appears.
    const char* scripts[] = {
        "HKCR { A = s 'x' ",            // unbalanced
        "HKXX { A = s 'x' }",           // unknown root
        "HKCR { A = q 'x' }",           // unknown value type
        "HKCR { A = s 'unterminated }", // quote
        "HKCR { A = s '%UNKNOWN%' }",   // replacement not given
        "HKCR { A = d 'twelve' }",      // not a number
    };
    for (const char* script : scripts) {
        EXPECT_EQ(com::RunRegistryScript(script, {}, RegistryScriptMode::Register), E_INVALIDARG)
            << script;
        EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "A"), "<no key>") << script;
    }
    // Twenty balanced nested keys under HKCR are still refused, so nesting depth is limited.
    std::string deep = "HKCR {";
    for (int i = 0; i < 20; ++i)
        deep += " K {";
    deep += std::string(21, '}');
    EXPECT_EQ(com::RunRegistryScript(deep, {}, RegistryScriptMode::Register), E_INVALIDARG);
}

TEST_F(RegistrationTest, TypeLibraryKeys) {
    // The library id, version 1.0, its name, and one interface with its name.
    com::TypeLibraryInfo library{{0x22222222, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}},
                                 1,
                                 0,
                                 "Thing 1.0 Type Library",
                                 {{{0x33333333, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}}, "IThing"}}};
    ASSERT_EQ(com::RegisterTypeLibrary(library, "C:\\dir\\thing.dll"), S_OK);
    // Registration writes a version key named major.minor, the win32 path under locale 0, HELPDIR
    // as the module's folder, and an Interface key per listed interface.
    const char* version = "TypeLib\\{22222222-0001-0002-0102-030405060708}\\1.0";
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, version), "Thing 1.0 Type Library");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, (std::string(version) + "\\0\\win32").c_str()),
              "C:\\dir\\thing.dll");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, (std::string(version) + "\\HELPDIR").c_str()), "C:\\dir");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "Interface\\{33333333-0001-0002-0102-030405060708}"),
              "IThing");
    // Unregistering removes the whole library key, not only its version, along with the interface
    // keys.
    ASSERT_EQ(com::UnregisterTypeLibrary(library), S_OK);
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "TypeLib\\{22222222-0001-0002-0102-030405060708}"),
              "<no key>");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "Interface\\{33333333-0001-0002-0102-030405060708}"),
              "<no key>");
}

TEST_F(RegistrationTest, ActivationNeedsInitialisationAndARegisteredServer) {
    CLSID clsid = {0x44444444, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    void* object = nullptr;
    // Before CoInitialize, creation fails with CO_E_NOTINITIALIZED; afterwards, a CLSID with no
    // registered server gives REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CLSIDFromProgID(u"No.Such.Thing", &clsid), CO_E_CLASSSTRING);
    // A ProgID containing a backslash is refused as a class string.
    EXPECT_EQ(CLSIDFromProgID(u"Back\\slash", &clsid), CO_E_CLASSSTRING);
    CoUninitialize();
}

} // namespace
} // namespace vsp::test
