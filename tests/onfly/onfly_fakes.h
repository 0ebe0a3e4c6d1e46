#pragma once
// Fakes for the command channels' tests: a port whose serial line and modem status the test
// sets and reads, a transport that logs every block it sends (data from the writer stage and
// in-band commands) in order, and an out-of-band channel whose requests a script answers.

#include "driver/core/onfly/onfly_commands.h"
#include "driver/core/onfly/onfly_control.h"
#include "tests/portcore/test_port.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace onfly_test {

using portcore_test::Bytes;

inline std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class LinePort : public portcore_test::TestPort {
public:
    SerialLineState SerialLine() override { return line; }
    void SetModemStatus(std::uint32_t status) override { modemStatus = status; }
    bool HoldsConfigurationHandle() override { return configurationHandle; }

    SerialLineState line{9600, 0, 0, 8, 0, 0, true, true};
    std::atomic<std::uint32_t> modemStatus = 0;
    bool configurationHandle = false;
};

// Answers a request (its text without framing) with a reply, or with nothing (silence).
using ReplyScript = std::function<std::optional<std::string>(const std::string& request)>;

// Replies "A" followed by the value the request carried, as a device server does.
inline std::optional<std::string> EchoValue(const std::string& request) {
    return "A" + request.substr(3);
}

// A transport that keeps every block it sends, in order: data from its writer stage and the
// blocks handed to Send (in-band commands). In-band commands (FF 02 ... 0D) are answered by the
// script through the control's reply path, as the parser would; `afterSend` runs after each
// Send (a test feeds received bytes there).
class LoggingTransport : public CTransport {
public:
    PortStatus Status() const override { return 0; }
    CFilterNode& WriterStage() override { return m_writer; }
    CFilterNode& ReceiveStage() override { return m_receive; }
    void SetOnFlyControl(IOnFlyChannel*) override {}
    void SetDestination(CDestinationInfo* entry) override { m_destination = entry; }
    CDestinationInfo* GetDestination() override { return m_destination; }
    void Disconnect(bool) override {}
    std::int32_t Send(std::span<const std::uint8_t> bytes) override {
        log.emplace_back(bytes.begin(), bytes.end());
        if (control != nullptr && bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0x02) {
            std::string request(bytes.begin() + 2, bytes.end() - 1);
            requests.push_back(request);
            if (auto reply = script(request))
                control->ParseOnFlyReply(
                    std::span(reinterpret_cast<const std::uint8_t*>(reply->data()), reply->size()));
        }
        if (afterSend)
            afterSend();
        return static_cast<std::int32_t>(bytes.size());
    }

    COnFlyControl* control = nullptr;
    ReplyScript script = EchoValue;
    std::function<void()> afterSend;
    std::vector<Bytes> log;
    std::vector<std::string> requests;

private:
    class Writer : public CFilterNode {
    public:
        explicit Writer(LoggingTransport& transport)
            : CFilterNode(StageOwnership::Member), m_transport(transport) {}
        std::uint32_t Write(std::span<const std::uint8_t> bytes) override {
            m_transport.log.emplace_back(bytes.begin(), bytes.end());
            return static_cast<std::uint32_t>(bytes.size());
        }

    private:
        LoggingTransport& m_transport;
    };

    Writer m_writer{*this};
    CFilterNode m_receive{StageOwnership::Member};
    CDestinationInfo* m_destination = nullptr;
};

// An out-of-band channel whose requests the script answers at once (or never).
class ScriptedControl : public COnFlyControl {
public:
    ScriptedControl(IPortCore& port, CTransport& transport) : COnFlyControl(port, transport) {}

    std::vector<std::string> requests;
    std::vector<IpEndpoint> targets;
    ReplyScript script = EchoValue;

protected:
    std::size_t Format(std::span<std::uint8_t> out, const char* name, std::int32_t value) override {
        return FormatOnFlyText(std::span<char>(reinterpret_cast<char*>(out.data()), out.size()),
                               name, value);
    }
    void Send(const IpEndpoint& commandAddress, std::span<const std::uint8_t> bytes) override {
        std::string request(bytes.begin(), bytes.end());
        requests.push_back(request);
        targets.push_back(commandAddress);
        if (auto reply = script(request))
            ParseOnFlyReply(
                std::span(reinterpret_cast<const std::uint8_t*>(reply->data()), reply->size()));
    }
};

// The kinds of the records a monitor received, in order.
inline std::vector<std::uint32_t> Kinds(const portcore_test::RecordingMonitor& monitor) {
    std::vector<std::uint32_t> kinds;
    for (const Bytes& record : monitor.Records())
        kinds.push_back(ReadLittleEndian32(record, 0));
    return kinds;
}

// The payload of a record (after its header).
inline Bytes Payload(const Bytes& record) {
    std::uint32_t header = ReadLittleEndian32(record, 4);
    return Bytes(record.begin() + header, record.end());
}

} // namespace onfly_test

namespace onfly_test {

// Answers the port's questions at once with the next answer of a list (none left: no answer),
// and keeps the codes asked.
class AnsweringMonitor {
public:
    explicit AnsweringMonitor(CMonitorLink& link) : m_link(link) {
        records.onRecord = [this](const Bytes& record) {
            if (ReadLittleEndian32(record, 0) != MON_QUESTION)
                return;
            MonitorQuestion question;
            if (!MonitorQuestion::Decode(Payload(record), question))
                return;
            std::lock_guard guard(m_mutex);
            asked.push_back(question.code);
            m_asked.notify_all();
            if (answers.empty())
                return;
            std::uint32_t answer = answers.front();
            answers.pop_front();
            m_link.Answer(question.questionId, answer);
        };
    }

    portcore_test::RecordingMonitor records;
    std::deque<std::uint32_t> answers; // set before the questions come
    std::vector<std::uint32_t> asked;  // guarded by m_mutex while questions come

    std::vector<std::uint32_t> Asked() {
        std::lock_guard guard(m_mutex);
        return asked;
    }

private:
    CMonitorLink& m_link;
    std::mutex m_mutex;
    std::condition_variable m_asked;
};

} // namespace onfly_test
