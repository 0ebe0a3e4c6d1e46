// Named shared memory between two processes, and the owner window it carries.

#include "applet/common/shared_memory.h"
#include "platform/kernel/kernel.h"
#include "platform/win32/file_api.h"
#include "platform/win32/mapping.h"
#include "platform/win32/named_objects.h"
#include "tests/applet_controls/applet_fixture.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vsp::test {
namespace {

constexpr char kBlock[] = "{5C6B1F1E-vsp-test-block}";

// The peer program, driven through its standard input and output: a second program of the
// computer whose named-objects folder it is given, or a computer of its own.
class Peer {
public:
    explicit Peer(const std::filesystem::path& computer = {}) {
        int input[2];
        int output[2];
        EXPECT_EQ(::pipe(input), 0);
        EXPECT_EQ(::pipe(output), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        std::string computerText = computer.string();
        char* arguments[] = {const_cast<char*>(VSP_SHARED_MEMORY_PEER),
                             computer.empty() ? nullptr : computerText.data(), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, VSP_SHARED_MEMORY_PEER, &actions, nullptr, arguments, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }

    ~Peer() {
        if (m_pid > 0) {
            Ask("quit", false);
            Wait();
        }
        ::close(m_input);
        ::close(m_output);
    }

    // Sends a command and returns its answer line (empty after 20 seconds without one).
    std::string Ask(const std::string& command, bool answered = true) {
        std::string line = command + "\n";
        EXPECT_EQ(::write(m_input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        if (!answered)
            return std::string();
        std::string answer;
        for (;;) {
            pollfd ready{m_output, POLLIN, 0};
            if (::poll(&ready, 1, 20000) <= 0)
                return answer;
            char c = 0;
            if (::read(m_output, &c, 1) != 1 || c == '\n')
                return answer;
            answer += c;
        }
    }

    // Kills the peer, which then cannot remove its state folder itself.
    void Kill() {
        pid_t pid = m_pid;
        ::kill(pid, SIGKILL);
        Wait();
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("vsp-peer-" + std::to_string(pid)),
                                    ignored);
    }

    int Wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

// Whether no process holds the name any more, asking until the time is up.
bool IsGoneWithin(const char* name, std::chrono::milliseconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
        if (mapping == nullptr)
            return true;
        CloseHandle(mapping);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class SharedMemoryTest : public AppletTest {
protected:
    // The folder of this test computer's named objects.
    static std::filesystem::path ComputerFolder() {
        return vsp::Kernel::Get().Options().namedObjectsFolder;
    }
    void SetUp() override {
        // Each test gets a session of its own, shared with the peers it starts.
        ::setenv("VSPBOX_SESSION_DIR", m_session.Path().c_str(), 1);
        AppletTest::SetUp();
    }
    TempFolder m_session;
};

TEST_F(SharedMemoryTest, OnlyOneProcessCreatesANameAndTheOtherOpensIt) {
    Peer peer(ComputerFolder());
    ASSERT_EQ(peer.Ask("create " + std::string(kBlock) + " 4"), "ok");
    CSharedMemory block;
    EXPECT_FALSE(block.Create(kBlock, 4));
    EXPECT_FALSE(block.IsOpen());
    ASSERT_TRUE(block.Open(kBlock));
    EXPECT_EQ(block.GetDataSize(), 4u);
    EXPECT_EQ(peer.Ask("count"), "2");
    EXPECT_EQ(peer.Ask("write 1234"), "ok");
    EXPECT_EQ(block.GetData()[0], 1234u);
    block.Close();
    EXPECT_EQ(peer.Ask("count"), "1");
}

TEST_F(SharedMemoryTest, TheBlockDisappearsWithItsLastHolder) {
    {
        Peer peer(ComputerFolder());
        ASSERT_EQ(peer.Ask("create " + std::string(kBlock) + " 4"), "ok");
        EXPECT_EQ(peer.Ask("close"), "ok");
    }
    CSharedMemory block;
    EXPECT_FALSE(block.Open(kBlock));
    {
        Peer crashing(ComputerFolder());
        ASSERT_EQ(crashing.Ask("create " + std::string(kBlock) + " 4"), "ok");
        crashing.Kill();
    }
    // The kernel lets go of a killed process's mapped files a moment after its death.
    EXPECT_TRUE(IsGoneWithin(kBlock, std::chrono::seconds(5)));
    EXPECT_FALSE(block.Open(kBlock));
    EXPECT_TRUE(block.Create(kBlock, 4));
}

TEST_F(SharedMemoryTest, AnotherComputerOfTheSessionHasNamesOfItsOwn) {
    Peer other; // its own state folder: another computer
    ASSERT_EQ(other.Ask("create " + std::string(kBlock) + " 4"), "ok");
    CSharedMemory block;
    EXPECT_FALSE(block.Open(kBlock));
    ASSERT_TRUE(block.Create(kBlock, 4));
    EXPECT_EQ(other.Ask("count"), "1");
}

TEST_F(SharedMemoryTest, ASecondCreateInTheSameProcessFails) {
    CSharedMemory first;
    CSharedMemory second;
    ASSERT_TRUE(first.Create(kBlock, 4));
    EXPECT_FALSE(second.Create(kBlock, 4));
    ASSERT_TRUE(second.Open(kBlock));
    EXPECT_EQ(first.GetReferenceCount(), 2);
    first.Close();
    EXPECT_EQ(second.GetReferenceCount(), 1);
}

TEST_F(SharedMemoryTest, TheOwnerWindowIsUsedOnlyWhenItIsALiveWindowOfItsClass) {
    CSharedMemory owner;
    ASSERT_TRUE(owner.Create(kBlock, 4));
    owner.SetOwnerWindow(Host().m_hWnd);
    CSharedMemory other;
    ASSERT_TRUE(other.Open(kBlock));
    EXPECT_EQ(other.GetOwnerWindow("#32770"), Host().m_hWnd);
    EXPECT_EQ(other.GetOwnerWindow("Edit"), nullptr);
    other.GetData()[0] = 0x7FFFFFF0; // no window of this machine
    EXPECT_EQ(other.GetOwnerWindow("#32770"), nullptr);
}

} // namespace
} // namespace vsp::test
