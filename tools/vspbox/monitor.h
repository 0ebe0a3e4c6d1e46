#pragma once
// The port monitor of vspbox: it starts the monitoring driver tessil in the running machine,
// links the port driver to it (IOCTL_MONITOR_RELINK on \\.\tessillink, for a port driver that
// was loaded before the monitor) and prints every record the ports post as one readable line,
// while they come. On the 9x kinds it is a monitor program of the monitoring device tessil-9x:
// it loads the device (before any port is opened, so that the port driver links to it when it
// loads), hands it a Win32 event and reads the records it queues.
//
// Whatever it shows, it keeps what the ports report they could not deliver at their close
// (MON_DATA_NOT_DELIVERED), so that the application's side can tell. Shown nothing (Records::
// None), it asks the ports for their warnings only: questions are not posted to it, so a port
// behaves as it does without a monitor.
//
// Threads: a reader thread takes the records from the monitoring driver's queue and writes
// the lines, waiting for them without a time limit until Stop() wakes it; m_outputLock serialises
// its writes with Print() from the owner's thread; m_takeLock serialises taking records (the reader
// and Collect), and guards what is kept.

#include "platform/kernel/ntddk.h"
#include "platform/win32/file_api.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vspbox {

class PortMonitor {
public:
    // Every record, or only warnings and errors (a command or lookup that timed out, a
    // connection that failed): what a person waits for while the port waits for its device
    // server, or nothing.
    enum class Records { All, Problems, None };
    // Records shown as they come (by a reader thread), or kept until the owner asks for them
    // (ShowUntil), so that they read in order among the owner's own lines.
    enum class Delivery { AsTheyCome, OnRequest };

    // What a port reported it could not deliver at its closes (summed).
    struct Undelivered {
        std::uint64_t notSent = 0;
        std::uint64_t unconfirmed = 0;
        std::uint64_t resetByPeer = 0;
        std::uint64_t givenUp = 0;
    };

    // Starts the monitor in the current machine; every line goes to `out` after `prefix`.
    PortMonitor(std::ostream& out, std::string prefix, Records shown = Records::All,
                Delivery delivery = Delivery::AsTheyCome);
    // Stop() when it was not called.
    ~PortMonitor();
    PortMonitor(const PortMonitor&) = delete;
    PortMonitor& operator=(const PortMonitor&) = delete;

    // False when the monitoring driver could not be started (Error() says why).
    bool Running() const { return m_driver != nullptr || m_device != INVALID_HANDLE_VALUE; }
    const std::string& Error() const { return m_error; }
    // The number of records shown so far.
    unsigned Shown() const { return m_shown.load(); }

    // Lets the port driver go first (its ports are removed; their device nodes stay and start
    // again at the next boot), shows the records they posted on the way out and stops the
    // monitoring driver. Called before the machine shuts down.
    void Stop();

    // A line of the owner's, kept whole among the monitor's lines.
    void Print(const std::string& line);

    // Takes the records queued now (a port that has closed has posted its report by then).
    void Collect();
    // What `portName` reported undelivered since the last call; none when nothing.
    std::optional<Undelivered> TakeUndelivered(const std::string& portName);
    // On request: shows the records kept so far and those that come, in order, up to and
    // including the first of `kind` for the port `portName`, waiting for it at most `timeout`;
    // false when it did not come in time (what came is shown).
    bool ShowUntil(std::uint32_t kind, const std::string& portName,
                   std::chrono::milliseconds timeout);

private:
    void ReadRecords();
    // Shows every queued record; false when there was none.
    bool ShowQueued();
    // Keeps a delivery report; in Problems mode, the plain words for a device server that does
    // not answer (once per address until it answers). Under m_takeLock.
    void Keep(std::span<const std::uint8_t> record);
    // The line to show for a record, or none.
    std::optional<std::string> LineFor(std::span<const std::uint8_t> record);
    // Keeps and shows one record (when the filter passes it). Under m_takeLock.
    void Show(std::span<const std::uint8_t> record);
    // Waits at most `timeout` for a record to be queued.
    void WaitForRecord(std::chrono::milliseconds timeout);
    // The reader's wait: until a record is queued or Stop() wakes it.
    void WaitForRecord();

    std::ostream& m_out;
    std::string m_prefix;
    Records m_filter;
    std::string m_error;
    void Start9x(Delivery delivery);
    void Stop9x();
    // The oldest record the monitor holds; false when none.
    bool TakeRecord(std::vector<std::uint8_t>& record);
    bool Take9xRecord(std::vector<std::uint8_t>& record);

    DRIVER_OBJECT* m_driver = nullptr;
    HANDLE m_device = INVALID_HANDLE_VALUE; // tessil-9x on the 9x kinds
    HANDLE m_event = nullptr;               // set by the device when it queues a record
    std::mutex m_outputLock;                // guards writes to m_out
    std::mutex m_takeLock;                  // one taker at a time; guards the two below
    std::map<std::string, Undelivered> m_undelivered;
    std::set<std::string> m_silentServers; // "port ip" of device servers not answering
    std::atomic<bool> m_stopReader = false;
    std::atomic<unsigned> m_shown = 0;
    std::thread m_reader;
};

} // namespace vspbox
