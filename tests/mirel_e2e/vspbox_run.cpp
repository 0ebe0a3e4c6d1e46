/*
 * Starts the vspbox program that sits beside the running test executable. It passes `--state` and
 * the given folder ahead of the caller's arguments, then collects everything the program writes to
 * standard output and standard error until both streams reach end of file. A small Pipe holder
 * owns the two descriptors of each pipe and closes whichever are still open when it goes out of
 * scope. The parent closes its write ends right after spawning, so reads can end once the child
 * side closes them. If the time limit passes first, the child is killed and the exit code stays
 * -1.
 */
#include "tests/mirel_e2e/vspbox_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

extern char** environ;

namespace mirel_e2e {

namespace {

// Each end is -1 once it is closed or if pipe2 failed, so a second close or the destructor's close
// does nothing to an end already gone.
class Pipe {
public:
    Pipe() {
        // O_CLOEXEC keeps both ends out of the spawned program; dup2 in the file actions gives the
        // child its own copies on stdout and stderr, which do not carry the flag.
        if (::pipe2(m_ends.data(), O_CLOEXEC) != 0)
            m_ends = {-1, -1};
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int Read() const { return m_ends[0]; }
    int Write() const { return m_ends[1]; }
    void CloseRead() { Close(m_ends[0]); }
    void CloseWrite() { Close(m_ends[1]); }

private:
    static void Close(int& end) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
    std::array<int, 2> m_ends{-1, -1};
};

} // namespace

ProgramResult RunVspbox(const std::filesystem::path& stateFolder,
                        const std::vector<std::string>& arguments, std::chrono::seconds limit) {
    ProgramResult result;
    // /proc/self/exe resolves to the test binary itself, so vspbox must be built into the same
    // folder.
    std::filesystem::path program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vspbox";
    std::vector<std::string> words = {program.string(), "--state", stateFolder.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings held by words, so words must not change until posix_spawn has
    // used them; the trailing nullptr ends the list.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    Pipe output;
    Pipe errors;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output.Write(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors.Write(), STDERR_FILENO);
    pid_t child = -1;
    // posix_spawn does not search PATH, so argv[0] must be the full path; the child inherits this
    // process's environment.
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent still held these write ends, read would never return 0 and the loop below
    // would end only by timeout and kill.
    output.CloseWrite();
    errors.CloseWrite();
    if (spawned != 0) {
        result.errors = "vspbox could not be started";
        return result;
    }

    auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    std::array<pollfd, 2> ends{pollfd{output.Read(), POLLIN, 0}, pollfd{errors.Read(), POLLIN, 0}};
    std::array<std::string*, 2> texts{&result.output, &result.errors};
    // A stream whose fd is set to -1 is skipped by poll and by the read step, so the loop ends
    // when both have reached end of file or failed.
    while (ends[0].fd >= 0 || ends[1].fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The kill is sent once; after it, each poll waits at most one second while the pipes
        // drain.
        if (left.count() <= 0 && !killed) {
            ::kill(child, SIGKILL);
            killed = true;
        }
        // A poll failure, for example on an interrupting signal, ends collection with whatever was
        // read so far.
        if (::poll(ends.data(), ends.size(), killed ? 1000 : static_cast<int>(left.count())) < 0)
            break;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0)
                continue;
            char buffer[4096];
            // A return of 0 (end of file) or a failed read retires this stream from the loop.
            ssize_t count = ::read(ends[i].fd, buffer, sizeof(buffer));
            if (count > 0)
                texts[i]->append(buffer, static_cast<std::size_t>(count));
            else
                ends[i].fd = -1;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A killed child, or one ended by a signal, keeps exitCode at -1.
    if (!killed && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace mirel_e2e
