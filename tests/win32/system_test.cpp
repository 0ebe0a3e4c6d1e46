// The system's version by the machine's kind, its Windows folder, text comparison and the
// per-call failure injection.

#include "platform/win32/call_faults.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nls.h"
#include "platform/win32/version.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vsp::test {
namespace {

// One parameter row: the name that becomes the instance's suffix, the kind the machine boots as,
// and the major, minor and platform id that GetVersionExA must report for that kind.
struct VersionCase {
    const char* name;
    PlatformKind kind;
    DWORD major;
    DWORD minor;
    DWORD platformId;
};

// Each parameter row gets its own machine, because the kind is chosen through MakeOptions before
// the fixture builds the machine and not changed afterwards.
class VersionTest : public MachineTest, public ::testing::WithParamInterface<VersionCase> {
protected:
    // Starts from the fixture's usual options and changes only the platform, so the rows differ in
    // nothing but the kind.
    MachineOptions MakeOptions() override {
        MachineOptions options = MachineTest::MakeOptions();
        options.platform = GetParam().kind;
        return options;
    }
};

TEST_P(VersionTest, AnswersWhatTheMachineBootedAs) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, GetParam().major);
    EXPECT_EQ(info.dwMinorVersion, GetParam().minor);
    EXPECT_EQ(info.dwPlatformId, GetParam().platformId);
    // The call checks dwOSVersionInfoSize: a declared size of 100, smaller than OSVERSIONINFOA, is
    // refused with ERROR_INSUFFICIENT_BUFFER.
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The system folder of the kind; a buffer one short gets the size needed.
    char folder[MAX_PATH] = {};
    // NT kinds expect SYSTEM32 and the others SYSTEM, so Win95 expects "C:\WINDOWS\SYSTEM" (17
    // characters) and NT4 expects "C:\WINDOWS\SYSTEM32" (19 characters).
    std::string expected = GetParam().platformId == VER_PLATFORM_WIN32_NT ? "C:\\WINDOWS\\SYSTEM32"
                                                                          : "C:\\WINDOWS\\SYSTEM";
    // On success the result is the length without the terminator.
    ASSERT_EQ(GetSystemDirectoryA(folder, sizeof folder), expected.size());
    EXPECT_EQ(folder, expected);
    // A buffer exactly as long as the text has no room for the terminator, so Win95 gets 18 back
    // for its 17 characters.
    EXPECT_EQ(GetSystemDirectoryA(folder, static_cast<UINT>(expected.size())), expected.size() + 1);
}

// Five kinds, each named by its name field, so a failure reads as, for example,
// Kinds/VersionTest.AnswersWhatTheMachineBootedAs/Win98.
INSTANTIATE_TEST_SUITE_P(
    Kinds, VersionTest,
    ::testing::Values(
        VersionCase{"NT4", PlatformKind::WindowsNT4, 4, 0, VER_PLATFORM_WIN32_NT},
        VersionCase{"XP", PlatformKind::Windows2000, 5, 1, VER_PLATFORM_WIN32_NT},
        VersionCase{"Win95", PlatformKind::Windows95, 4, 0, VER_PLATFORM_WIN32_WINDOWS},
        VersionCase{"Win98", PlatformKind::Windows98Me, 4, 10, VER_PLATFORM_WIN32_WINDOWS},
        VersionCase{"NT351", PlatformKind::WindowsNT351, 3, 51, VER_PLATFORM_WIN32_NT}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// Clears injected failures before the machine fixture tears down, so a failure a test injects
// cannot reach the calls of later tests.
class SystemTest : public MachineTest {
protected:
    void TearDown() override {
        ClearCallFailures();
        MachineTest::TearDown();
    }
};

TEST_F(SystemTest, TheWindowsFolderIsTheMachinesOwn) {
    char folder[MAX_PATH] = {};
    // "C:\WINDOWS" is 10 characters, returned without the terminator.
    ASSERT_EQ(GetWindowsDirectoryA(folder, sizeof folder), 10u);
    EXPECT_STREQ(folder, "C:\\WINDOWS");
    // With 4 bytes the text and its terminator, 11 bytes, do not fit.
    EXPECT_EQ(GetWindowsDirectoryA(folder, 4), 11u); // the size needed
    // The file is made on the host as "Inf/x.inf" and opened as "C:\windows\INF\X.INF", so the
    // path lookup must ignore case at each level.
    std::filesystem::create_directories(TheMachine().WindowsFolder() / "Inf");
    std::ofstream(TheMachine().WindowsFolder() / "Inf" / "x.inf") << "text";
    HANDLE file =
        CreateFileA("C:\\windows\\INF\\X.INF", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The 4 bytes are the "text" written above.
    EXPECT_EQ(GetFileSize(file, nullptr), 4u);
    CloseHandle(file);
}

TEST(NlsTest, ComparisonsWithAndWithoutCase) {
    // A length of 4 compares only "com1" of "com12", which equals "COM1" when case is ignored;
    // with -1 the whole string counts and the longer one is greater.
    EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, "com12", 4, "COM1", -1),
              CSTR_EQUAL);
    EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, "com12", -1, "COM1", -1),
              CSTR_GREATER_THAN);
    // With case significant, the test expects the lowercase "com1" to sort after "COM1".
    EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, 0, "com1", -1, "COM1", -1), CSTR_GREATER_THAN);
    EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, 0x10, "a", -1, "a", -1), 0);
    EXPECT_EQ(lstrcmpiA("\xE4x", "\xC4X"), 0); // a-umlaut folds as a letter
    EXPECT_LT(lstrcmpiA("COM1", "com2"), 0);
    // Two null strings compare equal instead of failing.
    EXPECT_EQ(lstrcmpiA(nullptr, nullptr), 0);
    WCHAR wide[8] = {};
    // A null buffer with size 0 asks for the count needed: two characters plus the terminator make
    // 3.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80x", -1, nullptr, 0), 3);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80x", -1, wide, 8), 3);
    EXPECT_EQ(wide[0], 0x20AC); // the euro sign of 1252
    char narrow[2] = {};
    // "abc" with its terminator needs 4 bytes and the buffer has 2, so the call returns 0 and sets
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(SystemTest, InjectedFailuresSkipCountAndStop) {
    // Traced below: the first call is skipped and succeeds, the next two fail with
    // ERROR_ACCESS_DENIED, and the injection then stops, so the fourth call succeeds.
    InjectCallFailure("GetVersionExA", ERROR_ACCESS_DENIED, 1, 2);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_TRUE(GetVersionExA(&info));
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_TRUE(GetVersionExA(&info));
    // All four calls are recorded, the failed ones as well as those that succeeded.
    EXPECT_EQ(CheckedCalls().size(), 4u);
}

} // namespace
} // namespace vsp::test
