#pragma once
// What a long transfer of `vspbox term` shows while it runs, and how Ctrl-C ends it.
//
// On a terminal, one line on standard error is redrawn a few times a second with the bytes
// sent (of how many, when the file's size is known), the bytes received and the rate; off a
// terminal nothing is shown while it runs. Ctrl-C (SIGINT) calls the stop given, which cancels
// what the port is doing, so that the session ends at once; the session then tells how far it
// got and ends with the exit status of an interrupted program (130). A second Ctrl-C ends the
// process as the system does.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace vspbox {

// The exit status of a program ended by Ctrl-C.
constexpr int kInterruptedExit = 130;

// 45714 -> "45,714".
std::string GroupedCount(std::uint64_t count);
// "interrupted: 45,714 of 200,000 bytes sent, 40,960 received" (no total: "45,714 bytes sent").
std::string InterruptedText(std::uint64_t sent, std::optional<std::uint64_t> total,
                            std::uint64_t received);
// "sent 45,714 of 200,000 bytes, received 40,960, 11,520 bytes/s": the rate is of the bytes
// sent while sending, else of the bytes received.
std::string ProgressText(std::uint64_t sent, std::optional<std::uint64_t> total,
                         std::uint64_t received, double seconds);

class TransferProgress {
public:
    // `total`: the bytes to send, when known; `stop`: called once, from the watcher thread, on
    // Ctrl-C. The line is shown only when `shown` (standard error is a terminal).
    TransferProgress(std::optional<std::uint64_t> total, bool shown, std::function<void()> stop);
    // Finish()es.
    ~TransferProgress();
    TransferProgress(const TransferProgress&) = delete;
    TransferProgress& operator=(const TransferProgress&) = delete;

    // Any thread.
    void AddSent(std::uint64_t count) { m_sent += count; }
    void AddReceived(std::uint64_t count) { m_received += count; }
    bool Interrupted() const { return m_interrupted.load(); }
    // Clears the line and puts Ctrl-C back as it was, before the session's last lines. Once.
    void Finish();
    // The line that tells how far the transfer got when it was interrupted.
    std::string InterruptedLine() const {
        return InterruptedText(m_sent.load(), m_total, m_received.load());
    }

private:
    void Watch();
    void Draw(bool last);

    std::optional<std::uint64_t> m_total;
    bool m_shown;
    std::function<void()> m_stop;
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<bool> m_interrupted{false};
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::size_t m_drawnWidth = 0; // the watcher's: the width of the line on the terminal
    // The watcher thread waits on the wake pipe (written by the signal handler and by the
    // destructor) between two drawings.
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<bool> m_finished{false};
    std::thread m_watcher;
};

} // namespace vspbox
