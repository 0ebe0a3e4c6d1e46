// Folder listings: FindFirstFileA / FindNextFileA over the machine's disk, with wildcards
// matched without regard to case and entries in name order.

#include "platform/win32/file_api.h"
#include "platform/win32/find_file.h"
#include "platform/win32/last_error.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vsp::test {
namespace {

class FindFileTest : public MachineTest {
protected:
    // Collects cFileName for every match. If FindFirstFileA fails, it stores the error in m_error
    // and returns an empty list; otherwise it checks that the walk ended with ERROR_NO_MORE_FILES
    // and that the search closed.
    std::vector<std::string> List(const char* pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found{};
        HANDLE search = FindFirstFileA(pattern, &found);
        if (search == INVALID_HANDLE_VALUE) {
            m_error = GetLastError();
            return names;
        }
        do
            names.push_back(found.cFileName);
        while (FindNextFileA(search, &found));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(search));
        return names;
    }
    // Holds the error of the last List that failed; a List that succeeds leaves it unchanged.
    DWORD m_error = 0;
};

TEST_F(FindFileTest, ListsTheMatchingEntriesInNameOrder) {
    std::filesystem::path folder = StateFolder() / "C" / "Tools" / "SDF";
    // "sub.sdf" is a folder, and it matches "*.sdf" like the files do.
    std::filesystem::create_directories(folder / "sub.sdf");
    for (const char* name : {"V3-51.sdf", "v3-50.SDF", "notes.txt", "V2-21.sdf"})
        std::ofstream(folder / name) << name;
    // The order is by byte value, so uppercase names come first: "V2-21.sdf" and "V3-51.sdf", then
    // "sub.sdf", then "v3-50.SDF". "notes.txt" does not match.
    EXPECT_EQ(List("C:\\Tools\\SDF\\*.sdf"),
              (std::vector<std::string>{"V2-21.sdf", "V3-51.sdf", "sub.sdf", "v3-50.SDF"}));
    EXPECT_EQ(List("C:\\tools\\sdf\\V3-5?.sdf"),
              (std::vector<std::string>{"V3-51.sdf", "v3-50.SDF"}));
    // An existing folder without a match gives ERROR_FILE_NOT_FOUND; a missing folder gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_TRUE(List("C:\\Tools\\SDF\\*.bin").empty());
    EXPECT_EQ(m_error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(List("C:\\Missing\\*.sdf").empty());
    EXPECT_EQ(m_error, ERROR_PATH_NOT_FOUND);
    WIN32_FIND_DATAA found{};
    EXPECT_FALSE(FindNextFileA(nullptr, &found));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
} // namespace vsp::test
