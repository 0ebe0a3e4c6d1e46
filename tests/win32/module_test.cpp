#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

namespace vsp::test {
namespace {

class ModuleTest : public MachineTest {};

TEST_F(ModuleTest, LoadsByModuleNameAndFindsExportsByName) {
    HMODULE module = LoadLibraryA("Win32TestModule.DLL");
    ASSERT_NE(module, nullptr) << GetLastError();
    auto attachCount = reinterpret_cast<int (*)()>(GetProcAddress(module, "AttachCount"));
    ASSERT_NE(attachCount, nullptr);
    EXPECT_EQ(attachCount(), 1); // the entry point ran once

    HMODULE again = LoadLibraryA("win32testmodule");
    EXPECT_EQ(again, module);
    EXPECT_EQ(attachCount(), 1); // not again for a second reference
    auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(module, "_Add@8"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);

    EXPECT_EQ(GetProcAddress(module, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), nullptr);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
}

TEST_F(ModuleTest, OnlyPlainNamesOfExistingModulesLoad) {
    for (const char* name : {"nosuchmodule.dll", "../win32testmodule.dll",
                             "C:\\Windows\\win32testmodule.dll", "/tmp/libx.so", ""}) {
        EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << name;
    }
}

class ModulePathTest : public MachineTest {
protected:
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
