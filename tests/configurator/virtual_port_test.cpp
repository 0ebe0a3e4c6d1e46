// Virtual ports for converters through the port-manager library: made from the main window
// with the program's settings, shown in the list, carrying an application's bytes to the
// converter and back, and removed again; the start on systems without them or without the
// toolkit, and a library error, which the program shows before it ends.

#include "configurator/helpers.h"
#include "configurator/pellax_vsp.h"
#include "configurator/vsp_form.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/dispatch_driver.h"
#include "platform/ui/messages.h"
#include "platform/win32/call_faults.h"
#include "platform/win32/comm.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"
#include "tests/configurator/configurator_fixture.h"

#include <gtest/gtest.h>

namespace configurator_test {
namespace {

using vsp::com::ComPtr;
using vsp::com::Variant;

// An application's open COM port, reads waiting at most a short while each.
class AppPort {
public:
    explicit AppPort(const std::string& name)
        : m_handle(vsp::test::PortMachineTest::OpenAsApplication(name)) {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = 0;
        timeouts.ReadTotalTimeoutConstant = 100;
        timeouts.WriteTotalTimeoutConstant = 5000;
        SetCommTimeouts(m_handle, &timeouts);
    }
    ~AppPort() {
        if (Open())
            CloseHandle(m_handle);
    }
    AppPort(const AppPort&) = delete;
    AppPort& operator=(const AppPort&) = delete;

    bool Open() const { return m_handle != INVALID_HANDLE_VALUE; }
    bool Write(const std::string& bytes) {
        DWORD written = 0;
        return WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) &&
               written == bytes.size();
    }
    // Reads until `wanted` bytes came or the time is up.
    std::string Read(size_t wanted, std::chrono::milliseconds limit = 10s) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < wanted && std::chrono::steady_clock::now() < deadline) {
            char buffer[64];
            DWORD read = 0;
            if (!ReadFile(m_handle, buffer, sizeof buffer, &read, nullptr))
                break;
            got.append(buffer, read);
        }
        return got;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

class VirtualPortTest : public ConfiguratorTest {
protected:
    void TearDown() override {
        vsp::ClearCallFailures();
        ConfiguratorTest::TearDown();
    }

    // A person selects the converter's row and runs one operation of the virtual-port window.
    void RunOperation(bool add) {
        Session().ClickRow(m_main->lvEquips->Id(), RowOf(Converter()));
        m_user.OnDialog("Operação com Virtual Serial Port", [add](vsp::ui::UserSession& session) {
            session.Click(add ? frmVsp->sbtnAdd->Id() : frmVsp->sbtnDel->Id());
        });
        Session().Click(m_main->xbtnVsp->Id());
        EXPECT_TRUE(m_user.UnusedRules().empty());
    }
    std::string VspColumn() {
        std::vector<std::string> texts = m_main->lvEquips->Item(RowOf(Converter()))->SubItems();
        return texts.size() == 4 ? texts[3] : "<no column>";
    }

    // The library's view, as a script sees it.
    ComPtr<IDispatch> Manager() {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"Ombrel.PortManager", &clsid), S_OK);
        ComPtr<IDispatch> manager;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(manager.Receive())),
                  S_OK);
        return manager;
    }
    static Variant Get(IDispatch* object, const char16_t* member,
                       std::vector<Variant> arguments = {}) {
        vsp::com::DispatchCall call = vsp::com::InvokeByName(
            object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(arguments));
        EXPECT_EQ(call.result, S_OK) << vsp::Utf8(member);
        return std::move(call.value);
    }
    static std::string Text(const Variant& value) {
        Variant text;
        if (FAILED(VariantChangeType(text.Receive(), value.Get(), 0, VT_BSTR)))
            return "<not text>";
        return vsp::Utf8(text.Get()->bstrVal);
    }
};

TEST_F(VirtualPortTest, APortMadeForAConverterCarriesBytesBothWaysAndIsRemovedAgain) {
    ASSERT_NE(StartMain(), nullptr);
    // The program's client has initialised this thread already.
    ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(VspColumn(), "");

    // COM1 and COM2 are the machine's serial ports: the converter's port becomes COM3.
    RunOperation(true);
    const std::string ip = Converter().Configuration().ip;
    EXPECT_EQ(VspColumn(), "COM3") << Dump();
    EXPECT_EQ(PortNodes().size(), 1u);
    EXPECT_TRUE(SerialCommHas("COM3"));
    // A manager made now lists the ports there are.
    ComPtr<IDispatch> manager = Manager();
    ASSERT_EQ(Text(Get(manager.Get(), u"Count")), "1");
    ComPtr<IDispatch> port(Get(manager.Get(), u"Item", {Variant(LONG{0})}).Get()->pdispVal);
    ComPtr<IDispatch> config(Get(port.Get(), u"Config").Get()->pdispVal);
    // Booleans read as text are -1 and 0.
    const std::pair<const char16_t*, std::string> expected[] = {
        {u"Name", "COM3"},
        {u"Address", ip},
        {u"Port", "3000"},
        {u"DataLogging", "-1"},
        {u"TransportProtocol", "1"},
        {u"RoutingMode", "2"},
        {u"OnTheFlyCommands", "0"},
        {u"ConnectionMode", "0"},
        {u"DestinationMode", "0"},
        {u"FriendlyName", "COM3 - Pellax Technology"},
        {u"SendDataImmediatly", "0"},
        {u"UseMaxDelay", "-1"},
        {u"MaxDelay", "10"},
    };
    for (const auto& [member, value] : expected)
        EXPECT_EQ(Text(Get(config.Get(), member)), value) << vsp::Utf8(member);
    config.Reset();
    port.Reset();
    manager.Reset();

    // An application's bytes reach the converter's serial side (cabled to COM1), and back.
    {
        AppPort application("COM3");
        ASSERT_TRUE(application.Open()) << GetLastError();
        AppPort serialSide("COM1");
        ASSERT_TRUE(serialSide.Open()) << GetLastError();
        ASSERT_TRUE(application.Write("to the converter"));
        EXPECT_EQ(serialSide.Read(16), "to the converter");
        ASSERT_TRUE(serialSide.Write("from its device"));
        EXPECT_EQ(application.Read(15), "from its device");
    }

    // A converter with a port gets no second one.
    RunOperation(true);
    EXPECT_EQ(Text(Get(Manager().Get(), u"Count")), "1");

    RunOperation(false);
    EXPECT_EQ(VspColumn(), "");
    EXPECT_EQ(Text(Get(Manager().Get(), u"Count")), "0");
    EXPECT_FALSE(PortExists("COM3"));
    EXPECT_TRUE(PortNodes().empty());
    EXPECT_FALSE(SerialCommHas("COM3"));
    // A row without a port removes nothing.
    RunOperation(false);
    EXPECT_TRUE(MessageTexts().empty());
    CoUninitialize();
}

TEST_F(VirtualPortTest, TheClientMakesNothingForABadAddressOrName) {
    ASSERT_NE(StartMain(), nullptr);
    TPellaxVsp client;
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(TPellaxVsp::GetSystemDir(), "C:\\WINDOWS\\SYSTEM32\\");
    EXPECT_EQ(TPellaxVsp::FindFreeComName(), "COM3");
    const std::string ip = Converter().Configuration().ip;
    const std::pair<std::string, std::string> refused[] = {
        {"0.0.0.0", "COM5"}, // no address
        {ip, "COM1"},        // a port of that name exists
        {ip, "com"},         // no number
        {ip, "COMCOM"},      // none either
        {ip, ""},            // every name taken
    };
    for (const auto& [address, name] : refused) {
        client.CreateVsp(address, name);
        client.LoadPortNames();
        EXPECT_TRUE(client.PortNames().empty()) << address << " " << name;
    }
    client.CreateVsp(ip, "COM7");
    client.LoadPortNames();
    EXPECT_EQ(client.PortNames(), std::vector<std::string>{"COM7"});
    EXPECT_EQ(client.FindVspByIp(ip), "COM7");
    EXPECT_EQ(client.FindVspByIp("127.0.0.1"), "");
    client.DeleteVsp("com7"); // names compare exactly
    client.LoadPortNames();
    EXPECT_EQ(client.PortNames().size(), 1u);
    client.DeleteVsp("COM7");
    client.LoadPortNames();
    EXPECT_TRUE(client.PortNames().empty());
}

// A port may have a name that reads as a number when it got it outside the library (its device
// key edited by hand): the client still removes that port, and no other.
TEST_F(VirtualPortTest, APortNamedWithDigitsIsTheOneRemoved) {
    ASSERT_NE(StartMain(), nullptr);
    {
        TPellaxVsp maker;
        ASSERT_TRUE(maker.Connect());
        maker.CreateVsp(Converter().Configuration().ip, "COM7");
        maker.CreateVsp(SpareAddress(), "COM8");
        maker.LoadPortNames();
        ASSERT_EQ(maker.PortNames(), (std::vector<std::string>{"COM7", "COM8"}));
    }
    bool renamed = false;
    for (const std::string& node : PortNodes()) {
        if (Sz(DeviceKey(node), "PortName") != "COM8")
            continue;
        HKEY key = nullptr;
        ASSERT_EQ(
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, DeviceKey(node).c_str(), 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
        const char kDigits[] = "0";
        EXPECT_EQ(RegSetValueExA(key, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(kDigits),
                                 sizeof kDigits),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        renamed = true;
    }
    ASSERT_TRUE(renamed);
    TPellaxVsp client;
    ASSERT_TRUE(client.Connect());
    client.LoadPortNames();
    ASSERT_EQ(client.PortNames(), (std::vector<std::string>{"COM7", "0"}));
    client.DeleteVsp("0");
    client.LoadPortNames();
    EXPECT_EQ(client.PortNames(), std::vector<std::string>{"COM7"});
}

TEST_F(VirtualPortTest, ALibraryErrorIsShownAndEndsTheProgram) {
    ASSERT_NE(StartMain(), nullptr);
    vsp::InjectCallFailure("SetupDiCreateDeviceInfoA", ERROR_GEN_FAILURE);
    std::string debugOutput;
    vsp::DebugOutputSink previous =
        vsp::SetDebugOutputSink([&](std::string_view text) { debugOutput += text; });
    RunOperation(true);
    vsp::SetDebugOutputSink(std::move(previous));
    vsp::ClearCallFailures();
    std::vector<std::string> messages = MessageTexts();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Não foi possível executar o comando\rA aplicação será finalizada para "
                           "corrigir o problema !");
    for (const vsp::ui::ShownText& shown : m_user.Transcript()) {
        if (shown.kind == vsp::ui::ShownText::Kind::MessageBox) {
            EXPECT_EQ(shown.type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
        }
    }
    EXPECT_TRUE(m_application->Terminated());
    EXPECT_EQ(frmVsp, nullptr);
    // The library's own words are not lost.
    EXPECT_NE(debugOutput.find("New VSP could not be added"), std::string::npos) << debugOutput;
    EXPECT_EQ(VspColumn(), "");
    EXPECT_TRUE(PortNodes().empty());
}

class OtherSystemTest : public ConfiguratorTest {
protected:
    vsp::PlatformKind Kind() const override { return vsp::PlatformKind::Windows98Me; }
};

TEST_F(OtherSystemTest, OnWindows98TheListHasFourColumnsAndNoPortButton) {
    ASSERT_NE(StartMain(), nullptr);
    EXPECT_EQ(m_main->lvEquips->ColumnCount(), 4);
    EXPECT_FALSE(m_main->xbtnVsp->Visible());
    std::vector<std::string> texts = m_main->lvEquips->Item(RowOf(Converter()))->SubItems();
    EXPECT_EQ(texts.size(), 3u);
}

class NoToolkitTest : public ConfiguratorTest {
protected:
    bool WithToolkit() override { return false; }
};

TEST_F(NoToolkitTest, WithoutThePortToolkitTheProgramSaysSoAndEnds) {
    EXPECT_FALSE(StartConfigurator());
    EXPECT_TRUE(m_application->Terminated());
    std::vector<std::string> messages = MessageTexts();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "A aplicação não conseguiu iniciar um driver corretamente.\r\rA "
                           "reinstação pode resolver o problema.\r");
}

} // namespace
} // namespace configurator_test
