// The registry file: saved at shutdown, loaded at boot, refused when malformed.

#include "platform/registry/registry.h"
#include "platform/win32/registry.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vsp::test {
namespace {

// Reads the whole file in binary mode, so CR bytes and a leading BOM come back exactly as stored
// and the tests can compare saved text byte for byte.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the text unchanged in binary mode; the temporary stream is closed at the end of the
// statement, so the file is complete before the next line of the test reads or loads it.
void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

class RegistryPersistenceTest : public MachineTest {};

TEST_F(RegistryPersistenceTest, ValuesSurviveAReboot) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\Scoutel", &key), ERROR_SUCCESS);
    DWORD number = 42;
    RegSetValueExA(key, "Retries", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4);
    const char text[] = "a \"b\" \\c";
    // sizeof includes the terminating NUL, so the REG_SZ data carries its terminator; the quotes
    // and backslash must be escaped in the saved .reg text and come back unchanged.
    RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(key);
    // The hardware map is volatile: it is built again at each boot.
    Registry& registry = TheMachine().GetRegistry();
    Registry::KeyPtr serial;
    ASSERT_EQ(registry.OpenPath(u"HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", serial),
              RegistryStatus::Success);
    // Written straight into the tree, not through the Win32 calls, under a key that is rebuilt at
    // each boot; after the reboot this value must be gone while the Software values above remain.
    registry.SetValue(serial, u"\\Device\\VavADA0", RegistryValue::String(u"COM9"));

    Reboot();
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\Scoutel", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD read = 0;
    DWORD size = 4;
    ASSERT_EQ(
        RegQueryValueExA(key, "Retries", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(read, 42u);
    // The stored text is 8 characters plus its NUL, so 16 bytes are enough; the buffer starts
    // zeroed so EXPECT_STREQ always finds a terminator.
    char readText[16] = {};
    size = sizeof readText;
    ASSERT_EQ(
        RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(readText), &size),
        ERROR_SUCCESS);
    EXPECT_STREQ(readText, text);
    RegCloseKey(key);

    // Fetched again because the reboot rebuilt the registry from the saved file; `serial` is
    // reused as the output of the new lookup.
    Registry& rebooted = TheMachine().GetRegistry();
    ASSERT_EQ(rebooted.OpenPath(u"HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", serial),
              RegistryStatus::Success);
    RegistryValue value;
    EXPECT_EQ(rebooted.GetValue(serial, u"\\Device\\VavADA0", value), RegistryStatus::NotFound);
}

TEST_F(RegistryPersistenceTest, SavedFileIsEditorTextAndNoTemporaryStays) {
    // The shutdown writes registry.reg into the state folder, which is read back here.
    ShutdownAndCheck();
    std::filesystem::path file = StateFolder() / "registry.reg";
    std::string text = ReadFile(file);
    EXPECT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\n"));
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services]"),
              std::string::npos);
    // Saves go through registry.reg.tmp (see FailedSaveLeavesTheOldFile); after a finished save
    // the temporary must not remain.
    EXPECT_FALSE(std::filesystem::exists(StateFolder() / "registry.reg.tmp"));
}

TEST_F(RegistryPersistenceTest, MalformedFileStopsTheBootAndStaysUntouched) {
    ShutdownAndCheck();
    std::filesystem::path file = StateFolder() / "registry.reg";
    std::string bad = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
                      "\"ok\"=dword:00000001\n\"broken\"=dword:nothex\n";
    WriteFile(file, bad);
    MachineOptions options;
    options.stateFolder = StateFolder();
    try {
        // Constructing the machine boots it, which loads the file; the load must throw BootError
        // instead of booting on part of the tree.
        Machine machine(options);
        FAIL() << "booted on a malformed registry file";
    } catch (const BootError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find(file.string() + ":5:"), std::string::npos) << message;
    }
    // The refused file stays byte for byte as written, so nothing that was in it is lost.
    EXPECT_EQ(ReadFile(file), bad);
}

TEST(RegistryFile, FailedSaveLeavesTheOldFile) {
    TempFolder folder;
    std::filesystem::path file = folder.Path() / "registry.reg";
    Registry registry;
    registry.Save(file);
    std::string saved = ReadFile(file);
    Registry::KeyPtr key;
    registry.CreatePath(u"HKLM\\Software\\Changed", key);
    // The temporary file cannot be made: the save fails and the old file stays whole.
    std::filesystem::create_directory(folder.Path() / "registry.reg.tmp");
    EXPECT_THROW(registry.Save(file), std::runtime_error);
    EXPECT_EQ(ReadFile(file), saved);

    std::filesystem::remove(folder.Path() / "registry.reg.tmp");
    registry.Save(file);
    Registry loaded;
    loaded.Load(file);
    // Only persistent keys are compared, because volatile keys are not written to the file and so
    // are not expected in the loaded copy.
    EXPECT_EQ(loaded.Export(nullptr, Registry::ExportScope::PersistentOnly),
              registry.Export(nullptr, Registry::ExportScope::PersistentOnly));
}

TEST(RegistryFile, LoadReplacesTheTreeAndOldKeysReportDeleted) {
    TempFolder folder;
    std::filesystem::path file = folder.Path() / "registry.reg";
    // The file names HKEY_USERS\.DEFAULT; the later OpenPath through HKCU reaches the same key.
    WriteFile(file, "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\.DEFAULT\\Software\\A]\n"
                    "@=\"x\"\n");
    Registry registry;
    Registry::KeyPtr old;
    registry.CreatePath(u"HKLM\\Software\\Old", old);
    registry.Load(file);
    // The handle taken before Load is still held but now reports deleted, because Load replaced
    // the whole tree.
    EXPECT_TRUE(registry.IsDeleted(old));
    Registry::KeyPtr key;
    EXPECT_EQ(registry.OpenPath(u"HKCU\\Software\\A", key), RegistryStatus::Success);
    EXPECT_EQ(registry.OpenPath(u"HKLM\\SYSTEM\\CurrentControlSet\\Enum", key),
              RegistryStatus::Success); // the expected keys are made when the file lacks them
}

TEST(RegistryFile, ManyThreadsShareTheTree) {
    Registry registry;
    Registry::KeyPtr key;
    registry.CreatePath(u"HKLM\\Software\\Threads", key);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&registry, &key, t] {
            for (int i = 0; i < 200; ++i) {
                std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + t));
                registry.SetValue(key, name, RegistryValue::Dword(static_cast<ULONG>(i)));
                RegistryValue value;
                registry.GetValue(key, name, value);
                Registry::KeyPtr child;
                registry.CreateKey(key, name, child);
                registry.Export();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    RegistryKeyInfo info;
    ASSERT_EQ(registry.QueryInfo(key, info), RegistryStatus::Success);
    EXPECT_EQ(info.values, 4u);
    EXPECT_EQ(info.subkeys, 4u);
}

} // namespace
} // namespace vsp::test
