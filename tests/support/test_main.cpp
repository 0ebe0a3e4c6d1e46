#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Named shared memory and mutexes live in a session folder shared by every process of the user.
// ctest runs tests side by side, each booting its own machine; each test program (and the vspbox
// programs it starts, which inherit the setting) gets a session folder of its own so that one
// test's single-instance objects are never found by another.
class OwnSessionFolder {
public:
    OwnSessionFolder() {
        if (const char* set = std::getenv("VSPBOX_SESSION_DIR"); set != nullptr && *set != '\0')
            return;
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "vsp-session-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_folder = pattern;
        ::setenv("VSPBOX_SESSION_DIR", pattern.c_str(), 1);
    }
    ~OwnSessionFolder() {
        if (m_folder.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    OwnSessionFolder(const OwnSessionFolder&) = delete;
    OwnSessionFolder& operator=(const OwnSessionFolder&) = delete;

private:
    std::filesystem::path m_folder;
};

} // namespace

int main(int argc, char** argv) {
    OwnSessionFolder session;
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork; the thread-safe style re-executes the binary, which copes with the
    // machine's threads.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    return RUN_ALL_TESTS();
}
