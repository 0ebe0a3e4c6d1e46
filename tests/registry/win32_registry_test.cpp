// The user-mode registry API on a running machine.

#include "platform/win32/registry.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vsp::test {
namespace {

// Every test opens the same HKEY_LOCAL_MACHINE test key through CreateTestKey and closes the
// handle itself.
class Win32RegistryTest : public MachineTest {
protected:
    // Creates the key, or opens it if it already exists, with the requested access. The EXPECT_EQ
    // records a failed call without ending the test, and the disposition is not checked.
    HKEY CreateTestKey(REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\Test", 0, nullptr, 0,
                                  access, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        return key;
    }
};

TEST_F(Win32RegistryTest, AnsiAndWideCallsSeeTheSameValues) {
    HKEY key = CreateTestKey();
    const char text[] = "caf\xE9 \x80"; // Windows-1252: e acute, euro sign
    // sizeof text counts the terminator, so 7 bytes are stored: six single-byte characters and the
    // NUL.
    ASSERT_EQ(
        RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
        ERROR_SUCCESS);
    DWORD type = 0;
    WCHAR wide[16] = {};
    DWORD size = sizeof wide;
    // The value is read through the wide API under a name in a different case. Value names match
    // without regard to case, and the stored ANSI bytes come back as UTF-16.
    ASSERT_EQ(RegQueryValueExW(key, u"NAME", nullptr, &type, reinterpret_cast<BYTE*>(wide), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::u16string(wide), u"caf\u00e9 \u20ac");
    // The size is in bytes: six characters plus the terminator, at 2 bytes each, give 14.
    EXPECT_EQ(size, 7u * 2);

    char ansi[16] = {};
    size = sizeof ansi;
    // Reading back through the ANSI API converts the value again, giving the original 7 bytes.
    ASSERT_EQ(RegQueryValueExA(key, "name", nullptr, &type, reinterpret_cast<BYTE*>(ansi), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(ansi, text);
    EXPECT_EQ(size, sizeof text);

    DWORD number = 0x1234;
    ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4),
              ERROR_SUCCESS);
    DWORD read = 0;
    size = sizeof read;
    ASSERT_EQ(
        RegQueryValueExA(key, "Number", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(read, 0x1234u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Closing the same handle a second time must fail, which shows that the first close really
    // released it.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Win32RegistryTest, ShortBuffersGiveMoreDataAndTheSize) {
    HKEY key = CreateTestKey();
    const char text[] = "0123456789";
    RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    DWORD size = 0;
    // With a null data buffer the call only reports the size: 10 digits plus the terminator give
    // 11.
    ASSERT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 11u);
    char small[4];
    size = sizeof small;
    // A 4-byte buffer is too small; the call fails with ERROR_MORE_DATA but still writes the full
    // size of 11.
    EXPECT_EQ(
        RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 11u);

    char name[4];
    DWORD count = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &count, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // On this failure the count includes the terminator. The enumeration test shows that on
    // success the count is the name length without it.
    EXPECT_EQ(count, 5u); // "Text" and its terminator
    RegCloseKey(key);
}

TEST_F(Win32RegistryTest, ReadHandlesRefuseWritesAndSubkeyCreation) {
    // The key is created first so that it exists, then reopened read-only. The open path differs
    // in case from CreateTestKey's, so key paths match without regard to case.
    HKEY writable = CreateTestKey();
    RegCloseKey(writable);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ombrel\\TEST", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD number = 1;
    // KEY_READ holds no right to set values, so both writing and deleting a value are refused.
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(key, "x"), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    // Creating a subkey needs a right that KEY_READ does not grant.
    EXPECT_EQ(
        RegCreateKeyExA(key, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
        ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(Win32RegistryTest, DeletingAKeyWithSubkeysFails) {
    HKEY key = CreateTestKey();
    HKEY child = nullptr;
    // A two-level path creates both missing levels in one call.
    ASSERT_EQ(RegCreateKeyA(key, "Child\\Grandchild", &child), ERROR_SUCCESS);
    RegCloseKey(child);
    // Child still has Grandchild under it, so deleting Child is refused. Deleting the leaf first,
    // by a path through Child, clears the way.
    EXPECT_EQ(RegDeleteKeyA(key, "Child"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(key, "Child\\Grandchild"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(key, "Child"), ERROR_SUCCESS);
    // Deleting a key that is already gone reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegDeleteKeyA(key, "Child"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Win32RegistryTest, EnumerationAndKeyInformation) {
    HKEY key = CreateTestKey();
    // The subkeys are created in an order that differs from the expected enumeration order.
    for (const char* name : {"Zeta", "alpha", "Mid"}) {
        HKEY child = nullptr;
        ASSERT_EQ(RegCreateKeyA(key, name, &child), ERROR_SUCCESS);
        RegCloseKey(child);
    }
    BYTE data[6] = {1, 2, 3, 4, 5, 6};
    RegSetValueExA(key, "Bin", 0, REG_BINARY, data, sizeof data);
    std::vector<std::string> names;
    char name[32];
    // The loop stops after 10 indexes, so an enumeration that never reports ERROR_NO_MORE_ITEMS
    // cannot loop forever.
    for (DWORD index = 0; index < 10; ++index) {
        DWORD count = sizeof name;
        LONG result = RegEnumKeyExA(key, index, name, &count, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(result, ERROR_SUCCESS);
        EXPECT_EQ(count, std::strlen(name));
        names.push_back(name);
    }
    // Subkeys come back sorted without regard to case (alpha, Mid, Zeta), not in creation order or
    // byte order.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Mid", "Zeta"}));
    DWORD subkeys = 0, maxSubkey = 0, values = 0, maxValueName = 0, maxValue = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr,
                               &values, &maxValueName, &maxValue, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    // The longest subkey name is "alpha", 5 characters. The longest value name is "Bin", 3
    // characters, and the largest value data is the 6-byte binary value.
    EXPECT_EQ(maxSubkey, 5u);
    EXPECT_EQ(values, 1u);
    EXPECT_EQ(maxValueName, 3u);
    EXPECT_EQ(maxValue, 6u);
    RegCloseKey(key);
}

TEST_F(Win32RegistryTest, PredefinedKeysAndMissingKeys) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Nowhere", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // A null subkey name opens the predefined key itself.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // Closing a predefined key handle reports success.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    // A handle value that was never issued is rejected.
    EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x42), "x", 0, KEY_READ, &key),
              ERROR_INVALID_HANDLE);
    HKEY classes = nullptr;
    // A key created under HKEY_CLASSES_ROOT must be visible under
    // HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "VSPort.Test", &classes), ERROR_SUCCESS);
    RegCloseKey(classes);
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\VSPort.Test", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace
} // namespace vsp::test
