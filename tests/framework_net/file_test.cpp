// Files over the kernel's file calls, in the machine's state folder.

#include "framework/file.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vsp::test {
namespace {

class FileTest : public MachineTest {};

TEST_F(FileTest, WritesReadsAndSeeksInTheStateFolder) {
    CFile file(u"\\??\\C:\\data.bin");
    ASSERT_TRUE(file.IsOpen()) << std::hex << file.GetStatus();
    file.Write("0123456789", 10);
    EXPECT_EQ(file.GetStatus(), STATUS_SUCCESS);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.GetPosition(), 10u);

    EXPECT_EQ(file.Seek(4, 1), 4u); // origin 1 sets the position
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3u); // at the current position
    EXPECT_EQ(std::string(buffer, 3), "456");
    EXPECT_EQ(file.Seek(-2, 0), 5u); // origin 0 moves from the position
    EXPECT_EQ(file.Seek(-1, 2), 9u);
    EXPECT_EQ(file.Seek(3, 7), 0u); // any other origin: the beginning
    EXPECT_EQ(file.Read(buffer, 2, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    file.SeekToBegin();
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.SeekToEnd(), 10u);

    // A position that cannot be set is reported as a failure.
    EXPECT_EQ(file.Seek(-20, 1), CFile::kFailed);
    EXPECT_FALSE(NT_SUCCESS(file.GetStatus()));

    file.SetLength(4);
    EXPECT_EQ(file.GetLength(), 4u);
    file.Flush();
    EXPECT_EQ(file.GetStatus(), STATUS_SUCCESS);
    file.Close();

    std::ifstream host(StateFolder() / "C" / "data.bin", std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(host)), {});
    EXPECT_EQ(contents, "0123");
}

TEST_F(FileTest, SystemRootIsTheWindowsFolderAndNamesStayInside) {
    {
        CFile file(u"\\SystemRoot\\note.txt");
        ASSERT_TRUE(file.IsOpen());
        file.Write("x", 1);
    }
    EXPECT_TRUE(std::filesystem::exists(TheMachine().WindowsFolder() / "note.txt"));

    CFile escape(u"\\SystemRoot\\..\\..\\outside.txt");
    EXPECT_FALSE(escape.IsOpen());
    EXPECT_EQ(escape.Read(nullptr, 0), CFile::kFailed);
    CFile missing(u"\\??\\C:\\no\\such\\dir\\file.txt");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.GetStatus(), STATUS_OBJECT_PATH_NOT_FOUND);
}

TEST_F(FileTest, FlushReportsTheDevicesAnswer) {
    // A transport device has no flush: the file reports the device's refusal.
    CFile channel(u"\\Device\\Udp");
    ASSERT_TRUE(channel.IsOpen());
    channel.Flush();
    EXPECT_EQ(channel.GetStatus(), STATUS_INVALID_DEVICE_REQUEST);
}

} // namespace
} // namespace vsp::test
