// The configurator's test world.

#include "tests/configurator/configurator_fixture.h"

#include "configurator/script.h"
#include "configurator/toolkit_setup.h"
#include "platform/net/policy.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dump.h"
#include "platform/ui/window_internal.h"
#include "tests/dsemu/peer.h"

#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace configurator_test {

namespace {

std::uint32_t HostOrder(const std::string& ip) {
    std::uint32_t address = 0;
    vsp::net::ParseAddress(ip, &address);
    return address;
}

} // namespace

// EnumChildWindows walks the descendants until the callback returns FALSE at the first name match.
// The search state travels through the LPARAM, because the lambda captures nothing and so converts
// to a plain callback. The id stays 0 if nothing matches.
int IdOf(HWND window, const std::string& name) {
    struct Search {
        const std::string* name;
        int id;
    } search{&name, 0};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM param) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(param);
            if (vsp::ui::WindowName(child) != *wanted->name)
                return TRUE;
            wanted->id = GetDlgCtrlID(child);
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.id;
}

dsemu::Config ConverterConfig() {
    dsemu::Config config;
    config.ip = dsemu::test::NextTestIp();
    config.converter = true;
    return config;
}

std::vector<dsemu::Config> ConfiguratorTest::Converters() {
    return {ConverterConfig()};
}

// Converters and the pseudo-terminal are set up before PortMachineTest::SetUp. MakeOptions reads
// both m_converters and m_unconnectedPath.
void ConfiguratorTest::SetUp() {
    for (dsemu::Config& config : Converters()) {
        auto converter = std::make_unique<dsemu::Emulator>(config);
        std::string error;
        ASSERT_TRUE(converter->Start(&error)) << error;
        m_converters.push_back(std::move(converter));
    }
    // A serial cable whose other end nobody holds: what is written goes nowhere.
    m_unconnectedCable = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(m_unconnectedCable, 0);
    // grantpt and unlockpt must succeed before ptsname yields the device path that COM2 is mapped
    // to.
    ASSERT_EQ(::grantpt(m_unconnectedCable), 0);
    ASSERT_EQ(::unlockpt(m_unconnectedCable), 0);
    m_unconnectedPath = ::ptsname(m_unconnectedCable);
    PortMachineTest::SetUp();
    if (WithToolkit()) {
        ASSERT_EQ(InstallPortToolkit(), "");
    }
    std::vector<std::string> parameters = Parameters();
    // The program stands in the build's program folder, beside the components it registers.
    std::error_code error;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error) << error.message();
    m_application = std::make_unique<vsp::vcl::TApplication>(
        (folder.parent_path() / "pellport").string(), parameters);
}

vsp::MachineOptions ConfiguratorTest::MakeOptions() {
    vsp::MachineOptions options = PortMachineTest::MakeOptions();
    options.clockScale = ClockScale();
    // Every converter becomes a broadcast target so discovery reaches it. Only the first converter
    // gets COM1, and COM2 always maps to the pseudo-terminal.
    for (const auto& converter : m_converters)
        options.network.AddBroadcastTarget(HostOrder(converter->Configuration().ip));
    if (!m_converters.empty())
        options.hostSerialPorts["COM1"] = m_converters[0]->SerialDevicePath();
    options.hostSerialPorts["COM2"] = m_unconnectedPath;
    return options;
}

void ConfiguratorTest::TearDown() {
    // The application goes first. Leftover top-level windows are then destroyed and counted as a
    // failure. IsWindow skips those already destroyed along with an owner.
    m_application.reset();
    m_main = nullptr;
    std::vector<HWND> left = vsp::ui::TopLevelWindows();
    for (HWND window : left)
        if (IsWindow(window))
            DestroyWindow(window);
    EXPECT_TRUE(left.empty()) << left.size() << " top-level windows were left open";
    PortMachineTest::TearDown();
    // The machine is torn down before the converters stop, and the pseudo-terminal master is
    // closed last.
    for (auto& converter : m_converters)
        converter->Stop();
    if (m_unconnectedCable >= 0)
        ::close(m_unconnectedCable);
}

// Uses EXPECT rather than ASSERT, so callers must check for a null return when frmVspMain was not
// created.
TfrmVspMain* ConfiguratorTest::StartMain() {
    EXPECT_TRUE(StartConfigurator());
    m_main = frmVspMain;
    if (m_main != nullptr)
        m_main->Show();
    return m_main;
}

std::string ConfiguratorTest::SpareAddress() {
    std::string ip = dsemu::test::NextTestIp();
    // The machine is already running, so the target is added to its live network, not to
    // MakeOptions.
    TheMachine().Network().AddBroadcastTarget(HostOrder(ip));
    return ip;
}

int ConfiguratorTest::RowOf(const dsemu::Emulator& converter) {
    std::string mac = converter.Snapshot().mac;
    for (int i = 0; i < m_main->lvEquips->Count(); ++i)
        if (m_main->lvEquips->Item(i)->Caption() == mac)
            return i;
    return -1;
}

std::string ConfiguratorTest::RunScript(const std::string& script,
                                        std::vector<std::string>* errors) {
    std::istringstream actions(script);
    std::ostringstream out;
    pellport::ScriptRunner runner(actions, out, m_user);
    // The runner's OnIdle drives the script from inside RunConfigurator's message loop. Finish
    // runs after the program returns, and then the unrun lines are collected. `errors` must not be
    // null.
    m_application->SetOnIdle([&runner](HWND window) { return runner.OnIdle(window); });
    EXPECT_EQ(RunConfigurator(), 0);
    runner.Finish();
    *errors = runner.Errors();
    return out.str();
}

bool ConfiguratorTest::PumpUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each round waits at most 20 ms for a message, so `done` is rechecked at least that
        // often. The function returns false only when the deadline passes with `done` still false.
        vsp::ui::WaitForMessage(20ms);
        vsp::ui::PumpMessages();
    }
    return true;
}

std::string ConfiguratorTest::Dump() {
    return vsp::ui::DumpWindowTree(m_main->Handle());
}

std::vector<std::string> ConfiguratorTest::MessageTexts() const {
    return m_user.Texts(vsp::ui::ShownText::Kind::MessageBox);
}

} // namespace configurator_test
