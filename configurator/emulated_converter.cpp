#include "configurator/emulated_converter.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long the emulator may take to say it is ready, and to end when asked.
constexpr std::chrono::seconds kReadyTime{20};
constexpr std::chrono::seconds kStopTime{10};
// The ready line names the emulator, its address, MAC, firmware, ports and serial device: far
// less than this.
constexpr size_t kLongestReadyLine = 4096;
// The ready line ends with the host device of the serial side.
constexpr char kReadyStart[] = "dsemu: converter ";
constexpr char kSerialItem[] = ", serial ";

// Reads from fd what arrives until the deadline: false at the deadline, true at the end of
// the stream or (with line set) once it holds a whole line.
bool ReadUntil(int fd, Clock::time_point deadline, std::string* line) {
    char buffer[512];
    for (;;) {
        if (line && line->find('\n') != std::string::npos)
            return true;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return true;
        if (line) {
            line->append(buffer, static_cast<size_t>(count));
            if (line->size() > kLongestReadyLine)
                return true; // no line the emulator says: judged by the caller
        }
    }
}

std::string Describe(int status) {
    if (WIFEXITED(status))
        return "dsemu ended with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("dsemu ended by ") + ::strsignal(WTERMSIG(status));
    return "dsemu ended";
}

} // namespace

EmulatedConverter::~EmulatedConverter() {
    Stop();
}

std::string EmulatedConverter::Start(const std::string& programFolder, const std::string& ip) {
    Stop();
    std::string program = programFolder + "/dsemu";
    if (::access(program.c_str(), X_OK) != 0)
        return "no dsemu program beside pellport (" + program + ": " + std::strerror(errno) + ")";
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return std::string("no pipe for dsemu: ") + std::strerror(errno);
    // Made before the fork: the child only calls what is safe between fork and exec.
    std::vector<std::string> words = {program, "--converter", "--ip", ip};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        int error = errno;
        ::close(output[0]);
        ::close(output[1]);
        return std::string("dsemu could not be started: ") + std::strerror(error);
    }
    if (pid == 0) {
        // The emulator ends with pellport even when pellport is killed outright. Its standard
        // error stays pellport's, so that its own words on a failure reach the person.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        if (::dup2(output[1], STDOUT_FILENO) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        static constexpr char kNotRun[] = "pellport: dsemu could not be run\n";
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, kNotRun, sizeof kNotRun - 1);
        ::_exit(127);
    }
    ::close(output[1]);
    m_pid = pid;
    m_output = output[0];

    std::string line;
    bool answered = ReadUntil(m_output, Clock::now() + kReadyTime, &line);
    size_t end = line.find('\n');
    if (!answered || end == std::string::npos) {
        std::string why = "dsemu did not say it was ready";
        if (answered) {
            int status = 0;
            if (line.size() <= kLongestReadyLine && ::waitpid(m_pid, &status, 0) == m_pid) {
                m_pid = -1;
                why = Describe(status);
            }
        }
        Stop();
        return why;
    }
    line.resize(end);
    size_t serial = line.rfind(kSerialItem);
    if (line.rfind(kReadyStart, 0) != 0 || serial == std::string::npos) {
        Stop();
        return "dsemu said something else than a converter with a serial side: " + line;
    }
    m_serialDevice = line.substr(serial + sizeof kSerialItem - 1);
    return {};
}

void EmulatedConverter::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // Its standard output ends when it does (anything it still says is let go).
        if (!ReadUntil(m_output, Clock::now() + kStopTime, nullptr))
            ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
    if (m_output >= 0)
        ::close(m_output);
    m_output = -1;
    m_serialDevice.clear();
}
