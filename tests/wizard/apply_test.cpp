// Whole links programmed by the wizard: each action against emulated device servers on their
// own loopback addresses (the commands each one received, in order), the virtual port's device
// key and its data, scripts for device servers out of reach, the summary, and a link that
// stops half-way.

#include "applet/ports/device_key_exchange.h"
#include "applet/wizard/conwiz_dlg.h"
#include "applet/wizard/conwiz_link.h"
#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "tests/wizard/wizard_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace wizard_test {
namespace {

using exchange_test::HostOrder;

// The helpers pick a device-server end from an emulator and cut the emulator's command log into
// the parts each test compares.
class ApplyTest : public WizardTest {
protected:
    // An end reached over UDP whose settings the wizard has read, as the step that chose it
    // leaves it.
    void ChooseEnd(CConWizConfig& model, int index, const dsemu::Emulator& emulator) {
        // Fills the end with the emulator's UDP entry and sets location and accessibility to 1. It
        // then runs a real exchange, which reads the emulator's settings into end.settings, so
        // those reads appear in the emulator's log.
        ConWizDSModel& end = model.End(index);
        end.entry = EntryFor(emulator, kAccessUdp);
        end.entry.location = 1;
        end.accessibility = 1;
        CDSNetworkExchange& exchange = end.SetUpExchange();
        ASSERT_TRUE(exchange.Exchange(&end.settings));
    }

    // The commands from the initialisation to the reboot.
    static std::vector<std::string> WriteSession(const dsemu::Emulator& emulator) {
        std::vector<std::string> commands = Commands(emulator);
        // Finds the first "I" and the first "E" after it and returns that span, both ends
        // included. If either is missing, it returns the whole log so that the comparison fails
        // and shows everything.
        auto first = std::find(commands.begin(), commands.end(), "I");
        auto last = std::find(first, commands.end(), "E");
        if (first == commands.end() || last == commands.end())
            return commands;
        return {first, last + 1};
    }
    // The "G" requests, in order.
    static std::vector<std::string> Reads(const dsemu::Emulator& emulator) {
        std::vector<std::string> reads;
        // rfind with position 0 is a prefix test, so only commands that start with "G" are kept.
        for (const std::string& command : Commands(emulator))
            if (command.rfind("G", 0) == 0)
                reads.push_back(command);
        return reads;
    }
    static bool Rebooted(dsemu::Emulator& emulator, unsigned count) {
        // Waits up to 10s for the reboot counter to reach count and returns false on timeout. The
        // ASSERT callers then stop instead of checking a session that has not finished.
        return emulator.WaitUntil([&] { return emulator.Snapshot().reboots >= count; }, 10s);
    }
};

TEST_F(ApplyTest, APortLinkProgramsTheServerAndMakesAPortThatCarriesData) {
    dsemu::Config config;
    // The server starts with BR 6. The summary below expects this to appear as 57600, and the
    // session writes it back as SBR6.
    config.settings = {{"BR", "6"}};
    auto server = StartEmulator(config);
    // Reads the current knobs and turns on echo only, so bytes written to the port come back.
    server->SetKnobs([&] {
        dsemu::Knobs knobs = server->GetKnobs();
        knobs.echoData = true;
        return knobs;
    }());
    // Both values are read from the running emulator, so the expected strings use its real address
    // and data port.
    const std::string ip = server->Configuration().ip;
    const std::string dataPort = std::to_string(server->Snapshot().dataPort);
    CConWizardDlg wizard(nullptr);
    CConWizConfig& model = wizard.GetModel();
    model.action = kActionPortLink;
    model.transport = kTransportTcp;
    model.whoSendsFirst = kSide1First;
    ChooseEnd(model, 0, *server);
    // The exchange in ChooseEnd issues these nine reads, in this order.
    EXPECT_EQ(Reads(*server), (std::vector<std::string>{"GDH", "GIP", "GPN", "GGI", "GNM", "GBR",
                                                        "GPR", "GFC", "GBB"}));
    model.createNewPort = 1;
    model.portConfig.SetDefaults(TRUE);
    const std::string portName = model.portConfig.PortName.Str();
    ASSERT_FALSE(portName.empty());
    model.ApplyLinkModes();
    PrepareLink(&model);

    // The server end listens on the emulator's data port, and the new port is a client that points
    // at ip:dataPort.
    EXPECT_EQ(BuildLinkSummary(model).Str(),
              "DEVICE SERVER\r\n"
              "  Routing mode:\t\tServer\r\n"
              "  Transport protocol:\t\tTCP\r\n"
              "  Local port:\t\t" +
                  dataPort +
                  "\r\n"
                  "  On-the-Fly commands:\tEnabled\r\n"
                  "  Notification bitmask:\tDSR, CTS\r\n"
                  "  Notification port:\t\tLast port\r\n"
                  "  Flow control:\t\tNone\r\n"
                  "  Baud rate:\t\t57600\r\n"
                  "  Partiy:\t\t\tNone\r\n"
                  "  Data bits:\t\t8 bits\r\n"
                  "  *All other Settings as per their default values\r\n"
                  "\r\n"
                  "VIRTUAL SERIAL PORT (" +
                  portName +
                  ")\r\n"
                  "  Routing mode:\t\tClient\r\n"
                  "  Destination:\t\t" +
                  ip + ":" + dataPort +
                  "\r\n"
                  "  Connect mode:\t\tOn-data\r\n"
                  "  Transport protocol:\t\tTCP\r\n"
                  "  On-the-Fly mode:\t\tOut-of-Band\r\n"
                  "  *All other Settings as per their default values\r\n");

    // Drops the reads above, so WriteSession sees only the programming.
    server->ClearLog();
    ASSERT_TRUE(wizard.ApplyLink());
    // ApplyLink finishes with a reboot, and the log is read only after it.
    ASSERT_TRUE(Rebooted(*server, 1));
    // A server needs no gateway, netmask or destination.
    EXPECT_EQ(WriteSession(*server),
              (std::vector<std::string>{"I", "SDH0", "SIP" + ip, "SPN" + dataPort, "STP1", "SRM0",
                                        "SCM1", "SRC1", "SIB0", "SBR6", "SPR0", "SFC0", "SBB1",
                                        "SNB20", "SND0", "E"}));
    // Setting reads the emulator's stored value, which shows that the STP1 written above was kept.
    EXPECT_EQ(server->Setting("TP"), "1");

    // The port's device key holds the link's values.
    CVspPortList list;
    PortNode* node = list.FindNode(portName.c_str());
    ASSERT_NE(node, nullptr);
    CPortConfig stored;
    // Loads the port's stored configuration from its device key, through the device set of a new
    // port list.
    ASSERT_TRUE(ExchangeDeviceRegistry(&stored, kExchangeLoad, list.GetDeviceSet(), &node->Device));
    EXPECT_EQ(stored.RoutingMode, kRoutingClient);
    EXPECT_EQ(stored.ConnectMode, 1);
    // The port is a client, so it has no local data port.
    EXPECT_EQ(stored.LocalDataPort, 0);
    EXPECT_EQ(stored.TransportProtocol, kTransportTcp);
    // HostOrder turns the dotted address into the form Destination.Ip holds.
    EXPECT_EQ(stored.Destination.Ip, HostOrder(ip));
    EXPECT_EQ(stored.Destination.Port, std::stoi(dataPort));
    EXPECT_EQ(stored.Destination.MacIpMapping, 0);

    // An application's bytes go to the device server and come back.
    HANDLE port = CreateFileA(("\\\\.\\" + portName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = 100000; // machine time, ten times fast
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(port, "wizard", 6, &done, nullptr));
    char echoed[6] = {};
    // The read asks for the 6 bytes written and gets all of them back; done holds the count.
    ASSERT_TRUE(ReadFile(port, echoed, sizeof echoed, &done, nullptr));
    EXPECT_EQ(std::string(echoed, done), "wizard");
    CloseHandle(port);
}

TEST_F(ApplyTest, AnExistingPortKeepsItsOtherSettingsAndIsLetGoAfterTheUpdate) {
    CPortConfig existing;
    existing.SetDefaults(TRUE);
    // Values other than the defaults, which the wizard must keep (checked at the end).
    existing.MaxLength = 64;
    existing.AutoDiscard = 0;
    const std::string name = existing.PortName.Str();
    {
        // The list is destroyed before the wizard builds its own list, which must find the port.
        CVspPortList list;
        ASSERT_TRUE(list.AddPort(nullptr, &existing));
    }
    auto server = StartEmulator();
    // Message boxes are answered, so the refusal below appears in Messages() and does not wait for
    // a user.
    AnswerMessages();
    CConWizardDlg wizard(nullptr);
    CConWizConfig& model = wizard.GetModel();
    const PortNode* node = wizard.GetPortList().FindNode(name.c_str());
    ASSERT_NE(node, nullptr);

    // A port an application holds cannot be chosen.
    HANDLE application = CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(application, INVALID_HANDLE_VALUE);
    // While an application holds the port, selecting it fails and shows one message that starts
    // with this text.
    EXPECT_FALSE(wizard.SelectExistingPort(*node));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind("This VSP is currently opened by another application.", 0), 0u)
        << Messages()[0];
    CloseHandle(application);

    // With the application's handle closed, the same port can be selected.
    ASSERT_TRUE(wizard.SelectExistingPort(*node));
    model.action = kActionPortLink;
    model.whoSendsFirst = kSide1First;
    ChooseEnd(model, 0, *server);
    model.ApplyLinkModes();
    PrepareLink(&model);
    ASSERT_TRUE(wizard.ApplyLink());
    // The wizard no longer holds the port's configuration door: an application opens it.
    EXPECT_EQ(model.portHandle, INVALID_HANDLE_VALUE);
    application = CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(application, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(application);
    CVspPortList list;
    CPortConfig stored;
    // A new list reads the state as it stands after ApplyLink.
    ASSERT_TRUE(ExchangeDeviceRegistry(&stored, kExchangeLoad, list.GetDeviceSet(),
                                       &list.FindNode(name.c_str())->Device));
    EXPECT_EQ(stored.RoutingMode, kRoutingClient);
    EXPECT_EQ(stored.Destination.Ip, HostOrder(server->Configuration().ip));
    EXPECT_EQ(stored.MaxLength, 64u);
    EXPECT_EQ(stored.AutoDiscard, 0);
}

TEST_F(ApplyTest, ALinkBetweenTwoServersPointsEachAtTheOther) {
    auto first = StartEmulator();
    auto second = StartEmulator();
    CConWizardDlg wizard(nullptr);
    CConWizConfig& model = wizard.GetModel();
    model.action = kActionServerLink;
    model.transport = kTransportUdp;
    model.whoSendsFirst = kAnySideFirst;
    ChooseEnd(model, 0, *first);
    ChooseEnd(model, 1, *second);
    // DTR/DSR is exchanged and RTS/CTS is not, and both ends get NB 4.
    model.exchangeDtrDsr = 1;
    model.exchangeRtsCts = 0;
    for (int index : {0, 1})
        model.End(index).settings.SetInt("NB", 4);
    model.ApplyLinkModes();
    PrepareLink(&model);
    first->ClearLog();
    second->ClearLog();
    ASSERT_TRUE(wizard.ApplyLink());
    ASSERT_TRUE(Rebooted(*first, 1));
    ASSERT_TRUE(Rebooted(*second, 1));
    const std::string ip1 = first->Configuration().ip;
    const std::string ip2 = second->Configuration().ip;
    const std::string port1 = std::to_string(first->Snapshot().dataPort);
    const std::string port2 = std::to_string(second->Snapshot().dataPort);
    // Each server points SDI and SDP at the other, so the same builder with its arguments swapped
    // gives both sessions.
    auto expected = [](const std::string& ip, const std::string& port, const std::string& peer,
                       const std::string& peerPort) {
        return std::vector<std::string>{
            "I",          "SDH0", "SIP" + ip,   "SGI0.0.0.0",     "SNM255.0.0.0",
            "SPN" + port, "STP0", "SDI" + peer, "SDP" + peerPort, "SRM1",
            "SCM1",       "SRC1", "SIB0",       "SBR3",           "SPR0",
            "SFC0",       "SBB1", "SNB4",       "SND1",           "E"};
    };
    EXPECT_EQ(WriteSession(*first), expected(ip1, port1, ip2, port2));
    EXPECT_EQ(WriteSession(*second), expected(ip2, port2, ip1, port1));
    std::string summary = BuildLinkSummary(model).Str();
    EXPECT_EQ(summary.rfind("DEVICE SERVER #1\r\n  Routing mode:\t\tServer/Client\r\n", 0), 0u)
        << summary;
    EXPECT_NE(summary.find("\r\n\r\nDEVICE SERVER #2\r\n"), std::string::npos);
    EXPECT_NE(summary.find("  Destination:\t\t" + ip1 + ":" + port1 + "\r\n"), std::string::npos);
    // With only DTR/DSR exchanged, the bitmask lists DSR alone.
    EXPECT_NE(summary.find("  Notification bitmask:\tDSR\r\n  Notification port:\t\t65535\r\n"),
              std::string::npos);
}

TEST_F(ApplyTest, AnApplicationLinkMakesTheServerConnectToThisPc) {
    auto server = StartEmulator();
    CConWizardDlg wizard(nullptr);
    CConWizConfig& model = wizard.GetModel();
    model.action = kActionApplication;
    model.transport = kTransportUdp;
    model.pcListeningPort = 4321;
    model.whoSendsFirst = kSide2First;
    model.remoteInband = 1;
    ChooseEnd(model, 0, *server);
    model.ApplyLinkModes();
    PrepareLink(&model);
    ASSERT_TRUE(wizard.ApplyLink());
    ASSERT_TRUE(Rebooted(*server, 1));
    // The device server reaches this PC at the address that leads to it.
    EXPECT_EQ(server->Setting("DI"), "127.0.0.1");
    EXPECT_EQ(server->Setting("DP"), "4321");
    EXPECT_EQ(server->Setting("RM"), "2");
    EXPECT_EQ(server->Setting("RC"), "1");
    EXPECT_EQ(server->Setting("IB"), "1");
    std::string summary = BuildLinkSummary(model).Str();
    EXPECT_NE(summary.find("  Destination:\t\t127.0.0.1:4321\r\n"), std::string::npos) << summary;
    // This link shows no "Local port" line.
    EXPECT_EQ(summary.find("  Local port:"), std::string::npos) << summary;
    EXPECT_NE(summary.find("  In-Band commands:\tEnabled\r\n"), std::string::npos);
    // With in-band commands the notifications need no port of their own.
    EXPECT_EQ(summary.find("  Notification port:"), std::string::npos);
}

TEST_F(ApplyTest, AServerOutOfReachGetsAScriptThatARemoteJobProgramsLater) {
    const char* script = "C:\\far.ds";
    {
        CConWizardDlg wizard(nullptr);
        CConWizConfig& model = wizard.GetModel();
        model.action = kActionApplication;
        model.transport = kTransportTcp;
        model.pcReachable = 1;
        model.End(0).accessibility = 0;
        model.End(0).reachable = 0;
        model.End(0).settings.SetInt("BR", 7);
        model.programNow = 0;
        model.configScript = script;
        model.ApplyLinkModes();
        PrepareLink(&model);
        // ApplyLink succeeds without contacting any device server.
        ASSERT_TRUE(wizard.ApplyLink());
    }
    auto server = StartEmulator();
    CConWizardDlg wizard(nullptr);
    CConWizConfig& model = wizard.GetModel();
    // The state file brought the script's path back.
    EXPECT_EQ(model.configScript, script);
    model.action = kActionRemoteJob;
    ChooseEnd(model, 0, *server);
    // Loads the script's settings, BR 7 among them, into the end before the remote job runs.
    ASSERT_TRUE(model.End(0).settings.ExchangeWizardScript(FALSE, model.configScript));
    PrepareLink(&model);
    server->ClearLog();
    ASSERT_TRUE(wizard.ApplyLink());
    ASSERT_TRUE(Rebooted(*server, 1));
    // The device server cannot be reached: it connects to this PC, at once.
    EXPECT_EQ(server->Setting("RM"), "2");
    EXPECT_EQ(server->Setting("CM"), "0");
    EXPECT_EQ(server->Setting("TP"), "1");
    EXPECT_EQ(server->Setting("DP"), "1001");
    EXPECT_EQ(server->Setting("BR"), "7");
    // From "I" to "E" inclusive, the remote job sends 20 commands.
    EXPECT_EQ(WriteSession(*server).size(), 20u);
}

TEST_F(ApplyTest, ALinkThatStopsHalfWayNamesTheServersAlreadyProgrammed) {
    auto first = StartEmulator();
    auto second = StartEmulator();
    CConWizardDlg wizard(nullptr);
    CConWizConfig& model = wizard.GetModel();
    model.action = kActionServerLink;
    ChooseEnd(model, 0, *first);
    ChooseEnd(model, 1, *second);
    model.ApplyLinkModes();
    PrepareLink(&model);
    dsemu::Knobs knobs = second->GetKnobs();
    // The second server answers the RM command with 'F', so its session fails part of the way
    // through.
    knobs.replyLetterFor["RM"] = 'F';
    second->SetKnobs(knobs);
    // Whenever this dialog appears, it is answered with IDCANCEL.
    m_user.OnDialog("#1078", [](vsp::ui::UserSession& page) { Answer(page, IDCANCEL); });
    AnswerMessages();
    EXPECT_FALSE(wizard.ApplyLink());
    // The first server was programmed and rebooted; the second never rebooted.
    ASSERT_TRUE(Rebooted(*first, 1));
    EXPECT_EQ(second->Snapshot().reboots, 0u);
    ASSERT_EQ(Messages().size(), 1u);
    // The one message names server #1 by its address and does not mention #2.
    EXPECT_NE(Messages()[0].find("Device Server #1 (" + first->Configuration().ip + ")"),
              std::string::npos)
        << Messages()[0];
    EXPECT_EQ(Messages()[0].find("#2"), std::string::npos) << Messages()[0];
}

} // namespace
} // namespace wizard_test
