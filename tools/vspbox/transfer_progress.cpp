#include "tools/vspbox/transfer_progress.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vspbox {

namespace {

// How often the line is drawn again.
constexpr int kRedrawMilliseconds = 250;

// The signal handler's view of the one transfer running: its wake pipe, and whether Ctrl-C came.
// Written before the handler is installed and after it is removed.
std::atomic<int> g_wakeWrite{-1};
// Atomic rather than sig_atomic_t: the signal may arrive on another thread than the one that
// watches the transfer.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch lock-free atomics");
struct sigaction g_previous {};

void OnInterrupt(int) {
    int saved = errno;
    g_interrupted.store(true);
    int wake = g_wakeWrite.load();
    if (wake >= 0) {
        char byte = 'i';
        [[maybe_unused]] ssize_t written = ::write(wake, &byte, 1);
    }
    errno = saved;
}

void WriteError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

std::string GroupedCount(std::uint64_t count) {
    std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t index = 0; index < digits.size(); ++index) {
        if (index != 0 && (digits.size() - index) % 3 == 0)
            grouped += ',';
        grouped += digits[index];
    }
    return grouped;
}

std::string InterruptedText(std::uint64_t sent, std::optional<std::uint64_t> total,
                            std::uint64_t received) {
    return "interrupted: " + GroupedCount(sent) +
           (total ? " of " + GroupedCount(*total) : std::string()) + " bytes sent, " +
           GroupedCount(received) + " received";
}

std::string ProgressText(std::uint64_t sent, std::optional<std::uint64_t> total,
                         std::uint64_t received, double seconds) {
    bool sending = total ? sent < *total : sent != 0;
    std::uint64_t counted = sending ? sent : received;
    auto rate =
        static_cast<std::uint64_t>(seconds > 0 ? static_cast<double>(counted) / seconds : 0);
    return "sent " + GroupedCount(sent) + (total ? " of " + GroupedCount(*total) : std::string()) +
           " bytes, received " + GroupedCount(received) + ", " + GroupedCount(rate) + " bytes/s";
}

TransferProgress::TransferProgress(std::optional<std::uint64_t> total, bool shown,
                                   std::function<void()> stop)
    : m_total(total), m_shown(shown), m_stop(std::move(stop)) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no watcher: no line and no Ctrl-C of our own, the session runs as it would
    m_wakeRead = pipe[0];
    m_wakeWrite = pipe[1];
    g_interrupted.store(false);
    g_wakeWrite = m_wakeWrite;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C finds the system's own action again and ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, &g_previous);
    // A program started with Ctrl-C ignored (in the background of a shell) keeps ignoring it.
    if (g_previous.sa_handler == SIG_IGN)
        ::sigaction(SIGINT, &g_previous, nullptr);
    m_watcher = std::thread([this] { Watch(); });
}

TransferProgress::~TransferProgress() {
    Finish();
}

void TransferProgress::Finish() {
    if (m_wakeRead < 0 || m_finished.load())
        return;
    m_finished = true;
    char byte = 'e';
    [[maybe_unused]] ssize_t written = ::write(m_wakeWrite, &byte, 1);
    m_watcher.join();
    ::sigaction(SIGINT, &g_previous, nullptr);
    g_wakeWrite = -1;
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    m_wakeRead = m_wakeWrite = -1;
}

void TransferProgress::Watch() {
    bool stopped = false;
    while (!m_finished.load()) {
        pollfd wake{m_wakeRead, POLLIN, 0};
        ::poll(&wake, 1, kRedrawMilliseconds);
        char drain[16];
        while (::read(m_wakeRead, drain, sizeof drain) > 0) {
        }
        if (g_interrupted.load() && !stopped) {
            stopped = true;
            m_interrupted = true;
            m_stop();
        }
        if (!m_finished.load() && !stopped)
            Draw(false);
    }
    Draw(true);
}

void TransferProgress::Draw(bool last) {
    if (!m_shown)
        return;
    if (last) {
        // The line goes: the session's own lines follow on a clean one.
        if (m_drawnWidth != 0)
            WriteError("\r" + std::string(m_drawnWidth, ' ') + "\r");
        m_drawnWidth = 0;
        return;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::string line = ProgressText(m_sent.load(), m_total, m_received.load(), seconds);
    std::size_t width = line.size();
    line.append(m_drawnWidth > width ? m_drawnWidth - width : 0, ' ');
    m_drawnWidth = std::max(m_drawnWidth, width);
    WriteError("\r" + line);
}

} // namespace vspbox
