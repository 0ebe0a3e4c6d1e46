/*
 * Tests how Windows file names become host paths under the machine's state folder, and how a
 * read-only file mapping behaves. HostPath turns a drive letter into a folder named by the
 * upper-case letter and treats a rooted name with no drive as drive C. It returns an empty path
 * for names it refuses. The mapping tests write host files under StateFolder()/C and then reach
 * them through CreateFileA by their Windows names.
 */
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mapping.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace vsp::test {
namespace {

class MappingTest : public MachineTest {};

TEST_F(MappingTest, WindowsNamesMapIntoTheStateFolder) {
    std::filesystem::path state = StateFolder();
    EXPECT_EQ(HostPath("C:\\Pkg\\a.txt"), state / "C" / "Pkg" / "a.txt");
    EXPECT_EQ(HostPath("d:/x"), state / "D" / "x");
    EXPECT_EQ(HostPath("\\Pkg\\a.txt"), state / "C" / "Pkg" / "a.txt");
    // Parent steps cannot climb above the drive folder: C:\..\..\etc\passwd lands on
    // state/C/etc/passwd.
    EXPECT_EQ(HostPath("C:\\..\\..\\etc\\passwd"), state / "C" / "etc" / "passwd");
    // UNC names and drive-relative names such as C:relative map to an empty path.
    EXPECT_TRUE(HostPath("\\\\server\\share\\x").empty());
    EXPECT_TRUE(HostPath("C:relative").empty());
    // A name that already starts with / passes through unchanged as a host path.
    EXPECT_EQ(HostPath("/tmp/x"), std::filesystem::path("/tmp/x"));
    std::filesystem::create_directories(state / "C" / "Pkg");
    std::ofstream(state / "C" / "Pkg" / "License.TXT") << "x";
    // Each part is matched without regard to case, and the spelling found on disk is returned:
    // pkg\license.txt finds Pkg/License.TXT.
    EXPECT_EQ(HostPath("C:\\pkg\\license.txt"), state / "C" / "Pkg" / "License.TXT");
}

TEST_F(MappingTest, AViewShowsTheFileAndOutlivesItsHandles) {
    std::filesystem::create_directories(StateFolder() / "C");
    std::ofstream(StateFolder() / "C" / "data.bin") << "hello, mapping";
    HANDLE file = CreateFileA("C:\\data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 14u);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    // Both handles are closed before the view is read, so the view alone must keep the 14 mapped
    // bytes readable.
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(std::memcmp(view, "hello, mapping", 14), 0);
    EXPECT_TRUE(UnmapViewOfFile(view));
    // A view unmaps only once; the second unmap fails, and so does closing the file handle that
    // was already closed.
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_FALSE(CloseHandle(file));
}

TEST_F(MappingTest, EmptyAndMissingFilesFail) {
    std::filesystem::create_directories(StateFolder() / "C");
    std::ofstream(StateFolder() / "C" / "empty.txt");
    HANDLE file = CreateFileA("C:\\empty.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Asking for the file's own size (0, 0) on a zero-length file fails with ERROR_FILE_INVALID.
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    CloseHandle(file);
    EXPECT_EQ(CreateFileA("C:\\none.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A drive root is a directory, so opening it as a file fails; the error code is not checked.
    EXPECT_EQ(CreateFileA("C:\\", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

} // namespace
} // namespace vsp::test
