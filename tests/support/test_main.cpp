#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// A folder made under the temporary folder for a test program and the programs it starts (they
// inherit `variable`, which names it), removed with all it holds when the program ends. When
// `variable` is set already and may be taken (the program was started by a test program, or by
// someone who chose the folder), the folder is that one and is left alone.
enum class Inherited { Taken, Replaced };
class OwnFolder {
public:
    OwnFolder(const char* variable, const char* leaf, Inherited inherited = Inherited::Taken) {
        if (const char* set = std::getenv(variable);
            set != nullptr && *set != '\0' && inherited == Inherited::Taken)
            return;
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / leaf).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_folder = pattern;
        ::setenv(variable, m_folder.c_str(), 1);
    }
    ~OwnFolder() {
        if (m_folder.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;
    // Empty when the folder is not this program's own.
    const std::string& Made() const { return m_folder; }

private:
    std::string m_folder;
};

} // namespace

int main(int argc, char** argv) {
    // Everything a test program and the programs it starts put in the temporary folder goes
    // into one folder of the program's own. A death test's child, which re-executes the program
    // and dies without cleaning up, inherits it, so its machine's state folder goes there too.
    OwnFolder temporary("VSP_TEST_TEMPORARY", "vsp-tests-XXXXXX");
    if (!temporary.Made().empty())
        ::setenv("TMPDIR", temporary.Made().c_str(), 1);
    // Named shared memory and mutexes live in a session folder shared by every process of the
    // user. ctest runs tests side by side, each booting its own machine; each test program (and
    // the vspbox programs it starts) gets a session folder of its own so that one test's
    // single-instance objects are never found by another. The emulated device servers announce
    // themselves there too: a folder of the person's, where their own device servers run, is
    // never taken, so that a test's discovery finds only the device servers it started. A
    // program started by a test program (its temporary folder inherited) takes its parent's.
    OwnFolder session("VSPBOX_SESSION_DIR", "vsp-session-XXXXXX",
                      temporary.Made().empty() ? Inherited::Taken : Inherited::Replaced);
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork; the thread-safe style re-executes the binary, which copes with the
    // machine's threads.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    return RUN_ALL_TESTS();
}
