#pragma once
// The monitoring driver in a test's machine, with a reader that keeps every record the port
// driver posts, so a test can wait for records and read their payloads.
//
// Start it before the port driver loads (the driver links to it then); Stop it, or let it go,
// before the machine shuts down: it removes the port nodes first, since the port driver holds
// the monitor's entry while it is loaded.
//
// Threads: the reader thread takes records from the driver's queue; the test thread waits and
// reads. m_mutex guards the records.

#include "platform/kernel/ntddk.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mirel_e2e {

class MonitorReader {
public:
    MonitorReader();
    ~MonitorReader();
    MonitorReader(const MonitorReader&) = delete;
    MonitorReader& operator=(const MonitorReader&) = delete;

    bool Started() const { return m_driver != nullptr; }
    void Stop();

    // The payloads (after the record header) of the records of `kind`, in order.
    std::vector<std::vector<std::uint8_t>> Payloads(std::uint32_t kind) const;
    // The kinds of every record, in the order they were posted.
    std::vector<std::uint32_t> Kinds() const;
    // The sum of the first 32-bit word of the payloads of `kind` (the bytes lost by overruns),
    // or of the payloads' lengths with `lengths` (the bytes of data records).
    std::uint64_t Sum(std::uint32_t kind, bool lengths = false) const;
    // Waits until `done` holds (checked at every record); false when `timeout` passed.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    void ReadRecords();
    bool TakeQueued();

    DRIVER_OBJECT* m_driver = nullptr;
    std::atomic<bool> m_stop = false;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<std::uint8_t>> m_records; // guarded by m_mutex
};

} // namespace mirel_e2e
