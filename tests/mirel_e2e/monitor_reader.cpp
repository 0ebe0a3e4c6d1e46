/*
 * Runs the monitoring driver for a test and copies every record from its queue into m_records on a
 * background thread, so a test can read kinds and payloads later. The constructor starts the
 * driver, attaches as the queue's reader and launches ReadRecords. ReadRecords drains the queue
 * with TakeQueued, or else waits up to kReaderWait before checking m_stop again. TakeQueued
 * appends under m_mutex and wakes m_changed, which WaitUntil sleeps on. Stop does nothing once
 * m_driver is null, so the destructor's call after an explicit Stop is harmless.
 */
#include "tests/mirel_e2e/monitor_reader.h"

#include "driver/core/monitor/monitor_link.h"
#include "driver/core/monitor/monitor_record.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/machine/machine.h"
#include "tools/tessil/tessil_driver.h"

#include <optional>

namespace mirel_e2e {

namespace {

// How long the reader waits for a record before it looks at its stop flag again.
constexpr std::chrono::milliseconds kReaderWait{100};

// The header length is the 32-bit word at offset 4, and the payload is every byte after it. A
// length past the record's end gives an empty payload, as does a length equal to the record's
// size.
std::vector<std::uint8_t> PayloadOf(const std::vector<std::uint8_t>& record) {
    std::uint32_t header = ReadLittleEndian32(record, 4);
    if (header > record.size())
        return {};
    return std::vector<std::uint8_t>(record.begin() + header, record.end());
}

} // namespace

MonitorReader::MonitorReader() {
    // On failure m_driver stays null, so Started reports false, no thread runs and Stop returns at
    // once.
    if (!NT_SUCCESS(tessil::StartMonitorDriver(&m_driver))) {
        m_driver = nullptr;
        return;
    }
    tessil::QueueOf(m_driver).AttachReader();
    m_reader = std::thread([this] { ReadRecords(); });
}

MonitorReader::~MonitorReader() {
    Stop();
}

void MonitorReader::Stop() {
    if (m_driver == nullptr)
        return;
    vsp::PnpManager& pnp = vsp::Machine::Get().Pnp();
    // Nodes not yet started are skipped. Every other node is removed, so the port driver lets go
    // of the monitor's entry before the driver is stopped below.
    for (const vsp::DeviceNodeInfo& node : pnp.Nodes())
        if (node.state != vsp::DeviceNodeState::NotStarted)
            pnp.Run(vsp::PnpManager::Action::Remove, node.instanceId);
    m_stop.store(true);
    if (m_reader.joinable())
        m_reader.join();
    // Records that came after the thread's last TakeQueued are taken here, once the join has ended
    // the thread, so no reader runs alongside this one.
    TakeQueued();
    tessil::StopMonitorDriver(m_driver);
    m_driver = nullptr;
}

void MonitorReader::ReadRecords() {
    while (!m_stop.load())
        if (!TakeQueued())
            tessil::QueueOf(m_driver).WaitForRecord(kReaderWait);
}

bool MonitorReader::TakeQueued() {
    tessil::MonitorQueue& queue = tessil::QueueOf(m_driver);
    bool any = false;
    // PeekLength sizes the buffer, and the record is trimmed to the bytes actually taken. A read
    // that does not return Read stops this drain and leaves the rest for a later call.
    while (std::optional<std::size_t> length = queue.PeekLength()) {
        std::vector<std::uint8_t> record(*length);
        std::size_t taken = 0;
        if (queue.Read(record, taken) != tessil::ReadResult::Read)
            break;
        record.resize(taken);
        {
            std::lock_guard guard(m_mutex);
            m_records.push_back(std::move(record));
        }
        any = true;
    }
    // One notification per batch wakes WaitUntil, which then rechecks its condition.
    if (any)
        m_changed.notify_all();
    return any;
}

std::vector<std::vector<std::uint8_t>> MonitorReader::Payloads(std::uint32_t kind) const {
    std::lock_guard guard(m_mutex);
    std::vector<std::vector<std::uint8_t>> payloads;
    for (const std::vector<std::uint8_t>& record : m_records)
        if (record.size() >= kMonitorRecordFixedHeader && ReadLittleEndian32(record, 0) == kind)
            payloads.push_back(PayloadOf(record));
    return payloads;
}

std::vector<std::uint32_t> MonitorReader::Kinds() const {
    std::lock_guard guard(m_mutex);
    std::vector<std::uint32_t> kinds;
    for (const std::vector<std::uint8_t>& record : m_records)
        if (record.size() >= kMonitorRecordFixedHeader)
            kinds.push_back(ReadLittleEndian32(record, 0));
    return kinds;
}

std::uint64_t MonitorReader::Sum(std::uint32_t kind, bool lengths) const {
    std::uint64_t sum = 0;
    // For example, payloads of 6 and 2 bytes sum to 8 with lengths. Without lengths they sum to
    // the first payload's leading word, because the 2-byte payload adds 0.
    for (const std::vector<std::uint8_t>& payload : Payloads(kind))
        sum += lengths ? payload.size() : payload.size() >= 4 ? ReadLittleEndian32(payload, 0) : 0;
    return sum;
}

bool MonitorReader::WaitUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The count is taken before `done` looks, so a record that comes meanwhile ends the
        // wait below at once.
        std::size_t seen = m_records.size();
        lock.unlock();
        // done runs without the lock, so it may itself call Kinds or Payloads, which take m_mutex.
        if (done())
            return true;
        lock.lock();
        // At the deadline done gets one last look, so a condition met just as time ran out still
        // returns true.
        if (!m_changed.wait_until(lock, deadline, [&] { return m_records.size() != seen; })) {
            lock.unlock();
            return done();
        }
    }
}

} // namespace mirel_e2e
