// Files that are not what a reader expects: directories, devices, pipes, files too large and
// INI files in another encoding. Each read ends at once with its reason and changes nothing.

#include "platform/base/host_file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace vsp::test {
namespace {

// SetUp makes one file of each kind under C:\Files: a directory and a FIFO named like INI files, a
// plain INI file, a UTF-16 file with a byte-order mark, one with an embedded NUL, and one a byte
// over kMaxProfileFileSize.
class SpecialFilesTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::filesystem::create_directories(Folder() / "folder.ini");
        // mkfifo needs a POSIX host, and an assertion failure here ends the test before any case
        // runs.
        ASSERT_EQ(::mkfifo((Folder() / "pipe.ini").c_str(), 0600), 0);
        Write("plain.ini", "[product]\r\nname=plain\r\n");
        // The length argument keeps the embedded NULs, which a plain literal would stop at.
        Write("wide.ini", std::string("\xFF\xFE[\0p\0]\0\r\0\n\0", 12));
        Write("nul.ini", std::string("[product]\r\nname=a\0b\r\n", 21));
        Write("big.ini", std::string(kMaxProfileFileSize + 1, ';'));
    }

    std::filesystem::path Folder() { return StateFolder() / "C" / "Files"; }
    // Writes in binary mode, so CR LF pairs and NULs reach the file unchanged.
    void Write(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(Folder());
        std::ofstream(Folder() / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(Folder() / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

struct HostFileCase {
    const char* path; // below the test's folder, or a host path
    // Largest size accepted for the case: plain.ini is 23 bytes, so 10 gives TooLarge and 100
    // reads it.
    std::size_t limit;
    HostFile::Status status;
    // Text expected inside file.error; the empty string matches any error text, including none.
    const char* error;
};

TEST_F(SpecialFilesTest, BoundedReadsTellWhatTheFileIs) {
    for (const HostFileCase& c : {
             HostFileCase{"plain.ini", 100, HostFile::Status::Read, ""},
             HostFileCase{"plain.ini", 10, HostFile::Status::TooLarge, "is too large"},
             HostFileCase{"folder.ini", 100, HostFile::Status::Directory, "is a directory"},
             HostFileCase{"pipe.ini", 100, HostFile::Status::NotRegular, "not a regular file"},
             HostFileCase{"/dev/zero", 100, HostFile::Status::NotRegular, "not a regular file"},
             HostFileCase{"/dev/urandom", 100, HostFile::Status::NotRegular, "not a regular file"},
             HostFileCase{"missing.ini", 100, HostFile::Status::Missing, "no such file"},
         }) {
        // A path starting with / is used as it is; anything else is taken below Folder().
        std::filesystem::path path =
            c.path[0] == '/' ? std::filesystem::path(c.path) : Folder() / c.path;
        HostFile file = ReadHostFile(path, c.limit);
        EXPECT_EQ(file.status, c.status) << c.path;
        EXPECT_NE(file.error.find(c.error), std::string::npos) << c.path << ": " << file.error;
        // Content must equal the file's bytes when Read() holds, and be empty for every other
        // status.
        EXPECT_EQ(file.content, file.Read() ? Read(c.path) : "") << c.path;
    }
    // A file that says it is empty and is not, as the kernel's own files do, is read whole.
    HostFile status = ReadHostFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status.Read()) << status.error;
    EXPECT_NE(status.content.find("Name:"), std::string::npos);
    // SizeText shows 64 << 20 as whole megabytes and 1000 as plain bytes.
    EXPECT_EQ(SizeText(64u << 20), "64 MB");
    EXPECT_EQ(SizeText(1000), "1000 bytes");
}

struct OpenCase {
    const char* name;
    // Expected attributes here; the delete test reuses this field for the expected error code.
    DWORD attributes;
};

TEST_F(SpecialFilesTest, OnlyRegularFilesOpenForReading) {
    // A FIFO and a character device both report FILE_ATTRIBUTE_DEVICE, and none of the three opens
    // for reading: each fails with ERROR_ACCESS_DENIED.
    for (const OpenCase& c : {OpenCase{"C:\\Files\\folder.ini", FILE_ATTRIBUTE_DIRECTORY},
                              OpenCase{"C:\\Files\\pipe.ini", FILE_ATTRIBUTE_DEVICE},
                              OpenCase{"/dev/zero", FILE_ATTRIBUTE_DEVICE}}) {
        EXPECT_EQ(GetFileAttributesA(c.name), c.attributes) << c.name;
        HANDLE file =
            CreateFileA(c.name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.name;
    }
    // A plain file reports FILE_ATTRIBUTE_NORMAL, and a missing one reports
    // INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetFileAttributesA("C:\\Files\\plain.ini"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA("C:\\Files\\missing.ini"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE plain = CreateFileA("C:\\Files\\plain.ini", GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(plain, INVALID_HANDLE_VALUE);
    CloseHandle(plain);
}

TEST_F(SpecialFilesTest, OnlyRegularFilesAreDeleted) {
    // The directory and the FIFO refuse with ERROR_ACCESS_DENIED, a missing file in an existing
    // folder gives ERROR_FILE_NOT_FOUND, and a missing folder gives ERROR_PATH_NOT_FOUND.
    for (const OpenCase& c : {OpenCase{"C:\\Files\\folder.ini", ERROR_ACCESS_DENIED},
                              OpenCase{"C:\\Files\\pipe.ini", ERROR_ACCESS_DENIED},
                              OpenCase{"C:\\Files\\missing.ini", ERROR_FILE_NOT_FOUND},
                              OpenCase{"C:\\Nowhere\\missing.ini", ERROR_PATH_NOT_FOUND}}) {
        EXPECT_FALSE(DeleteFileA(c.name)) << c.name;
        EXPECT_EQ(GetLastError(), c.attributes) << c.name;
    }
    // The refused delete left the directory in place; only after that check is a plain file
    // deleted and shown gone.
    EXPECT_TRUE(std::filesystem::exists(Folder() / "folder.ini"));
    EXPECT_TRUE(DeleteFileA("C:\\Files\\plain.ini"));
    EXPECT_EQ(GetFileAttributesA("C:\\Files\\plain.ini"), INVALID_FILE_ATTRIBUTES);
}

struct ProfileCase {
    const char* file;
    DWORD error;
};

// Each unreadable profile reads as the fallback, the 4 characters of "none", with the listed
// error; the string write fails with that same error, the section write also fails, and a regular
// file keeps its bytes.
TEST_F(SpecialFilesTest, ProfileFilesThatCannotBeReadAreLeftAlone) {
    for (const ProfileCase& c :
         {ProfileCase{"wide.ini", ERROR_INVALID_DATA}, ProfileCase{"nul.ini", ERROR_INVALID_DATA},
          ProfileCase{"big.ini", ERROR_FILE_TOO_LARGE},
          ProfileCase{"folder.ini", ERROR_ACCESS_DENIED},
          ProfileCase{"pipe.ini", ERROR_ACCESS_DENIED}}) {
        std::string name = std::string("C:\\Files\\") + c.file;
        // Only regular files are read for the before-and-after comparison, since opening a FIFO to
        // read would wait for a writer.
        bool regular = std::filesystem::is_regular_file(Folder() / c.file);
        std::string before = regular ? Read(c.file) : "";
        char value[64];
        EXPECT_EQ(
            GetPrivateProfileStringA("product", "name", "none", value, sizeof value, name.c_str()),
            4u)
            << c.file;
        EXPECT_STREQ(value, "none") << c.file;
        // The error is taken right after the call, before the next call can replace it.
        EXPECT_EQ(GetLastError(), c.error) << c.file;
        EXPECT_FALSE(WritePrivateProfileStringA("product", "signature", "0123", name.c_str()))
            << c.file;
        EXPECT_EQ(GetLastError(), c.error) << c.file;
        EXPECT_FALSE(WritePrivateProfileSectionA("product", "a=b\0", name.c_str())) << c.file;
        if (regular) {
            EXPECT_EQ(Read(c.file), before) << c.file;
        }
    }
    // A readable file reads and writes as ever, and reports success.
    char value[64];
    // plain.ini comes last, to show that the failures above do not change how a readable file
    // reads and writes.
    GetPrivateProfileStringA("product", "name", "", value, sizeof value, "C:\\Files\\plain.ini");
    EXPECT_STREQ(value, "plain");
    EXPECT_TRUE(WritePrivateProfileStringA("product", "more", "1", "C:\\Files\\plain.ini"));
}

} // namespace
} // namespace vsp::test
