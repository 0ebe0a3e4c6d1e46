/*
 * A gtest fixture for the port driver running on the emulated machine. SetUp installs the mirel
 * service and adds one root PnP node whose PortName is COM9. For the recording pipeline kind, it
 * loads the driver image and hands it a RecordingParts, so every transport and on-the-fly channel
 * the driver builds writes into one shared PipelineLog. Tests drive the port with Win32 calls on
 * overlapped events, then read the status and byte count from the OVERLAPPED block and the
 * pipeline events from the log. The log's mutex and condition variable let the test thread wait on
 * events that the driver's worker thread adds. HoldData and LetDataGo can park that worker inside
 * a write.
 */
#include "tests/mirel/port_fixture.h"

#include "driver/core/onfly/onfly_channel.h"
#include "driver/core/pipeline/connection.h"
#include "driver/core/transport/transport.h"
#include "driver/mirel/pipeline_parts.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/win32/disk_file.h"
#include "platform/win32/registry.h"
#include "platform/win32/sync.h"
#include "tools/vspbox/port_keys.h"

#include <dlfcn.h>

#include <chrono>
#include <filesystem>

namespace mirel_test {

void PipelineLog::Add(PipelineEvent event) {
    std::lock_guard guard(m_mutex);
    m_events.push_back(std::move(event));
    // WaitFor and WaitWhileDataHeld share this condition variable, so each new event wakes both
    // kinds of waiter and they recheck their conditions.
    m_changed.notify_all();
}

std::vector<PipelineEvent> PipelineLog::Events() const {
    std::lock_guard guard(m_mutex);
    // Returns a copy, so callers read it without holding the lock while the worker keeps adding
    // events.
    return m_events;
}

// Counts the matching events in the whole log, not only those added after the call, so
// WaitFor("data", 3) is true once three data events exist in total. Returns false if the count is
// not reached within the time given.
bool PipelineLog::WaitFor(const std::string& kind, std::size_t count, int milliseconds) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        std::size_t found = 0;
        for (const PipelineEvent& event : m_events)
            found += event.kind == kind ? 1 : 0;
        return found >= count;
    });
}

// Joins the bytes of every data event in log order, so writes of "hello" and " world" followed by
// the character '!' give "hello world!".
Bytes PipelineLog::SentData() const {
    std::lock_guard guard(m_mutex);
    Bytes data;
    for (const PipelineEvent& event : m_events)
        if (event.kind == "data")
            data.insert(data.end(), event.bytes.begin(), event.bytes.end());
    return data;
}

// Empties the event list only. Whether data is held is left as it was.
void PipelineLog::Clear() {
    std::lock_guard guard(m_mutex);
    m_events.clear();
}

// Applies to Write calls that reach the recording writer from now on. Each one logs its bytes
// first and then blocks.
void PipelineLog::HoldData() {
    std::lock_guard guard(m_mutex);
    m_dataHeld = true;
}

void PipelineLog::LetDataGo() {
    {
        std::lock_guard guard(m_mutex);
        m_dataHeld = false;
    }
    // Notifies after the lock is released, so the woken writer can take the mutex at once.
    m_changed.notify_all();
}

void PipelineLog::WaitWhileDataHeld() const {
    std::unique_lock lock(m_mutex);
    // The wait is capped at 10 seconds and its result is ignored, so a test that never calls
    // LetDataGo stalls each held write for at most that long.
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !m_dataHeld; });
}

// The transport and on-the-fly channel the driver image builds its pipelines from during a test.
class RecordingParts : public IPipelineParts {
public:
    // Its writer stage logs the bytes. Send reports every byte as sent without doing anything, the
    // status is always 0, and there is no destination.
    class Transport : public CTransport {
    public:
        explicit Transport(RecordingParts& parts) : m_parts(parts), m_writer(parts.m_log) {}
        // Forget is called on destruction so that Receive never writes into a transport that has
        // been freed.
        ~Transport() override { m_parts.Forget(this); }
        PortStatus Status() const override { return 0; }
        CFilterNode& WriterStage() override { return m_writer; }
        CFilterNode& ReceiveStage() override { return m_receive; }
        void SetOnFlyControl(IOnFlyChannel*) override {}
        void SetDestination(CDestinationInfo*) override {}
        CDestinationInfo* GetDestination() override { return nullptr; }
        std::int32_t Send(std::span<const std::uint8_t> bytes) override {
            return static_cast<std::int32_t>(bytes.size());
        }
        void Disconnect(bool) override {}

    private:
        class Writer : public CFilterNode {
        public:
            explicit Writer(PipelineLog& log) : CFilterNode(StageOwnership::Member), m_log(log) {}
            // Logs first and only then waits, so the test can see the chunk while the worker is
            // parked here. Every byte is reported as written.
            std::uint32_t Write(std::span<const std::uint8_t> bytes) override {
                m_log.Add({"data", Bytes(bytes.begin(), bytes.end()), 0});
                m_log.WaitWhileDataHeld();
                return static_cast<std::uint32_t>(bytes.size());
            }

        private:
            PipelineLog& m_log;
        };

        RecordingParts& m_parts;
        Writer m_writer;
        CFilterNode m_receive{StageOwnership::Member};
    };

    // A channel with no stages of its own. Sync requests and in-band commands are logged as "sync"
    // and "inband" events, and each in-band command reports status 0.
    class Channel : public IOnFlyChannel {
    public:
        explicit Channel(PipelineLog& log) : m_log(log) {}
        CFilterNode* TransmitStage() override { return nullptr; }
        CFilterNode* ReceiveStage() override { return nullptr; }
        void OnConnected() override {}
        std::uint32_t LastErrorAtStart() const override { return 0; }
        void SyncAll() override { m_log.Add({"sync", {}, 0}); }
        PortStatus SendInbandCommand(std::uint32_t code) override {
            m_log.Add({"inband", {}, code});
            return 0;
        }

    private:
        PipelineLog& m_log;
    };

    // Protocols 0 and 1 get a recording transport and any higher value gets none. Only the most
    // recent transport is kept for Receive. The build count rises under the lock, and the notify
    // wakes WaitForBuilt.
    CoreUnique<CTransport> CreateTransport(IPortCore&, std::uint32_t protocol) override {
        if (protocol > 1)
            return nullptr;
        auto transport = MakeCoreUnique<Transport>(*this);
        std::lock_guard guard(m_mutex);
        m_transport = transport.get();
        ++m_built;
        m_changed.notify_all();
        return CoreUnique<CTransport>(transport.release());
    }
    // Each call makes a new channel that logs into the same PipelineLog.
    CoreUnique<IOnFlyChannel> CreateOnFlyControl(IPortCore&, CTransport&, std::uint32_t) override {
        auto channel = MakeCoreUnique<Channel>(m_log);
        return CoreUnique<IOnFlyChannel>(channel.release());
    }

    // Holding m_mutex during the write keeps the transport from being forgotten and freed halfway
    // through. Returns 0 when no transport exists.
    std::uint32_t Receive(const Bytes& bytes) {
        std::lock_guard guard(m_mutex);
        if (m_transport == nullptr)
            return 0;
        Bytes copy = bytes; // the receive chain may change the bytes in place
        return m_transport->ReceiveStage().Write(copy);
    }
    // Counts every transport built since the fixture began, with a limit of 5 seconds.
    bool WaitForBuilt(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_built >= count; });
    }
    PipelineLog& Log() { return m_log; }

private:
    // Clears the pointer only when it is the transport being destroyed, so the end of an older
    // transport does not drop a newer one.
    void Forget(Transport* transport) {
        std::lock_guard guard(m_mutex);
        if (m_transport == transport)
            m_transport = nullptr;
    }

    PipelineLog m_log;
    std::mutex m_mutex; // guards the fields below; the worker builds, the test receives
    std::condition_variable m_changed;
    Transport* m_transport = nullptr;
    int m_built = 0;
};

namespace {

std::u16string Wide(const std::string& text) {
    // Each char is widened by its value, which gives the right result only for ASCII names.
    return std::u16string(text.begin(), text.end());
}

} // namespace

PortTest::PortTest(PipelineKind pipeline) : m_pipeline(pipeline) {}
PortTest::~PortTest() = default;

void PortTest::SetUp() {
    MachineTest::SetUp();
    // The parts are created for every pipeline kind, because Log, Receive and WaitForPipeline use
    // them.
    m_parts = std::make_unique<RecordingParts>();
    if (m_pipeline == PipelineKind::Recording)
        InstallRecordingParts();
    // An ASSERT inside InstallRecordingParts only returns from that helper, so SetUp checks for a
    // fatal failure here and stops.
    if (HasFatalFailure())
        return;
    ASSERT_EQ(
        TheMachine().Pnp().InstallService("mirel", "\\SystemRoot\\System32\\drivers\\mirel.sys"),
        STATUS_SUCCESS);
    m_instance = AddNode();
    SetValues({{"PortName", std::string("COM9")}});
}

void PortTest::InstallRecordingParts() {
    // The machine loads the same image from the program's folder; this reference keeps it
    // mapped while the test's parts are installed in it.
    std::filesystem::path image =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libmirel.so";
    // RTLD_NOW resolves every symbol at load, and RTLD_LOCAL keeps the image's symbols out of the
    // global scope.
    m_image = dlopen(image.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_image, nullptr) << dlerror();
    auto use = reinterpret_cast<MirelUsePipelinePartsFunction>(
        dlsym(m_image, kMirelUsePipelinePartsSymbol));
    ASSERT_NE(use, nullptr);
    // From here on the driver image builds its pipelines from the test's RecordingParts.
    use(m_parts.get());
}

void PortTest::TearDown() {
    // The ports are shut down first, so no worker is still using the parts.
    ShutdownAndCheck();
    if (m_image != nullptr) {
        auto use = reinterpret_cast<MirelUsePipelinePartsFunction>(
            dlsym(m_image, kMirelUsePipelinePartsSymbol));
        // The image is detached from the parts before they are destroyed, so it holds no pointer
        // to freed parts.
        use(nullptr);
        dlclose(m_image);
    }
    m_parts.reset();
    MachineTest::TearDown();
}

std::string PortTest::AddNode() {
    vsp::RootDeviceSpec spec;
    spec.service = "mirel";
    spec.description = "Virtual serial port";
    std::string instance;
    // Uses EXPECT rather than ASSERT so the function can still return a value. On failure the
    // returned instance name is the empty string.
    EXPECT_EQ(TheMachine().Pnp().CreateRootDevice(spec, &instance), STATUS_SUCCESS);
    return instance;
}

void PortTest::SetValues(const std::string& instance,
                         const std::map<std::string, KeyValue>& values) {
    HKEY key = nullptr;
    // The device key is created if it does not exist yet.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, vspbox::DeviceKeyPath(instance).c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    // Each value is stored by its variant type: a number as a 4-byte REG_DWORD, text as REG_SZ
    // with its terminator counted in the size, and anything else as REG_BINARY. The results of the
    // individual writes are not checked.
    for (const auto& [name, value] : values) {
        if (const auto* number = std::get_if<std::uint32_t>(&value)) {
            RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(number),
                           4);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(text->c_str()),
                           static_cast<DWORD>(text->size() + 1));
        } else {
            const Bytes& bytes = std::get<Bytes>(value);
            RegSetValueExA(key, name.c_str(), 0, REG_BINARY, bytes.data(),
                           static_cast<DWORD>(bytes.size()));
        }
    }
    RegCloseKey(key);
}

NTSTATUS PortTest::Start(const std::string& instance) {
    return TheMachine().Pnp().Run(vsp::PnpManager::Action::Start, instance);
}

bool PortTest::WaitForPipeline(int count) {
    return m_parts->WaitForBuilt(count);
}

std::int64_t PortTest::LastError(const std::string& instance) {
    return vspbox::PortLastError(instance);
}

HANDLE PortTest::Open(const std::string& name, bool overlapped) {
    std::u16string path = u"\\\\.\\" + Wide(name);
    // A share mode of 0 asks for an exclusive open.
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
}

std::uint32_t PortTest::Receive(const Bytes& bytes) {
    return m_parts->Receive(bytes);
}

// The request always goes out with an OVERLAPPED block and its own event, so the handle must be
// opened overlapped. The return value of DeviceIoControl is ignored, and the result comes from
// Finish.
PortTest::Result PortTest::Control(HANDLE file, ULONG code, const void* input, DWORD inputLength,
                                   void* output, DWORD outputLength) {
    Pending pending;
    pending.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD returned = 0;
    DeviceIoControl(file, code, const_cast<void*>(input), inputLength, output, outputLength,
                    &returned, &pending.overlapped);
    return Finish(file, pending);
}

void PortTest::StartRead(HANDLE file, Pending& pending, DWORD length) {
    // The buffer is zero-filled to the requested length, and a fresh OVERLAPPED with a new event
    // is set up. The read stays pending until IsDone or Finish looks at it.
    pending.buffer.assign(length, 0);
    pending.overlapped = OVERLAPPED{};
    pending.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ReadFile(file, pending.buffer.data(), length, nullptr, &pending.overlapped);
}

void PortTest::StartWait(HANDLE file, Pending& pending) {
    pending.overlapped = OVERLAPPED{};
    pending.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The event mask of the wait is written into pending.events when the wait ends.
    WaitCommEvent(file, &pending.events, &pending.overlapped);
}

bool PortTest::IsDone(Pending& pending, int milliseconds) {
    // True only when the event becomes signalled within the time given, since 0 is WAIT_OBJECT_0.
    return WaitForSingleObject(pending.overlapped.hEvent, static_cast<DWORD>(milliseconds)) == 0;
}

// On a timeout the test records a failure, cancels the I/O on the handle and waits up to 5 seconds
// more for the cancellation. The event is closed in every case.
PortTest::Result PortTest::Finish(HANDLE file, Pending& pending, int milliseconds) {
    bool done = IsDone(pending, milliseconds);
    EXPECT_TRUE(done) << "the request did not end in time";
    if (!done) {
        CancelIo(file);
        IsDone(pending, 5000);
    }
    CloseHandle(pending.overlapped.hEvent);
    pending.overlapped.hEvent = nullptr;
    // Internal holds the final NTSTATUS of the request and InternalHigh the number of bytes it
    // reported.
    return {static_cast<NTSTATUS>(pending.overlapped.Internal), pending.overlapped.InternalHigh};
}

PipelineLog& PortTest::Log() {
    return m_parts->Log();
}

} // namespace mirel_test
