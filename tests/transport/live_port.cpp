/*
 * Test support for the live transports. It hands out loopback addresses and free ports, and
 * collects monitor records through MonitorLog, which can also answer questions from a queue.
 * LivePort builds the pipeline on its own worker thread, and every test action (Open, Close,
 * Write, Run) reaches the connection only as a work item on that thread. Start must succeed before
 * those actions do anything, and Stop, also called by the destructor, ends and joins the worker.
 * The emulator helpers start dsemu on a fresh loopback address and read back what it received.
 */
#include "tests/transport/live_port.h"

#include "driver/core/pipeline/build_connection.h"
#include "driver/core/settings/devnode_port_config.h"
#include "driver/core/transport/transport.h"
#include "driver/core/transport/transport_parts.h"
#include "driver/nt/nt_sockets.h"
#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <future>
#include <unistd.h>

namespace transport_test {

std::string UniqueLoopback() {
    static std::atomic<unsigned> counter = 0;
    unsigned pid = static_cast<unsigned>(getpid());
    unsigned count = counter.fetch_add(1);
    return "127." + std::to_string(1 + (pid >> 8) % 250) + "." + std::to_string(pid % 256) + "." +
           std::to_string(2 + count % 250);
}

std::uint32_t ParseIp(const std::string& text) {
    std::uint32_t address = 0;
    vsp::net::ParseAddress(text, &address);
    return address;
}

// The system picks the port because the socket binds to port 0. Nothing holds the port afterwards,
// so another binder can take it before the caller does.
std::uint16_t FreePort(bool tcp) {
    auto socket = vsp::net::Socket::Open(tcp ? vsp::net::Kind::Tcp : vsp::net::Kind::Udp,
                                         vsp::net::Blocking::Yes);
    vsp::net::Policy policy;
    socket.Bind(policy, {vsp::net::kLoopbackAddress, 0});
    vsp::net::Endpoint local;
    socket.LocalEndpoint(&local);
    return local.port;
}

// MonitorLog -----------------------------------------------------------------------------------

MonitorLog::MonitorLog() {
    // Enqueue is registered with this object as its context, so the link calls back into this
    // instance.
    m_link.Link({&MonitorLog::Enqueue, this, &m_mask});
}

// Each record is copied and time-stamped before the lock is taken. The record and its time are
// pushed together so that index i of m_times belongs to m_records[i], which Times relies on. Only
// the question code and the answer decision happen under the lock. The waiters are notified and
// the link's Answer is called after the lock is released, so that call is never made while m_mutex
// is held.
PortStatus MonitorLog::Enqueue(void* context, const std::uint8_t* record, std::uint32_t length) {
    auto* log = static_cast<MonitorLog*>(context);
    std::uint32_t time = CoreTickCount();
    Bytes copy(record, record + length);
    std::uint32_t answer = kAnswerNone;
    MonitorQuestion question;
    bool answerIt = false;
    {
        std::lock_guard guard(log->m_mutex);
        log->m_records.push_back(copy);
        log->m_times.push_back(time);
        if (ReadLittleEndian32(copy, 0) == MON_QUESTION &&
            MonitorQuestion::Decode(onfly_test::Payload(copy), question)) {
            log->m_asked.push_back(question.code);
            // With an empty queue the question is noted in m_asked but left unanswered.
            if (!log->m_answers.empty()) {
                answer = log->m_answers.front();
                log->m_answers.pop_front();
                answerIt = true;
            }
        }
    }
    log->m_changed.notify_all();
    if (answerIt)
        log->m_link.Answer(question.questionId, answer);
    return 0;
}

std::vector<Bytes> MonitorLog::Records() const {
    std::lock_guard guard(m_mutex);
    return m_records;
}

// Records returns a copy under the lock, so the filtering runs without holding it.
std::vector<Bytes> MonitorLog::Payloads(std::uint32_t kind) const {
    std::vector<Bytes> payloads;
    for (const Bytes& record : Records())
        if (ReadLittleEndian32(record, 0) == kind)
            payloads.push_back(onfly_test::Payload(record));
    return payloads;
}

std::vector<std::uint32_t> MonitorLog::Times(std::uint32_t kind) const {
    std::lock_guard guard(m_mutex);
    std::vector<std::uint32_t> times;
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (ReadLittleEndian32(m_records[i], 0) == kind)
            times.push_back(m_times[i]);
    return times;
}

bool MonitorLog::WaitFor(std::uint32_t kind, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock guard(m_mutex);
    // The predicate recounts every record on each wake-up. If enough records are already there, it
    // returns true without waiting, and a count of 0 always does.
    return m_changed.wait_for(guard, timeout, [&] {
        std::size_t seen = 0;
        for (const Bytes& record : m_records)
            seen += ReadLittleEndian32(record, 0) == kind ? 1 : 0;
        return seen >= count;
    });
}

void MonitorLog::Answer(std::deque<std::uint32_t> answers) {
    std::lock_guard guard(m_mutex);
    // This replaces any answers still queued; it does not append to them.
    m_answers = std::move(answers);
}

std::vector<std::uint32_t> MonitorLog::Asked() const {
    std::lock_guard guard(m_mutex);
    return m_asked;
}

// LivePort -------------------------------------------------------------------------------------

class LivePort::Sink : public CReceiveSink {
public:
    explicit Sink(IPortCore& port) : CReceiveSink(port) {}
    // It reports the whole span as taken and keeps every byte for Received and WaitFor.
    std::uint32_t Write(std::span<const std::uint8_t> bytes) override {
        RecordReceived(bytes, 0xFF);
        {
            std::lock_guard guard(m_mutex);
            m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        }
        m_changed.notify_all();
        return static_cast<std::uint32_t>(bytes.size());
    }
    Bytes Received() const {
        std::lock_guard guard(m_mutex);
        return m_bytes;
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock guard(m_mutex);
        return m_changed.wait_for(guard, timeout, [&] { return m_bytes.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Bytes m_bytes;
};

// The keys only take effect when Start calls Load.
LivePort::LivePort() : m_sink(std::make_unique<Sink>(*this)) {
    UseMonitorLink(&m_monitor.Link());
    Key().SetString("PortName", u"COM9");
    Key().SetDword("AutoDiscard", 1);
    Key().SetDword("SendImmediatly", 1);
    Key().SetDword("MaxLength", 255);
    Key().SetDword("ConnectionTimeout", 0);
}

LivePort::~LivePort() {
    // This joins the worker before the members it uses (connection, sink, monitor) are destroyed.
    Stop();
}

CReceiveSink& LivePort::ReceiveSink() {
    return *m_sink;
}

Bytes LivePort::Received() const {
    return m_sink->Received();
}

bool LivePort::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) {
    return m_sink->WaitFor(count, timeout);
}

void LivePort::PointAt(const dsemu::Emulator& emulator) {
    Key().SetDword("DestinationIp", ParseIp(emulator.Configuration().ip));
    Key().SetDword("RemoteDataPort", emulator.Snapshot().dataPort);
}

bool LivePort::Start() {
    if (!Load())
        return false;
    // An OnFly of 3 becomes an effective 0, and any other value is kept. For example, 2 stays 2.
    // Open repeats this mapping.
    std::uint32_t onFly = Settings().OnFly();
    Settings().SetEffectiveOnFly(onFly == 3 ? 0 : onFly);
    std::promise<bool> built;
    std::future<bool> result = built.get_future();
    // The flag is cleared so that a port stopped and started again runs its loop.
    m_stop = false;
    m_worker = std::thread(
        [this, promise = std::move(built)]() mutable { WorkerLoop(std::move(promise)); });
    // After 30 s this returns false, but the worker still runs and Stop still joins it.
    if (result.wait_for(30s) != std::future_status::ready)
        return false;
    return result.get();
}

void LivePort::WorkerLoop(std::promise<bool> built) {
    // The parts are made on the worker and live for its whole loop, so the built connection can
    // use them.
    CTransportParts parts(TheNtSocketFactory());
    bool ok = BuildConnection(*this, m_connection, parts);
    // The promise is fulfilled straight after the build, so Start returns while the loop begins.
    built.set_value(ok);
    while (ok && !m_stop.load()) {
        WaitForWakeup(100);
        WorkList().RunWorkItems(&m_connection);
    }
    // The reset runs on the worker even after a failed build.
    m_connection.Reset();
}

void LivePort::Stop() {
    if (!m_worker.joinable())
        return;
    m_stop = true;
    // The no-op item only prompts the loop. The flag ends it, and the flag is checked after each
    // round of items.
    PostWorkItem(
        *this, [](CConnection*, void*) {}, nullptr);
    m_worker.join();
}

namespace {

// A function for the worker; the item owns its reference, so a test that stopped waiting
// leaves nothing dangling.
struct RunRequest {
    std::function<void(CConnection&)> function;
    std::promise<void> done;
};

void RunRequestItem(CConnection* connection, void* argument) {
    // The argument is a heap-allocated shared_ptr. The item deletes it after running, dropping its
    // share.
    auto* request = static_cast<std::shared_ptr<RunRequest>*>(argument);
    (*request)->function(*connection);
    (*request)->done.set_value();
    delete request;
}

} // namespace

bool LivePort::Run(const std::function<void(CConnection&)>& function,
                   std::chrono::milliseconds timeout) {
    auto request = std::make_shared<RunRequest>();
    request->function = function;
    std::future<void> done = request->done.get_future();
    auto* argument = new std::shared_ptr<RunRequest>(request);
    if (!PostWorkItem(*this, &RunRequestItem, argument)) {
        // No item will run, so the share is freed here.
        delete argument;
        return false;
    }
    // False means only that the function had not finished within the timeout; it may still run
    // later.
    return done.wait_for(timeout) == std::future_status::ready;
}

bool LivePort::Open() {
    std::uint32_t onFly = Settings().OnFly();
    Settings().SetEffectiveOnFly(onFly == 3 ? 0 : onFly);
    configurationHandle = false;
    CloseDeadline().Clear();
    return Run([](CConnection& connection) { connection.Transport()->OnPortOpened(); });
}

bool LivePort::Close() {
    // The deadline is started before posting, so ClosePort receives its At().
    CloseDeadline().Start(kCloseDrainTime);
    return Run(
        [this](CConnection& connection) { connection.ClosePort(*this, CloseDeadline().At()); });
}

bool LivePort::Write(const Bytes& bytes) {
    // The bytes are captured by value, so the copy outlives a Run that returns first.
    return Run([bytes](CConnection& connection) { connection.Write(bytes); });
}

// Emulators ------------------------------------------------------------------------------------

std::unique_ptr<dsemu::Emulator> StartEmulator(dsemu::Config config) {
    if (config.ip.empty() || config.ip == "127.0.0.2")
        config.ip = UniqueLoopback();
    if (config.dataPort == 1001)
        config.dataPort = 0;
    auto emulator = std::make_unique<dsemu::Emulator>(std::move(config));
    std::string error;
    // A failed start fails the test through EXPECT, yet the emulator is still returned.
    EXPECT_TRUE(emulator->Start(&error)) << error;
    return emulator;
}

std::vector<std::string> ReceivedTexts(const dsemu::Emulator& emulator, dsemu::Channel channel) {
    std::vector<std::string> texts;
    // There is one string per frame, in frame order.
    for (const dsemu::Frame& frame : emulator.Frames(channel, dsemu::Direction::Received))
        texts.emplace_back(frame.bytes.begin(), frame.bytes.end());
    return texts;
}

Bytes ReceivedBytes(const dsemu::Emulator& emulator, dsemu::Channel channel) {
    Bytes bytes;
    // The frames are joined in order, so frame boundaries are lost.
    for (const dsemu::Frame& frame : emulator.Frames(channel, dsemu::Direction::Received))
        bytes.insert(bytes.end(), frame.bytes.begin(), frame.bytes.end());
    return bytes;
}

} // namespace transport_test
