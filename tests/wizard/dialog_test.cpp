// The wizard as a person goes through it: the steps each job passes, what they refuse, the
// "don't show" screens, and a whole application link programmed from the dialog.

#include "applet/common/wizard.h"
#include "applet/ds/ds_tuning.h"
#include "applet/ports/device_key_exchange.h"
#include "applet/wizard/conwiz_dlg.h"
#include "applet/wizard/conwiz_ids.h"
#include "platform/ui/commctrl.h"
#include "platform/win32/registry.h"
#include "platform/win32/winsock.h"
#include "tests/support/port_machine_fixture.h"
#include "tests/wizard/wizard_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace wizard_test {
namespace {

using exchange_test::HostOrder;

// Fixture on top of WizardTest that drives the modal wizard through a scripted user session and
// reads back which step template is showing after each click.
class DialogTest : public WizardTest {
protected:
    // Runs the wizard; the action drives it (the wizard window's session) and should end it.
    void RunWizard(CConWizardDlg& wizard, std::function<void(vsp::ui::UserSession&)> action) {
        // The action runs inside the handler registered for the wizard's dialog template, so it
        // executes while DoModal is pumping messages. The action is copied into the handler, so
        // the handler does not depend on the lifetime of RunWizard's parameter.
        m_user.OnDialog("#1024", [&, action](vsp::ui::UserSession& session) {
            action(session);
            // If the action returned without closing the wizard, for example because an ASSERT
            // inside it returned early, the Cancel command ends the modal loop so DoModal returns
            // instead of waiting forever.
            if (IsWindowVisible(session.Window()))
                ::SendMessageA(session.Window(), WM_COMMAND, IDCANCEL, 0);
        });
        // Only a return of -1 is rejected here; whether the run went as planned is decided by the
        // checks inside the action and after RunWizard.
        EXPECT_NE(wizard.DoModal(), -1);
    }
    // Returns 0 when no step is current, so a recorded path shows a 0 instead of dereferencing a
    // null step.
    static UINT Current(CConWizardDlg& wizard) {
        return wizard.GetCurrentStep() != nullptr ? wizard.GetCurrentStep()->GetTemplateId() : 0;
    }
    // Unlike Current, this dereferences the current step without a null check, so a step page must
    // be showing when it is called.
    static vsp::ui::UserSession Step(CConWizardDlg& wizard) {
        return vsp::ui::UserSession(wizard.GetCurrentStep()->m_hWnd);
    }
    // IPM_SETADDRESS takes the whole address as one DWORD with the first octet in the high byte,
    // which is why callers convert the emulator's dotted text with HostOrder first.
    static void SetAddress(vsp::ui::UserSession& step, int id, DWORD address) {
        ::SendMessageA(step.Item(id), IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
    }
};

// Each template id is recorded right after the click that should show it, and the programmed
// emulator settings are then compared with what was entered.
TEST_F(DialogTest, AnApplicationLinkFromWelcomeToTheFinalScreen) {
    auto server = StartEmulator();
    const std::string ip = server->Configuration().ip;
    // Message boxes are answered and collected in Messages(), which must stay empty on this path.
    AnswerMessages();
    CConWizardDlg wizard(nullptr);
    std::vector<UINT> path;
    std::string summary;
    RunWizard(wizard, [&](vsp::ui::UserSession& user) {
        // Recorded before any click, so the first entry is the welcome step.
        path.push_back(Current(wizard));
        user.Click(IDC_WIZARD_NEXT);
        path.push_back(Current(wizard));
        Step(wizard).Check(IDC_CW_KIND_APPLICATION, true);
        user.Click(IDC_WIZARD_NEXT);
        path.push_back(Current(wizard));
        vsp::ui::UserSession specify = Step(wizard);
        specify.Check(IDC_CW_ACCESSIBLE, true);
        // The specify step gets the emulator's own address, so the wizard can read this device
        // server and later program it.
        SetAddress(specify, IDC_CW_IP, HostOrder(ip));
        specify.Select(IDC_CW_ACCESS_METHOD, "Out-of-Band (UDP)");
        specify.Fill(IDC_CW_ACCESS_PORT, "65535");
        user.Click(IDC_WIZARD_NEXT);
        path.push_back(Current(wizard));
        Step(wizard).Check(IDC_CW_SIDE2, true);
        user.Click(IDC_WIZARD_NEXT); // the end is local: no gateway needed
        // For a local end the step after Who is the no-gateway screen, as the expected path shows;
        // the next click simply passes it.
        path.push_back(Current(wizard));
        user.Click(IDC_WIZARD_NEXT);
        path.push_back(Current(wizard));
        vsp::ui::UserSession protocol = Step(wizard);
        // Port 4444 later appears as the device server's DP setting and in the summary's
        // destination line.
        protocol.Fill(IDC_CW_LISTEN1, "4444");
        user.Click(IDC_WIZARD_NEXT);
        path.push_back(Current(wizard));
        user.Click(IDC_WIZARD_NEXT);
        path.push_back(Current(wizard));
        // The summary is read on the review step because the click on Finish replaces that step
        // with the final one.
        summary = Step(wizard).Text(IDC_CW_SUMMARY);
        // On the review step Next is labelled Finish, because the following click programs the
        // device server.
        EXPECT_EQ(user.Text(IDC_WIZARD_NEXT), "Finish");
        user.Click(IDC_WIZARD_NEXT);
        path.push_back(Current(wizard));
        EXPECT_EQ(Step(wizard).Text(IDC_CW_LINK1), "Open ~DS (" + ip + ") Settings~");
        // After programming, Cancel is disabled and Back is labelled Restart.
        EXPECT_FALSE(user.IsEnabled(IDCANCEL));
        EXPECT_EQ(user.Text(IDC_WIZARD_BACK), "Restart");
        // Next on the final step closes the wizard itself, so RunWizard's fallback Cancel is not
        // needed here.
        user.Click(IDC_WIZARD_NEXT);
    });
    // Nine screens in order; the gateway screen is absent because the end was marked local.
    EXPECT_EQ(path, (std::vector<UINT>{IDD_CW_WELCOME, IDD_CW_KIND, IDD_CW_SPECIFY,
                                       IDD_CW_WHO_APPLICATION, IDD_CW_NO_GATEWAY,
                                       IDD_CW_PROTOCOL_APPLICATION, IDD_CW_SERIAL, IDD_CW_REVIEW,
                                       IDD_CW_FINAL}));
    // The text after << is only evaluated when the expectation fails, so Messages()[0] is only
    // read when the vector is not empty.
    EXPECT_TRUE(Messages().empty()) << Messages()[0];
    // One reboot of the emulator marks that the wizard has finished writing its settings; the wait
    // polls for at most 10 seconds.
    ASSERT_TRUE(server->WaitUntil([&] { return server->Snapshot().reboots == 1; }, 10s));
    // Side 2 sends first: the device server connects to the application's port.
    EXPECT_EQ(server->Setting("RM"), "2");
    // DI is this PC's address as the emulator sees it: the loopback address.
    EXPECT_EQ(server->Setting("DI"), "127.0.0.1");
    EXPECT_EQ(server->Setting("DP"), "4444");
    // The summary separates label and value with tabs and ends lines with CR LF, so the exact text
    // is searched for.
    EXPECT_NE(summary.find("  Destination:\t\t127.0.0.1:4444\r\n"), std::string::npos) << summary;
}

TEST_F(DialogTest, APortLinkRefusesListeningPortsInUseAndMakesAServerPort) {
    // A port whose local data port is 5000 is registered before the wizard starts, so 5000 already
    // counts as in use.
    CPortConfig other;
    other.SetDefaults(TRUE);
    other.LocalDataPort = 5000;
    {
        // The list is scoped so that it is destroyed before the wizard builds its own list of
        // ports.
        CVspPortList list;
        ASSERT_TRUE(list.AddPort(nullptr, &other));
    }
    auto server = StartEmulator();
    const std::string ip = server->Configuration().ip;
    AnswerMessages();
    CConWizardDlg wizard(nullptr);
    std::vector<std::string> refusals;
    RunWizard(wizard, [&](vsp::ui::UserSession& user) {
        user.Click(IDC_WIZARD_NEXT);
        Step(wizard).Check(IDC_CW_KIND_PORT, true);
        user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_PORT);
        vsp::ui::UserSession port = Step(wizard);
        port.Check(IDC_CW_NEW_PORT, true);
        // Select returns false when COM9 is not among the names the combo box offers, which stops
        // the test here.
        ASSERT_TRUE(port.Select(IDC_CW_PORT_NAME, "COM9"));
        user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_SPECIFY_PORT_LINK);
        vsp::ui::UserSession specify = Step(wizard);
        specify.Check(IDC_CW_ACCESSIBLE, true);
        SetAddress(specify, IDC_CW_IP, HostOrder(ip));
        user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_WHO_PORT);
        Step(wizard).Check(IDC_CW_SIDE2, true);
        user.Click(IDC_WIZARD_NEXT);
        // The second click passes the screen between Who and the protocol step without checking
        // which one it is.
        user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_PROTOCOL_PORT);
        vsp::ui::UserSession protocol = Step(wizard);
        // The device server connects to the port: the port listens, at 9 + 998 by default.
        EXPECT_EQ(protocol.Text(IDC_CW_LISTEN1), "1007");
        // Both values must be refused: 5000 belongs to the port registered above, and 0 is not a
        // port number. Each refusal keeps the protocol step and shows a message; the latest
        // message is recorded, or "" if there was none.
        for (const char* taken : {"5000", "0"}) {
            protocol.Fill(IDC_CW_LISTEN1, taken);
            user.Click(IDC_WIZARD_NEXT);
            EXPECT_EQ(Current(wizard), IDD_CW_PROTOCOL_PORT) << taken;
            refusals.push_back(Messages().empty() ? "" : Messages().back());
        }
        // 4000 is free and non-zero, so this click moves on.
        protocol.Fill(IDC_CW_LISTEN1, "4000");
        user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_ONFLY);
        // Side 2 sends first: no on-the-fly commands by default.
        EXPECT_EQ(::SendMessageA(Step(wizard).Item(IDC_CW_ONFLY_OFF), BM_GETCHECK, 0, 0),
                  BST_CHECKED);
        // Two clicks pass the on-the-fly step and the step after it, reaching the review.
        user.Click(IDC_WIZARD_NEXT);
        user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_REVIEW);
        user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_FINAL);
        EXPECT_EQ(Step(wizard).Text(IDC_CW_LINK1), "Open ~COM9 Settings~");
        user.Click(IDC_WIZARD_NEXT);
    });
    ASSERT_EQ(refusals.size(), 2u);
    // rfind(text, 0) can only match at position 0, so comparing its result with 0 is a starts-with
    // test.
    EXPECT_EQ(refusals[0].rfind("This port is in use.", 0), 0u) << refusals[0];
    EXPECT_EQ(refusals[1].rfind("You must specify non-zero port number", 0), 0u) << refusals[1];
    ASSERT_TRUE(server->WaitUntil([&] { return server->Snapshot().reboots == 1; }, 10s));
    EXPECT_EQ(server->Setting("RM"), "2");
    EXPECT_EQ(server->Setting("DP"), "4000");
    EXPECT_EQ(server->Setting("RC"), "0");
    // A fresh list reads the ports back from the system after the wizard has closed; FindNode
    // returns null when COM9 was not created.
    CVspPortList list;
    PortNode* node = list.FindNode("COM9");
    ASSERT_NE(node, nullptr);
    CPortConfig stored;
    // The configuration is loaded from the device's stored values, so the checks see what was
    // saved and not what the wizard held in memory.
    ASSERT_TRUE(ExchangeDeviceRegistry(&stored, kExchangeLoad, list.GetDeviceSet(), &node->Device));
    // The port side mirrors the device server side: the port is a TCP server on 4000 with
    // on-the-fly commands off, matching DP 4000 and RC 0 written to the emulator.
    EXPECT_EQ(stored.RoutingMode, kRoutingServer);
    EXPECT_EQ(stored.LocalDataPort, 4000);
    EXPECT_EQ(stored.TransportProtocol, kTransportTcp);
    EXPECT_EQ(stored.OnFly, 0);
}

// Every value under a key and its subkeys, by path, with its type and data.
std::map<std::string, std::pair<DWORD, std::vector<BYTE>>> KeyValues(const std::string& path,
                                                                     int depth = 0) {
    // Collects values and subkeys down to depth 3, so a key with four levels below the start is
    // only partly read. A path that cannot be opened gives an empty map.
    std::map<std::string, std::pair<DWORD, std::vector<BYTE>>> values;
    HKEY key = nullptr;
    if (depth > 3 ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    // Enumeration stops at 256 values or at the first failing call; a name longer than 256
    // characters or data longer than 1024 bytes makes RegEnumValueA fail, which also ends the
    // loop.
    for (DWORD index = 0; index < 256; ++index) {
        char name[256] = {};
        BYTE data[1024] = {};
        // Both sizes are reset on each pass because RegEnumValueA overwrites them with the lengths
        // it returned.
        DWORD nameSize = sizeof name;
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS)
            break;
        // The map key is the full path of the value, and dataSize now holds the returned length,
        // so only the bytes actually written are kept.
        values[path + "\\" + name] = {type, std::vector<BYTE>(data, data + dataSize)};
    }
    // Subkeys are enumerated after values, at most 64 of them, each walked with depth raised by
    // one.
    for (DWORD index = 0; index < 64; ++index) {
        char name[256] = {};
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // merge moves over every entry whose key is not already present; paths include the subkey
        // name, so they do not collide.
        values.merge(KeyValues(path + "\\" + name, depth + 1));
    }
    RegCloseKey(key);
    return values;
}

TEST_F(DialogTest, APortChosenAndLeftForANewOneIsUntouchedAndTheNewPortStartsFromDefaults) {
    // The existing COM1 gets substitution, a switch table with two entries, and start and end
    // characters, none of which a port built from defaults has, so a new port copied from it would
    // show them.
    CPortConfig existing;
    existing.SetDefaults(TRUE);
    ASSERT_EQ(existing.PortName, "COM1");
    existing.Subst = 1;
    existing.Table.SwitchPrefix = CByteBuffer("\x1B#", 2);
    DestinationEntry entry = NewDestinationEntry();
    entry.SwitchID = CByteBuffer("A", 1);
    existing.Table.Entries = {entry, entry};
    existing.StartChars = {0x02};
    existing.EndChars = {{0x03, 1}};
    {
        CVspPortList list;
        ASSERT_TRUE(list.AddPort(nullptr, &existing));
    }
    // The registry key of the first port node is snapshotted with every value and subkey before
    // the wizard runs.
    const std::string existingKey =
        vsp::test::PortMachineTest::DeviceKey(vsp::test::PortMachineTest::PortNodes().at(0));
    auto before = KeyValues(existingKey);
    before.erase(existingKey + "\\LastError"); // the running port's own status
    // COM1 must be listed among the system's serial ports before the run, so the same check
    // afterwards means something.
    ASSERT_TRUE(vsp::test::PortMachineTest::SerialCommHas("COM1"));

    auto server = StartEmulator();
    AnswerMessages();
    CConWizardDlg wizard(nullptr);
    RunWizard(wizard, [&](vsp::ui::UserSession& user) {
        user.Click(IDC_WIZARD_NEXT);
        Step(wizard).Check(IDC_CW_KIND_PORT, true);
        user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_PORT);
        Step(wizard).Check(IDC_CW_EXISTING_PORT, true);
        // Choosing the existing port's row and then going Back is the path along which the chosen
        // port's settings could be carried over to the new one.
        Step(wizard).ClickRow(IDC_CW_PORTS, 0);
        user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_SPECIFY_PORT_LINK);
        user.Click(IDC_WIZARD_BACK);
        ASSERT_EQ(Current(wizard), IDD_CW_PORT);
        vsp::ui::UserSession port = Step(wizard);
        port.Check(IDC_CW_NEW_PORT, true);
        ASSERT_TRUE(port.Select(IDC_CW_PORT_NAME, "COM5"));
        user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_SPECIFY_PORT_LINK);
        vsp::ui::UserSession specify = Step(wizard);
        specify.Check(IDC_CW_ACCESSIBLE, true);
        SetAddress(specify, IDC_CW_IP, HostOrder(server->Configuration().ip));
        // At most eight clicks, stopping at the final step; the bound keeps a refused step from
        // looping forever.
        for (int step = 0; step < 8 && Current(wizard) != IDD_CW_FINAL; ++step)
            user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_FINAL);
        user.Click(IDC_WIZARD_NEXT);
    });
    auto after = KeyValues(existingKey);
    after.erase(existingKey + "\\LastError");
    // Map equality compares every path, type and data byte, so any change under the existing
    // port's key fails here.
    EXPECT_EQ(after, before);
    EXPECT_TRUE(vsp::test::PortMachineTest::SerialCommHas("COM1"));
    // The existing port had Subst set, so the machine's list of substituted ports must still name
    // COM1.
    EXPECT_NE(vsp::test::PortMachineTest::Sz("Software\\OMBREL\\VAR Ezivoro", "SubstPorts")
                  .value_or("")
                  .find("COM1"),
              std::string::npos);

    CVspPortList list;
    PortNode* node = list.FindNode("COM5");
    ASSERT_NE(node, nullptr);
    CPortConfig created;
    ASSERT_TRUE(
        ExchangeDeviceRegistry(&created, kExchangeLoad, list.GetDeviceSet(), &node->Device));
    // Every field the existing port had changed is at its default in the new port.
    EXPECT_EQ(created.Subst, 0);
    EXPECT_TRUE(created.Table.SwitchPrefix.IsEmpty());
    EXPECT_TRUE(created.Table.Entries.empty());
    EXPECT_TRUE(created.StartChars.empty());
    EXPECT_TRUE(created.EndChars.empty());
    EXPECT_TRUE(vsp::test::PortMachineTest::SerialCommHas("COM5"));
}

// No emulator is started: a server out of reach is only given a script, never contacted.
TEST_F(DialogTest, AServerOutOfReachGetsAScriptThatTheFinalScreenOpensInTheEditor) {
    AnswerMessages();
    CConWizardDlg wizard(nullptr);
    std::vector<UINT> path;
    RunWizard(wizard, [&](vsp::ui::UserSession& user) {
        user.Click(IDC_WIZARD_NEXT);
        Step(wizard).Check(IDC_CW_KIND_APPLICATION, true);
        user.Click(IDC_WIZARD_NEXT);
        Step(wizard).Check(IDC_CW_NOT_ACCESSIBLE, true);
        // Each of the five clicks records the step it leads to; the list is checked against the
        // expected path below.
        for (int step = 0; step < 5; ++step) {
            user.Click(IDC_WIZARD_NEXT);
            path.push_back(Current(wizard));
        }
        ASSERT_EQ(Current(wizard), IDD_CW_INACCESSIBLE);
        // In this fixture drive C: lands under StateFolder() / "C", as the existence check below
        // shows.
        Step(wizard).Fill(IDC_CW_SCRIPT_PATH, "C:\\far away.ds");
        // The first click goes to the review and the second is Finish, which writes the script.
        user.Click(IDC_WIZARD_NEXT);
        user.Click(IDC_WIZARD_NEXT);
        ASSERT_EQ(Current(wizard), IDD_CW_FINAL);
        vsp::ui::UserSession final = Step(wizard);
        EXPECT_EQ(final.Text(IDC_CW_LINK1), "Open ~DS Configuration Script~");
        // Only one link is offered on this final screen.
        EXPECT_FALSE(final.IsVisible(IDC_CW_LINK2));
        ::SendMessageA(final.Window(), WM_COMMAND, MAKEWPARAM(IDC_CW_LINK1, 0), 0);
        user.Click(IDC_WIZARD_NEXT);
    });
    // Who sends first, the gateway (the server must reach this PC), the ports, the serial
    // settings, then how the server out of reach is programmed.
    EXPECT_EQ(path,
              (std::vector<UINT>{IDD_CW_WHO_APPLICATION, IDD_CW_GATEWAY,
                                 IDD_CW_PROTOCOL_APPLICATION, IDD_CW_SERIAL, IDD_CW_INACCESSIBLE}));
    EXPECT_TRUE(std::filesystem::exists(StateFolder() / "C" / "far away.ds"));
    // The editor gets the path as its one argument, quoted, never as part of a command line.
    std::vector<std::string> shell = m_user.Texts(vsp::ui::ShownText::Kind::Shell);
    ASSERT_FALSE(shell.empty());
    EXPECT_EQ(shell.back(), "notepad.exe \"C:\\far away.ds\"");
}

TEST_F(DialogTest, AScriptFileIsWrittenOnlyAtFinishAndAnExistingOneOnlyWhenThePersonAgrees) {
    const std::filesystem::path precious = StateFolder() / "C" / "precious.ds";
    const std::string content = "[main]\nGI=1.2\n\n";
    // The size check guards the later comparison: the file must come back with exactly these 15
    // bytes.
    ASSERT_EQ(content.size(), 15u);
    std::ofstream(precious) << content;
    // The first question is answered No, every other message with its default button.
    m_user.OnDialog("#1112", [](vsp::ui::UserSession& box) { box.Click(IDNO); });
    AnswerMessages();
    // One run of the wizard with a script path and the steps seen after each Next on the script's
    // step.
    struct Visit {
        std::string path;
        std::vector<UINT> steps; // the step after each Next on the script's step
    };
    // Visit is taken by value because the elements of an initializer list are const and steps is
    // appended to.
    for (Visit visit : {Visit{"C:\\precious.ds", {}}, Visit{"C:\\new.ds", {}}}) {
        CConWizardDlg wizard(nullptr);
        RunWizard(wizard, [&](vsp::ui::UserSession& user) {
            user.Click(IDC_WIZARD_NEXT);
            Step(wizard).Check(IDC_CW_KIND_APPLICATION, true);
            user.Click(IDC_WIZARD_NEXT);
            Step(wizard).Check(IDC_CW_NOT_ACCESSIBLE, true);
            for (int step = 0; step < 5; ++step)
                user.Click(IDC_WIZARD_NEXT);
            ASSERT_EQ(Current(wizard), IDD_CW_INACCESSIBLE);
            // The later option is chosen so the wizard only records the path.
            Step(wizard).Check(IDC_CW_SCRIPT_LATER, true);
            Step(wizard).Fill(IDC_CW_SCRIPT_PATH, visit.path);
            // At most two clicks while still on the script's step: for precious.ds the first click
            // asks to replace, gets No and stays; the second gets Yes and moves to the review. For
            // new.ds there is no question, so one click reaches the review.
            for (int next = 0; next < 2 && Current(wizard) == IDD_CW_INACCESSIBLE; ++next) {
                user.Click(IDC_WIZARD_NEXT);
                visit.steps.push_back(Current(wizard));
            }
            // Cancelled at the review: nothing is programmed, no script written.
        });
        // precious.ds needs two clicks because of the refused first question, new.ds only one.
        if (visit.path == "C:\\precious.ds")
            EXPECT_EQ(visit.steps, (std::vector<UINT>{IDD_CW_INACCESSIBLE, IDD_CW_REVIEW}));
        else
            EXPECT_EQ(visit.steps, (std::vector<UINT>{IDD_CW_REVIEW}));
    }
    // The file is unchanged even though replacing was agreed to, because the wizard was cancelled
    // at the review before Finish.
    std::ifstream in(precious);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    EXPECT_FALSE(std::filesystem::exists(StateFolder() / "C" / "new.ds"));
    // Only the second question is in Messages(); the first was answered by the handler above.
    ASSERT_EQ(Messages().size(), 1u); // the second question, answered Yes
    EXPECT_EQ(Messages()[0],
              "The configuration script file C:\\precious.ds already exists. Do you want to "
              "replace it?");
}

TEST_F(DialogTest, WithoutThePortManagerTheFirstChoiceIsDisabled) {
    // SetComponents(3) is the setup the test name calls without the port manager.
    SetComponents(3);
    CConWizardDlg wizard(nullptr);
    RunWizard(wizard, [&](vsp::ui::UserSession& user) {
        user.Click(IDC_WIZARD_NEXT);
        vsp::ui::UserSession kind = Step(wizard);
        EXPECT_FALSE(kind.IsEnabled(IDC_CW_KIND_PORT));
        // The model's action has already moved to the application link, so the disabled choice is
        // never the selected one.
        EXPECT_EQ(wizard.GetModel().action, kActionApplication);
    });
}

TEST_F(DialogTest, TheSameAddressTwiceIsRefused) {
    auto server = StartEmulator();
    AnswerMessages();
    CConWizardDlg wizard(nullptr);
    RunWizard(wizard, [&](vsp::ui::UserSession& user) {
        user.Click(IDC_WIZARD_NEXT);
        Step(wizard).Check(IDC_CW_KIND_SERVERS, true);
        user.Click(IDC_WIZARD_NEXT);
        vsp::ui::UserSession first = Step(wizard);
        SetAddress(first, IDC_CW_IP, HostOrder(server->Configuration().ip));
        user.Click(IDC_WIZARD_NEXT);
        // specify2 is the second end's step; the first end's address was accepted.
        ASSERT_EQ(wizard.GetCurrentStep(), &wizard.GetSteps().specify2);
        vsp::ui::UserSession second = Step(wizard);
        second.Check(IDC_CW_ACCESSIBLE, true);
        SetAddress(second, IDC_CW_IP, HostOrder(server->Configuration().ip));
        user.Click(IDC_WIZARD_NEXT);
        // The same address on the second end keeps the wizard on this step.
        EXPECT_EQ(wizard.GetCurrentStep(), &wizard.GetSteps().specify2);
    });
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind("You cannot select the same IP-address twice", 0), 0u);
}

// The broadcast port is a fixed port as in a fresh installation (one the system has just
// given out, so that tests side by side do not share it). The wizard's own exchange with the
// first device server stays open while the second is specified: neither local check finds the
// port busy unless another program holds it.
TEST_F(DialogTest, TheBroadcastPortIsReportedBusyOnlyWhenAnotherProgramHoldsIt) {
    // The warning is matched by its start, so any text after it does not matter.
    const std::string busy = "Unable to send an auto-discovery broadcast because a local port "
                             "from which this broadcast packet is supposed to be sent is "
                             "currently in use by another program.";
    struct Case {
        bool otherProgram;
        size_t warnings; // one per specify step when the port is taken
    };
    // Free port: no warning. Port held by another program: one warning for each of the two specify
    // steps.
    for (const Case& c : {Case{false, 0}, Case{true, 2}}) {
        SCOPED_TRACE(c.otherProgram ? "held by another program" : "free");
        auto first = StartEmulator();
        auto second = StartEmulator();
        // Binding to port 0 lets the system pick a free UDP port, and getsockname reports which
        // one; that port becomes the wizard's broadcast port.
        SOCKET holder = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        int length = sizeof any;
        ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&any), &length), 0);
        ScoutelSettings().Values().broadcastPort = ntohs(any.sin_port);
        // In the free case the socket is closed before the wizard starts; in the held case it
        // stays bound through the whole run.
        if (!c.otherProgram)
            closesocket(holder);
        AnswerMessages();
        // Only messages shown in this round are counted, since Messages() keeps those of earlier
        // rounds.
        const size_t shownBefore = Messages().size();
        CConWizardDlg wizard(nullptr);
        RunWizard(wizard, [&](vsp::ui::UserSession& user) {
            user.Click(IDC_WIZARD_NEXT);
            Step(wizard).Check(IDC_CW_KIND_SERVERS, true);
            user.Click(IDC_WIZARD_NEXT);
            vsp::ui::UserSession end1 = Step(wizard);
            SetAddress(end1, IDC_CW_IP, HostOrder(first->Configuration().ip));
            user.Click(IDC_WIZARD_NEXT);
            ASSERT_EQ(wizard.GetCurrentStep(), &wizard.GetSteps().specify2);
            vsp::ui::UserSession end2 = Step(wizard);
            end2.Check(IDC_CW_ACCESSIBLE, true);
            SetAddress(end2, IDC_CW_IP, HostOrder(second->Configuration().ip));
            user.Click(IDC_WIZARD_NEXT);
            // The warning does not refuse the step: the wizard moves past specify2 in both cases.
            EXPECT_NE(wizard.GetCurrentStep(), &wizard.GetSteps().specify2);
        });
        if (c.otherProgram)
            closesocket(holder);
        size_t warnings = 0;
        // Counts the messages of this round that start with the busy text.
        for (size_t index = shownBefore; index < Messages().size(); ++index)
            warnings += Messages()[index].rfind(busy, 0) == 0 ? 1 : 0;
        EXPECT_EQ(warnings, c.warnings);
        // Both device servers were read, and each answered the local check's broadcast.
        for (const auto* server : {first.get(), second.get()}) {
            std::vector<std::string> commands = Commands(*server);
            // Each emulator must have received "X" at least twice; the command count is printed on
            // failure.
            EXPECT_GE(std::count(commands.begin(), commands.end(), "X"), 2) << commands.size();
        }
    }
}

TEST_F(DialogTest, ADontShowScreenWithItsBoxCheckedIsPassedAndNeverInTheHistory) {
    auto server = StartEmulator();
    const std::string ip = server->Configuration().ip;
    AnswerMessages();
    {
        CConWizardDlg wizard(nullptr);
        wizard.GetFlags().gatewayEmpty[0] = 1;
    }
    CConWizardDlg wizard(nullptr);
    EXPECT_EQ(wizard.GetFlags().gatewayEmpty[0], 1);
    RunWizard(wizard, [&](vsp::ui::UserSession& user) {
        user.Click(IDC_WIZARD_NEXT);
        Step(wizard).Check(IDC_CW_KIND_APPLICATION, true);
        user.Click(IDC_WIZARD_NEXT);
        vsp::ui::UserSession specify = Step(wizard);
        specify.Check(IDC_CW_ACCESSIBLE, true);
        SetAddress(specify, IDC_CW_IP, HostOrder(ip));
        // With gatewayEmpty[0] set, the gateway screen is passed, so two clicks lead from specify
        // through Who straight to the protocol step.
        user.Click(IDC_WIZARD_NEXT);
        user.Click(IDC_WIZARD_NEXT);
        EXPECT_EQ(Current(wizard), IDD_CW_PROTOCOL_APPLICATION);
        // Back returns to Who and not to the gateway screen, because a passed screen is never put
        // in the history.
        user.Click(IDC_WIZARD_BACK);
        EXPECT_EQ(Current(wizard), IDD_CW_WHO_APPLICATION);
    });
}

} // namespace
} // namespace wizard_test
