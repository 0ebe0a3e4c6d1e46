/*
 * Tests loading modules with LoadLibraryA and the lookups made on a loaded module. A bare name is
 * matched without regard to case or to a missing .DLL suffix. It is searched for in the program's
 * folder, unless the machine's module path is set, as ModulePathTest does. Each load adds a
 * reference and each FreeLibrary drops one. A second load returns the same handle and does not run
 * the entry point again.
 */
#include "platform/ui/resources.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vsp::test {
namespace {

class ModuleTest : public MachineTest {};

TEST_F(ModuleTest, LoadsByModuleNameAndFindsExportsByName) {
    HMODULE module = LoadLibraryA("Win32TestModule.DLL");
    ASSERT_NE(module, nullptr) << GetLastError();
    // The cast gives the export the signature the test module is expected to have; GetProcAddress
    // itself returns an untyped pointer.
    auto attachCount = reinterpret_cast<int (*)()>(GetProcAddress(module, "AttachCount"));
    ASSERT_NE(attachCount, nullptr);
    EXPECT_EQ(attachCount(), 1); // the entry point ran once

    HMODULE again = LoadLibraryA("win32testmodule");
    EXPECT_EQ(again, module);
    EXPECT_EQ(attachCount(), 1); // not again for a second reference
    // The stdcall export is found by its decorated name, in which @8 counts the bytes taken by the
    // two int arguments.
    auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(module, "_Add@8"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);

    EXPECT_EQ(GetProcAddress(module, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // A small integer passed in place of a name is an ordinal lookup, and it finds nothing here
    // either.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), nullptr);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(module));
    // Two loads gave two references; once both are freed, a third free fails.
    EXPECT_FALSE(FreeLibrary(module));
}

TEST_F(ModuleTest, NamesWithAFolderLoadFromThatFolderOnly) {
    // The program's folder is read from /proc/self/exe, so this test needs a host with procfs.
    std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    HMODULE byPath = LoadLibraryA((folder + "/Win32TestModule.dll").c_str());
    ASSERT_NE(byPath, nullptr) << GetLastError();
    EXPECT_EQ(LoadLibraryA("win32testmodule"), byPath); // the same module
    EXPECT_EQ(GetModuleHandleA("WIN32TESTMODULE.DLL"), byPath);
    char name[512] = {};
    ASSERT_GT(GetModuleFileNameA(byPath, name, sizeof name), 0u);
    EXPECT_EQ(std::string(name), folder + "/Win32TestModule.dll");
    EXPECT_TRUE(FreeLibrary(byPath));
    // Two frees match the two loads (one by path, one by name); after them the module is unloaded
    // and GetModuleHandleA finds nothing.
    EXPECT_TRUE(FreeLibrary(byPath));
    EXPECT_EQ(GetModuleHandleA("win32testmodule.dll"), nullptr);

    // An unknown name, a relative folder, a Windows folder, a host library, the empty name and a
    // drive-relative name each fail with ERROR_MOD_NOT_FOUND.
    for (const char* missing :
         {"nosuchmodule.dll", "../win32testmodule.dll", "C:\\Windows\\win32testmodule.dll",
          "/tmp/libx.so", "", "C:win32testmodule.dll"}) {
        EXPECT_EQ(LoadLibraryA(missing), nullptr) << missing;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << missing;
    }
}

class ModulePathTest : public MachineTest {
protected:
    // Points the module path at the empty state folder, so a name that ModuleTest loads from the
    // program folder is no longer found.
    MachineOptions MakeOptions() override {
        MachineOptions options = MachineTest::MakeOptions();
        options.modulePath = {StateFolder()}; // holds no modules
        return options;
    }
};

TEST_F(ModulePathTest, TheMachineModulePathReplacesTheProgramFolder) {
    EXPECT_EQ(LoadLibraryA("win32testmodule.dll"), nullptr);
}

} // namespace
} // namespace vsp::test
