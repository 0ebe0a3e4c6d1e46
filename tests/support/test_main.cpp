#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

// A folder made by mkdtemp under the temporary folder and removed, with all it holds, when the
// test program ends.
class MadeFolder {
public:
    explicit MadeFolder(const char* leaf) {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / leaf).string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_folder = pattern;
    }
    ~MadeFolder() {
        if (m_folder.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    MadeFolder(const MadeFolder&) = delete;
    MadeFolder& operator=(const MadeFolder&) = delete;
    const std::string& Path() const { return m_folder; }

private:
    std::string m_folder;
};

// Everything a test program and the programs it starts put in the temporary folder goes into
// one folder of the program's own, removed when it ends. A death test's child, which re-executes
// the program and dies without cleaning up, inherits the setting, so its machine's state folder
// goes there too.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder() {
        if (const char* set = std::getenv("VSP_TEST_TEMPORARY"); set != nullptr && *set != '\0')
            return;
        m_made.emplace("vsp-tests-XXXXXX");
        if (m_made->Path().empty())
            return;
        ::setenv("TMPDIR", m_made->Path().c_str(), 1);
        ::setenv("VSP_TEST_TEMPORARY", m_made->Path().c_str(), 1);
    }

private:
    std::optional<MadeFolder> m_made;
};

// Named shared memory and mutexes live in a session folder shared by every process of the user.
// ctest runs tests side by side, each booting its own machine; each test program (and the vspbox
// programs it starts, which inherit the setting) gets a session folder of its own so that one
// test's single-instance objects are never found by another.
class OwnSessionFolder {
public:
    OwnSessionFolder() {
        if (const char* set = std::getenv("VSPBOX_SESSION_DIR"); set != nullptr && *set != '\0')
            return;
        m_made.emplace("vsp-session-XXXXXX");
        if (!m_made->Path().empty())
            ::setenv("VSPBOX_SESSION_DIR", m_made->Path().c_str(), 1);
    }

private:
    std::optional<MadeFolder> m_made;
};

} // namespace

int main(int argc, char** argv) {
    OwnTemporaryFolder temporary;
    OwnSessionFolder session;
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork; the thread-safe style re-executes the binary, which copes with the
    // machine's threads.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    return RUN_ALL_TESTS();
}
