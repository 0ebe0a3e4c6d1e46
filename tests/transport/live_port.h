#pragma once
// A port for the transports' end-to-end tests, in a booted machine: the port core on its
// Windows 2000/XP binding (pool, DPC timers on the machine's scaled clock, the framework's
// sockets over TDI), its settings in an in-memory key, a monitor that keeps the records and
// answers questions, and a worker thread that builds the pipeline and runs the work items, as
// the port's worker does. Device servers are dsemu emulators, each on its own 127.a.b.c.

#include "driver/core/monitor/monitor_link.h"
#include "driver/core/pipeline/connection.h"
#include "driver/core/pipeline/receive_sink.h"
#include "tests/onfly/onfly_fakes.h"
#include "tools/dsemu/dsemu.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace transport_test {

using portcore_test::Bytes;
using namespace std::chrono_literals;

// A loopback address no other test process uses: 127.a.b.c from the process id and a count.
std::string UniqueLoopback();
std::uint32_t ParseIp(const std::string& text);
// A UDP or TCP port that was free a moment ago (bound to port 0, then released).
std::uint16_t FreePort(bool tcp);

// Keeps the port's records, wakes waiters, and answers questions with a list of answers.
class MonitorLog {
public:
    MonitorLog();
    CMonitorLink& Link() { return m_link; }

    std::vector<Bytes> Records() const;
    // Payloads of the records of `kind`, in order.
    std::vector<Bytes> Payloads(std::uint32_t kind) const;
    // When the records of `kind` were posted, in CoreTickCount milliseconds, in order.
    std::vector<std::uint32_t> Times(std::uint32_t kind) const;
    std::size_t Count(std::uint32_t kind) const { return Payloads(kind).size(); }
    // Waits until `count` records of `kind` arrived; false when `timeout` passed.
    bool WaitFor(std::uint32_t kind, std::size_t count, std::chrono::milliseconds timeout);
    // The answers to give, in order; without one a question is left unanswered.
    void Answer(std::deque<std::uint32_t> answers);
    std::vector<std::uint32_t> Asked() const;

private:
    static PortStatus Enqueue(void* context, const std::uint8_t* record, std::uint32_t length);

    CMonitorLink m_link;
    std::atomic<std::uint32_t> m_mask = 0x3F0000;
    mutable std::mutex m_mutex; // guards the fields below
    std::condition_variable m_changed;
    std::vector<Bytes> m_records;
    std::vector<std::uint32_t> m_times; // of each record
    std::deque<std::uint32_t> m_answers;
    std::vector<std::uint32_t> m_asked;
};

// The port's worker: builds the pipeline on its own thread, then runs work items until it
// stops; the test runs functions there too, as work items.
class LivePort : public onfly_test::LinePort {
public:
    LivePort();
    ~LivePort();

    MonitorLog& Monitor() { return m_monitor; }
    // Builds the pipeline from the settings in Key() (loaded first); false when the build
    // failed (the port's status tells why).
    bool Start();
    void Stop();
    // Runs `function` on the worker with its connection and waits for it (bounded).
    bool Run(const std::function<void(CConnection&)>& function,
             std::chrono::milliseconds timeout = 20s);
    // An application opens or closes the port (the close as a port closes: what the chain holds
    // goes out and the connection ends within the close's bound), writes to it.
    bool Open();
    bool Close();
    bool Write(const Bytes& bytes);
    // The bytes that reached the receive ring.
    Bytes Received() const;
    bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout);

    // Sets the destination to an emulator's address and data port.
    void PointAt(const dsemu::Emulator& emulator);

    CReceiveSink& ReceiveSink() override;

private:
    class Sink;
    void WorkerLoop(std::promise<bool> built);

    MonitorLog m_monitor;
    std::unique_ptr<Sink> m_sink;
    CConnection m_connection; // the worker's
    std::thread m_worker;
    std::atomic<bool> m_stop = false;
};

// An emulator on a fresh loopback address, started; the test fails when it cannot start.
std::unique_ptr<dsemu::Emulator> StartEmulator(dsemu::Config config);

// The texts of the datagrams or blocks an emulator received on a channel.
std::vector<std::string> ReceivedTexts(const dsemu::Emulator& emulator, dsemu::Channel channel);
Bytes ReceivedBytes(const dsemu::Emulator& emulator, dsemu::Channel channel);

} // namespace transport_test
