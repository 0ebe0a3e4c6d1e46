/*
 * Starts a program as a child process with piped or terminal-backed standard streams and talks to
 * it from the test without blocking. Every constructor ends in the Launch form, which builds argv
 * and the environment, makes pipes (or a pseudo-terminal for output and error), spawns the child
 * and makes the test's ends non-blocking. Write, Read and ReadLine go through Exchange, which
 * calls Serve in 100 ms polls until its bytes are sent, its count is read, or the deadline passes;
 * each pass also drains standard error into m_errors. Finish closes input, drains both outputs
 * until they end, kills the child after the limit and reaps it.
 */
#include "tests/support/vspbox_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <optional>

extern char** environ;

namespace vsp::test {

namespace {

// Resets to -1 so a second Close, and the checks for >= 0 elsewhere, treat the descriptor as gone.
void Close(int& descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

std::vector<std::string> WithState(const std::filesystem::path& stateFolder,
                                   const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"--state", stateFolder.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

} // namespace

VspboxProcess::VspboxProcess(const std::filesystem::path& stateFolder,
                             const std::vector<std::string>& arguments, Output output)
    : VspboxProcess(WithState(stateFolder, arguments), output) {}

VspboxProcess::VspboxProcess(const std::vector<std::string>& arguments, Output output)
    : VspboxProcess(Launch{}, arguments, output) {}

VspboxProcess::VspboxProcess(const Launch& launch, const std::vector<std::string>& arguments,
                             Output output) {
    // Without onPath the program is taken from the test program's own folder; with it, from
    // onPath.
    std::filesystem::path program =
        launch.onPath.empty()
            ? std::filesystem::read_symlink("/proc/self/exe").parent_path() / launch.program
            : launch.onPath / launch.program;
    // Found through PATH, a program's name is all it is told of itself, as from a shell.
    std::vector<std::string> words = {launch.onPath.empty() ? program.string() : launch.program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into `words`, which must stay alive and unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The launch's own variables replace inherited ones of the same name.
    auto setByLaunch = [&launch](const std::string& text) {
        std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            return false;
        // The name keeps its '=', so "FOO=" matches "FOO=1" but not "FOOBAR=1".
        std::string name = text.substr(0, equals + 1);
        return std::ranges::any_of(
            launch.environment, [&name](const std::string& own) { return own.starts_with(name); });
    };
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string text = *variable;
        if (setByLaunch(text))
            continue;
        if (!launch.onPath.empty() && text.starts_with("PATH="))
            text = "PATH=" + launch.onPath.string() + ":" + text.substr(5);
        variables.push_back(std::move(text));
    }
    variables.insert(variables.end(), launch.environment.begin(), launch.environment.end());
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    // The child's ends: its standard input, output and error.
    std::array<std::array<int, 2>, 3> pipes{};
    // O_CLOEXEC keeps every pipe end out of the child except the copies dup2 places on descriptors
    // 0, 1 and 2; a failed pipe is marked -1 on both ends.
    for (auto& ends : pipes)
        if (::pipe2(ends.data(), O_CLOEXEC) != 0)
            ends = {-1, -1};
    // In terminal mode output and error both go to the pty's program side, so the test reads both
    // through m_output while m_errorOutput stays -1.
    if (output == Output::Terminal) {
        // The terminal's side for the program, its other side for the test, in place of the
        // output and error pipes.
        for (int i : {1, 2}) {
            Close(pipes[i][0]);
            Close(pipes[i][1]);
        }
        // openpty puts the side the test keeps into pipes[1][0] and the program's side into
        // pipes[1][1], matching the layout of the output pipe.
        if (::openpty(&pipes[1][0], &pipes[1][1], nullptr, nullptr, nullptr) == 0) {
            ::fcntl(pipes[1][0], F_SETFD, FD_CLOEXEC);
            ::fcntl(pipes[1][1], F_SETFD, FD_CLOEXEC);
        } else {
            pipes[1] = {-1, -1};
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[0][0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes[1][1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(
        &actions, output == Output::Terminal ? pipes[1][1] : pipes[2][1], STDERR_FILENO);
    pid_t child = -1;
    int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends once it has spawned, so when the program exits the test's
    // reads see end-of-file instead of waiting on its own open copy.
    Close(pipes[0][0]);
    Close(pipes[1][1]);
    Close(pipes[2][1]);
    m_input = pipes[0][1];
    m_output = pipes[1][0];
    m_errorOutput = pipes[2][0];
    // The test's ends never block: every wait is a bounded poll.
    for (int descriptor : {m_input, m_output, m_errorOutput})
        if (descriptor >= 0)
            ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    // On failure no child is recorded and m_errors carries the reason, which Finish reports.
    if (spawned == 0)
        m_child = child;
    else
        m_errors = launch.program + " could not be started";
}

VspboxProcess::~VspboxProcess() {
    // SIGKILL and then waitpid, so no child outlives the object unreaped.
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
    Close(m_input);
    Close(m_output);
    Close(m_errorOutput);
}

bool VspboxProcess::Serve(std::span<const std::uint8_t>* input, std::vector<std::uint8_t>* output,
                          std::size_t wanted, std::chrono::milliseconds timeout) {
    // Standard error is always polled; output and input only when the caller passed a place for
    // them, since poll skips negative descriptors.
    std::array<pollfd, 3> ends{pollfd{m_errorOutput, POLLIN, 0},
                               pollfd{output != nullptr ? m_output : -1, POLLIN, 0},
                               pollfd{input != nullptr ? m_input : -1, POLLOUT, 0}};
    if (ends[0].fd < 0 && ends[1].fd < 0 && ends[2].fd < 0)
        return false;
    // A time-out or poll error counts as no progress rather than failure; the caller's deadline
    // decides when to stop.
    if (::poll(ends.data(), ends.size(), static_cast<int>(timeout.count())) <= 0)
        return true; // nothing yet
    char buffer[65536];
    if (ends[0].revents != 0) {
        ssize_t count = ::read(m_errorOutput, buffer, sizeof(buffer));
        if (count > 0)
            m_errors.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0)
            Close(m_errorOutput);
    }
    if (ends[1].revents != 0) {
        // Caps the read so no more than `wanted` bytes are ever collected: e.g. wanted 5 with 3
        // held reads at most 2.
        std::size_t room = std::min(sizeof(buffer), wanted - output->size());
        ssize_t count = ::read(m_output, buffer, room);
        if (count > 0)
            output->insert(output->end(), buffer, buffer + count);
        else if (count == 0)
            return false; // the program closed its output
    }
    if (ends[2].revents != 0) {
        // A partial write advances the span past what was taken; EAGAIN on a full pipe just waits
        // for the next round.
        ssize_t count = ::write(m_input, input->data(), input->size());
        if (count > 0)
            *input = input->subspan(static_cast<std::size_t>(count));
        else if (count < 0 && errno != EAGAIN)
            return false; // the program closed its input
    }
    return true;
}

bool VspboxProcess::Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
    // Exchange leaves the count of unsent bytes in m_unwritten; Write succeeds only when none are
    // left.
    Exchange(bytes, 0, timeout);
    return m_unwritten == 0;
}

std::vector<std::uint8_t> VspboxProcess::Read(std::size_t count,
                                              std::chrono::milliseconds timeout) {
    return Exchange({}, count, timeout);
}

std::vector<std::uint8_t> VspboxProcess::Exchange(std::span<const std::uint8_t> bytes,
                                                  std::size_t count,
                                                  std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> output;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Loops while anything is left to send or to read; passing null for a finished direction stops
    // Serve polling that end, and Serve returning false stops the loop early.
    while ((!bytes.empty() || output.size() < count) &&
           std::chrono::steady_clock::now() < deadline) {
        if (!Serve(bytes.empty() ? nullptr : &bytes, output.size() < count ? &output : nullptr,
                   count, std::chrono::milliseconds(100)))
            break;
    }
    m_unwritten = bytes.size();
    return output;
}

std::string VspboxProcess::ReadLine(std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Reads one byte at a time so nothing after the newline is taken from the pipe; each Read is
    // given only the time left.
    while (!line.ends_with('\n')) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        std::vector<std::uint8_t> byte =
            Read(1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
        // On a time-out or end of output the partial line comes back without a newline.
        if (byte.empty())
            break;
        line += static_cast<char>(byte[0]);
    }
    return line;
}

void VspboxProcess::Signal(int number) {
    if (m_child > 0)
        ::kill(m_child, number);
}

void VspboxProcess::CloseInput() {
    Close(m_input);
}

ProgramResult VspboxProcess::Finish(std::chrono::seconds limit) {
    ProgramResult result;
    // Closing input first lets a program that reads until end-of-file finish on its own.
    CloseInput();
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<std::chrono::steady_clock::time_point> killedAt;
    // Until both its output pipes have ended (or a second after it was killed).
    while (m_output >= 0 || m_errorOutput >= 0) {
        auto now = std::chrono::steady_clock::now();
        // Past the limit the child is killed once; after that the loop allows one more second for
        // the pipes to drain before giving up.
        if (!killedAt && now >= deadline && m_child > 0) {
            ::kill(m_child, SIGKILL);
            killedAt = now;
        }
        if (killedAt && now - *killedAt > std::chrono::seconds(1))
            break;
        std::array<pollfd, 2> ends{pollfd{m_output, POLLIN, 0}, pollfd{m_errorOutput, POLLIN, 0}};
        if (::poll(ends.data(), ends.size(), 100) < 0 && errno != EINTR)
            break;
        std::array<std::pair<int*, std::string*>, 2> targets{std::pair{&m_output, &result.output},
                                                             std::pair{&m_errorOutput, &m_errors}};
        for (std::size_t i = 0; i < ends.size(); ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0)
                continue;
            char buffer[65536];
            // End-of-file, or a read error other than EAGAIN, closes that end, which the loop
            // condition counts as finished.
            ssize_t count = ::read(*targets[i].first, buffer, sizeof(buffer));
            if (count > 0)
                targets[i].second->append(buffer, static_cast<std::size_t>(count));
            else if (count == 0 || errno != EAGAIN)
                Close(*targets[i].first);
        }
    }
    int status = 0;
    if (m_child > 0)
        ::waitpid(m_child, &status, 0);
    // exitCode is set only for a child that exited by itself before the limit; a killed or
    // signalled child, or one never started, leaves it as ProgramResult initialised it.
    if (m_child > 0 && !killedAt && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    m_child = -1;
    result.errors = m_errors;
    return result;
}

ProgramResult RunVspbox(const std::filesystem::path& stateFolder,
                        const std::vector<std::string>& arguments, std::chrono::seconds limit) {
    VspboxProcess program(stateFolder, arguments);
    return program.Finish(limit);
}

ProgramResult RunVspboxScript(const std::filesystem::path& stateFolder,
                              const std::vector<std::string>& command, const std::string& lines,
                              const std::vector<std::string>& more, std::chrono::seconds limit) {
    // The script goes to session.txt in the state folder, replacing any earlier one, and is passed
    // as --script after `command` and before `more`.
    const std::filesystem::path script = stateFolder / "session.txt";
    std::ofstream(script) << lines;
    std::vector<std::string> arguments = command;
    arguments.insert(arguments.end(), {"--script", script.string()});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunVspbox(stateFolder, arguments, limit);
}

bool UseAnyBroadcastPort(const std::filesystem::path& stateFolder) {
    const std::filesystem::path file = stateFolder / "tuning.reg";
    // Writes kAnyBroadcastPortTuning to tuning.reg and imports it with vspbox reg import; true
    // only when that exits with 0.
    std::ofstream(file, std::ios::binary) << kAnyBroadcastPortTuning;
    return RunVspbox(stateFolder, {"reg", "import", file.string()}).exitCode == 0;
}

ProgramResult RunVspboxWithWords(const std::vector<std::string>& arguments,
                                 std::chrono::seconds limit) {
    VspboxProcess program(arguments);
    return program.Finish(limit);
}

ProgramResult RunProgram(const Launch& launch, const std::vector<std::string>& arguments,
                         std::chrono::seconds limit) {
    VspboxProcess program(launch, arguments);
    return program.Finish(limit);
}

} // namespace vsp::test
