#pragma once
// A machine with the port driver mirel installed and one "*VSP" device node, whose device key
// a test fills before it starts the port. By default the port's pipeline gets a recording
// transport and, for a non-zero `OnFly`, a recording on-the-fly channel, both installed into
// the driver image; a test injects received data through the transport's receive stage and
// reads what the pipeline sent, with SyncAll and in-band commands in the same ordered log.
// With PipelineKind::Network the driver builds its own network transports and command
// channels, for tests against a device server on loopback.

#include "driver/core/pipeline/build_connection.h"
#include "driver/core/pipeline/filter_node.h"
#include "platform/kernel/ntddser.h"
#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync.h"
#include "tests/support/machine_fixture.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace mirel_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// What the pipeline did, in order: data sent by the transport ("data"), a SyncAll ("sync"), an
// in-band command ("inband" with the I/O-control code).
struct PipelineEvent {
    std::string kind;
    Bytes bytes;
    std::uint32_t code = 0;
};

// The log the recording parts write into; shared by the worker and the test thread.
class PipelineLog {
public:
    void Add(PipelineEvent event);
    std::vector<PipelineEvent> Events() const;
    // Waits until `count` events of `kind` were logged; false after `milliseconds`.
    bool WaitFor(const std::string& kind, std::size_t count, int milliseconds = 5000) const;
    Bytes SentData() const;
    void Clear();
    // While data are held, the recording transport's writer logs each write and then waits
    // until they are let go (at most 10 s), so that the port's worker stays inside it.
    void HoldData();
    void LetDataGo();
    void WaitWhileDataHeld() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<PipelineEvent> m_events;
    bool m_dataHeld = false;
};

class RecordingParts;

// A value of the device key: a number (REG_DWORD), text (REG_SZ) or bytes (REG_BINARY).
using KeyValue = std::variant<std::uint32_t, std::string, Bytes>;

enum class PipelineKind { Recording, Network };

class PortTest : public vsp::test::MachineTest {
protected:
    explicit PortTest(PipelineKind pipeline = PipelineKind::Recording);
    ~PortTest() override;
    void SetUp() override;
    void TearDown() override;

    // Creates another "*VSP" node; its instance ID.
    std::string AddNode();
    // Writes values into a node's device key.
    void SetValues(const std::string& instance, const std::map<std::string, KeyValue>& values);
    void SetValues(const std::map<std::string, KeyValue>& values) { SetValues(m_instance, values); }
    // Starts the node (PortName COM9 unless the test wrote one) and waits for its worker.
    NTSTATUS Start(const std::string& instance);
    NTSTATUS Start() { return Start(m_instance); }
    // Waits for the worker: the port's pipeline has been built.
    bool WaitForPipeline(int count = 1);
    // The `LastError` of a node's device key, or -1 without one.
    std::int64_t LastError(const std::string& instance);
    std::int64_t LastError() { return LastError(m_instance); }

    // Opens \\.\<name>; overlapped unless told otherwise.
    HANDLE Open(const std::string& name, bool overlapped = true);
    // Data arriving from the device server into the receive chain; the bytes taken.
    std::uint32_t Receive(const Bytes& bytes);

    // A request on an overlapped handle: its final status and Information.
    struct Result {
        NTSTATUS status;
        ULONG_PTR information;
    };
    Result Control(HANDLE file, ULONG code, const void* input, DWORD inputLength, void* output,
                   DWORD outputLength);
    // Starts an overlapped request; Finish waits for it (bounded) and reports it.
    struct Pending {
        OVERLAPPED overlapped{};
        DWORD events = 0;
        Bytes buffer;
    };
    void StartRead(HANDLE file, Pending& pending, DWORD length);
    void StartWait(HANDLE file, Pending& pending);
    bool IsDone(Pending& pending, int milliseconds);
    Result Finish(HANDLE file, Pending& pending, int milliseconds = 5000);

    PipelineLog& Log();
    const std::string& Instance() const { return m_instance; }

private:
    void InstallRecordingParts();

    PipelineKind m_pipeline;
    std::string m_instance;
    void* m_image = nullptr;
    std::unique_ptr<RecordingParts> m_parts;
};

// A started COM9 without commands, opened overlapped by the test; closed at the end unless the
// test closed it itself (and set m_port to INVALID_HANDLE_VALUE).
class OpenedPortTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        SetValues({{"OnFly", 0u}});
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        ASSERT_TRUE(WaitForPipeline());
        m_port = Open("COM9");
        ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (m_port != INVALID_HANDLE_VALUE)
            CloseHandle(m_port);
        PortTest::TearDown();
    }

    HANDLE m_port = INVALID_HANDLE_VALUE;
};

} // namespace mirel_test
