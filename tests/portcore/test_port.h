#pragma once
// A port for the core's tests: settings over an in-memory key, a work list whose items a test
// runs itself (or a worker thread runs), a recording receive sink, an optional monitor that
// keeps copies of the records it receives, and a transport that records what it is asked to
// send and where.

#include "driver/core/monitor/monitor_link.h"
#include "driver/core/onfly/inband_escaper.h"
#include "driver/core/pipeline/build_connection.h"
#include "driver/core/pipeline/connection.h"
#include "driver/core/pipeline/receive_sink.h"
#include "driver/core/port_core.h"
#include "driver/core/settings/destination_info.h"
#include "driver/core/settings/devnode_port_config.h"
#include "tests/portcore/fake_registry.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace portcore_test {

using Bytes = std::vector<std::uint8_t>;

// Test names made from a case's `what` text.
struct CaseName {
    template <typename Info> std::string operator()(const Info& info) const {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    }
};

inline Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
inline std::span<const std::uint8_t> AsSpan(const Bytes& bytes) {
    return bytes;
}

// A stage that keeps every block it is given (one entry per Write) and takes all of it.
class RecordingStage : public CFilterNode {
public:
    RecordingStage() : CFilterNode(StageOwnership::Member) {}
    std::uint32_t Write(std::span<const std::uint8_t> bytes) override {
        std::lock_guard guard(m_mutex);
        m_blocks.emplace_back(bytes.begin(), bytes.end());
        return static_cast<std::uint32_t>(bytes.size());
    }
    std::vector<Bytes> Blocks() const {
        std::lock_guard guard(m_mutex);
        return m_blocks;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_blocks;
};

// A port's sink that keeps every block it is given, as RecordingStage does, and records it as
// the ports' sinks do: before it keeps it.
class RecordingSink : public CReceiveSink {
public:
    explicit RecordingSink(IPortCore& port) : CReceiveSink(port) {}
    std::uint32_t Write(std::span<const std::uint8_t> bytes) override {
        RecordReceived(bytes, 0xFF);
        return m_kept.Write(bytes);
    }
    std::vector<Bytes> Blocks() const { return m_kept.Blocks(); }

private:
    RecordingStage m_kept;
};

// What the transport was asked to do, in order.
struct TransportEvent {
    enum Kind { Sent, Switched } kind;
    Bytes bytes;                         // Sent: one block from the writer stage
    const CDestinationInfo* destination; // the current destination at that moment
};

class RecordingTransport : public CTransport {
public:
    explicit RecordingTransport(PortStatus status = 0) : m_status(status), m_writer(*this) {}
    PortStatus Status() const override { return m_status; }
    CFilterNode& WriterStage() override { return m_writer; }
    CFilterNode& ReceiveStage() override { return m_receive; }
    void SetOnFlyControl(IOnFlyChannel* control) override { m_onFly = control; }
    void SetDestination(CDestinationInfo* entry) override {
        m_destination = entry;
        m_events.push_back({TransportEvent::Switched, {}, entry});
    }
    CDestinationInfo* GetDestination() override { return m_destination; }
    std::int32_t Send(std::span<const std::uint8_t> bytes) override {
        return static_cast<std::int32_t>(bytes.size());
    }
    void Disconnect(bool) override {}

    const std::vector<TransportEvent>& Events() const { return m_events; }
    std::vector<Bytes> SentBlocks() const {
        std::vector<Bytes> blocks;
        for (const TransportEvent& event : m_events)
            if (event.kind == TransportEvent::Sent)
                blocks.push_back(event.bytes);
        return blocks;
    }
    IOnFlyChannel* OnFly() const { return m_onFly; }

private:
    class Writer : public CFilterNode {
    public:
        explicit Writer(RecordingTransport& transport)
            : CFilterNode(StageOwnership::Member), m_transport(transport) {}
        std::uint32_t Write(std::span<const std::uint8_t> bytes) override {
            m_transport.m_events.push_back({TransportEvent::Sent, Bytes(bytes.begin(), bytes.end()),
                                            m_transport.m_destination});
            return static_cast<std::uint32_t>(bytes.size());
        }

    private:
        RecordingTransport& m_transport;
    };

    PortStatus m_status;
    Writer m_writer;
    CFilterNode m_receive{StageOwnership::Member};
    IOnFlyChannel* m_onFly = nullptr;
    CDestinationInfo* m_destination = nullptr;
    std::vector<TransportEvent> m_events;
};

// The monitoring side for tests: keeps copies of the records, answers through the link.
class RecordingMonitor {
public:
    explicit RecordingMonitor(std::uint32_t mask = 0x3F0000) : m_mask(mask) {}
    MonitorEntryPoints Entry() { return {&RecordingMonitor::Enqueue, this, &m_mask}; }
    void SetMask(std::uint32_t mask) { m_mask = mask; }
    void Refuse(PortStatus status) { m_refusal = status; }
    std::vector<Bytes> Records() const {
        std::lock_guard guard(m_mutex);
        return m_records;
    }
    // Called for every record while the entry runs (the record is copied first).
    std::function<void(const Bytes&)> onRecord;

private:
    static PortStatus Enqueue(void* context, const std::uint8_t* record, std::uint32_t length) {
        auto* monitor = static_cast<RecordingMonitor*>(context);
        if (monitor->m_refusal != 0)
            return monitor->m_refusal;
        Bytes copy(record, record + length);
        {
            std::lock_guard guard(monitor->m_mutex);
            monitor->m_records.push_back(copy);
        }
        if (monitor->onRecord)
            monitor->onRecord(copy);
        return 0;
    }

    std::atomic<std::uint32_t> m_mask;
    std::atomic<PortStatus> m_refusal = 0;
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_records;
};

// The port's work semaphore: counts its signals and lets a test wait for the next one.
class CountingSignal : public ICoreSignal {
public:
    void Signal() override {
        ++signals;
        m_semaphore->Signal();
    }
    bool WaitForSignal(std::uint32_t milliseconds) { return m_semaphore->Wait(milliseconds); }
    std::atomic<int> signals = 0;

private:
    std::unique_ptr<ICoreSemaphore> m_semaphore = CreateCoreSemaphore();
};

// A pipeline's on-the-fly control for tests: optionally with an in-band escaper and a
// pass-through reply parser.
class TestOnFlyChannel : public IOnFlyChannel {
public:
    explicit TestOnFlyChannel(bool inband) : m_inband(inband) {}
    CFilterNode* TransmitStage() override { return m_inband ? &m_escaper : nullptr; }
    CFilterNode* ReceiveStage() override { return m_inband ? &m_parser : nullptr; }
    void SyncAll() override {}
    void OnConnected() override {}
    std::uint32_t LastErrorAtStart() const override { return 0; }

private:
    bool m_inband;
    CInbandEscaper m_escaper;
    CFilterNode m_parser{StageOwnership::Member};
};

class TestPort : public IPortCore {
public:
    TestPort() : m_work(m_wake), m_keySource(m_key) { m_settings.SetKeySource(&m_keySource); }

    CDevnodePortConfig& Settings() override { return m_settings; }
    CWorkList& WorkList() override { return m_work; }
    CMonitorLink* MonitorLink() override { return m_link; }
    CReceiveSink& ReceiveSink() override { return m_sink; }
    void SetStatus(PortStatus status) override { m_status = status; }
    SerialLineState SerialLine() override { return {}; }
    void SetModemStatus(std::uint32_t) override {}
    bool HoldsConfigurationHandle() override { return false; }
    void OnReceiveOverrun(std::uint32_t bytesLost) override { m_overrun += bytesLost; }
    CCloseDeadline& CloseDeadline() override { return m_closeDeadline; }
    void LogDataNotDelivered(const UndeliveredData& lost) override {
        m_logged.push_back({lost.notSent, lost.unconfirmed});
    }
    bool StopWaitingForRoom() override { return m_stopWaiting.load(); }
    // From now on a send that finds no room stops waiting (as when a write's time ran out).
    void StopWaiting(bool stop) { m_stopWaiting.store(stop); }

    FakeKeyNode& Key() { return m_key; }
    // What the port logged as not delivered at its closes: {not sent, unconfirmed} each.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Logged() const { return m_logged; }
    FakeKeySource& KeySource() { return m_keySource; }
    bool Load() { return m_settings.LoadSave(ExchangeDirection::Load); }
    void UseMonitorLink(CMonitorLink* link) { m_link = link; }
    RecordingSink& Sink() { return m_sink; }
    PortStatus Status() const { return m_status; }
    // The received data bytes reported lost.
    std::uint64_t Overrun() const { return m_overrun.load(); }
    int Wakeups() const { return m_wake.signals; }
    bool WaitForWakeup(std::uint32_t milliseconds) { return m_wake.WaitForSignal(milliseconds); }

private:
    FakeKeyNode m_key;
    CountingSignal m_wake;
    CWorkList m_work;
    FakeKeySource m_keySource;
    CDevnodePortConfig m_settings;
    CMonitorLink* m_link = nullptr;
    RecordingSink m_sink{*this};
    PortStatus m_status = 0;
    std::atomic<std::uint64_t> m_overrun = 0;
    std::atomic<bool> m_stopWaiting = false;
    CCloseDeadline m_closeDeadline;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_logged; // the worker's
};

// Makes a recording transport (kept by the test through Transport()) and no on-the-fly
// control unless the test supplies one.
class RecordingParts : public IPipelineParts {
public:
    CoreUnique<CTransport> CreateTransport(IPortCore&, std::uint32_t protocol) override {
        if (protocol > 1 || failTransport)
            return nullptr;
        auto transport = MakeCoreUnique<RecordingTransport>(transportStatus);
        m_transport = transport.get();
        return CoreUnique<CTransport>(transport.release());
    }
    CoreUnique<IOnFlyChannel> CreateOnFlyControl(IPortCore&, CTransport&,
                                                 std::uint32_t onFly) override {
        requestedOnFly = onFly;
        if (failOnFly)
            return nullptr;
        auto channel = MakeCoreUnique<TestOnFlyChannel>(onFly == 2 || onFly == 3);
        return CoreUnique<IOnFlyChannel>(channel.release());
    }
    RecordingTransport& Transport() const { return *m_transport; }

    bool failTransport = false;
    PortStatus transportStatus = 0;
    std::uint32_t requestedOnFly = 0;
    bool failOnFly = false;

private:
    RecordingTransport* m_transport = nullptr;
};

} // namespace portcore_test
