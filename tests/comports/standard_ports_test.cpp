// The standard COM ports on both kinds of computer, driven as a person drives them: an
// application on COM1's pseudo-terminal talks to a program at its other end; a dsemu whose
// serial side is COM2's device is the device server on the cable; a virtual port named COM1
// takes the standard COM1 over (its data reach the device server over the network), the control
// panel offers the standard ports as names to take over and asks first, and after the virtual
// port is gone COM1 reaches the standard port again.

#include "tests/dsemu/peer.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace comports_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vsp::test::Launch;
using vsp::test::ProgramResult;
using vsp::test::VspboxProcess;
using namespace std::chrono_literals;

// One computer of the kind the parameter names ("2000", "98"), in a state folder of the test's.
class StandardPorts : public ::testing::TestWithParam<std::string> {
protected:
    std::vector<std::string> Words(std::vector<std::string> words) const {
        words.insert(words.begin(), {"--state", State().string(), "--os", GetParam()});
        return words;
    }
    ProgramResult Run(const std::vector<std::string>& words) const {
        return vsp::test::RunVspboxWithWords(Words(words), 90s);
    }
    std::filesystem::path State() const { return m_folder.Path() / "state"; }
    std::filesystem::path Link(const std::string& name) const { return State() / "serial" / name; }
    // `vspbox term` running; what it printed is read at its end (a pipe holds it till then).
    std::unique_ptr<VspboxProcess> StartTerm(const std::vector<std::string>& arguments) {
        std::vector<std::string> words = {"term"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return std::make_unique<VspboxProcess>(Words(words));
    }
    // The other end of a port's pseudo-terminal, once the running command's boot linked it.
    std::unique_ptr<dsemu::test::SerialPeer> OtherEnd(const std::string& name) {
        const std::filesystem::path link = Link(name);
        for (auto until = std::chrono::steady_clock::now() + 60s;
             !std::filesystem::exists(link) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        if (!std::filesystem::exists(link))
            return nullptr;
        return std::make_unique<dsemu::test::SerialPeer>(link.string());
    }
    // What an application writes to COM1 reaches the standard port's other end.
    void ExpectCom1IsTheStandardPort() {
        std::unique_ptr<VspboxProcess> term =
            StartTerm({"COM1", "--send", "again", "--read", "1", "--timeout", "100"});
        std::unique_ptr<dsemu::test::SerialPeer> standard = OtherEnd("COM1");
        ASSERT_NE(standard, nullptr);
        EXPECT_EQ(dsemu::test::ToText(standard->ReadAtLeast(5, 20s)), "again");
        term->Finish(60s);
    }
    vsp::test::TempFolder m_folder;
};

TEST_P(StandardPorts, AnApplicationOnAPseudoTerminalPortTalksToTheProgramAtItsOtherEnd) {
    ASSERT_EQ(Run({"serial", "add", "COM1"}).exitCode, 0);
    std::unique_ptr<VspboxProcess> term =
        StartTerm({"COM1", "--send", "hello", "--read", "5", "--timeout", "20000"});
    std::unique_ptr<dsemu::test::SerialPeer> other = OtherEnd("COM1");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(dsemu::test::ToText(other->ReadAtLeast(5, 20s)), "hello");
    other->Write(dsemu::test::ToBytes("world"));
    ProgramResult ended = term->Finish(60s);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_THAT(ended.output, HasSubstr("read 5 bytes: world"));
}

// On a terminal a command says which pseudo-terminal the port has in this boot, and where its
// link is.
TEST_P(StandardPorts, OnATerminalACommandSaysWhichPseudoTerminalThePortHas) {
    ASSERT_EQ(Run({"serial", "add", "COM1"}).exitCode, 0);
    VspboxProcess term(Words({"term", "COM1", "--send", "x"}), VspboxProcess::Output::Terminal);
    ProgramResult ended = term.Finish(60s);
    EXPECT_EQ(ended.exitCode, 0) << ended.output;
    EXPECT_THAT(ended.output, ::testing::ContainsRegex("vspbox: COM1 is the pseudo-terminal "
                                                       "/dev/pts/[0-9]+ \\("));
    EXPECT_THAT(ended.output, HasSubstr(Link("COM1").string() + ") while this command runs"));
}

TEST_P(StandardPorts, ADsemuWhoseSerialSideIsTheDeviceIsTheDeviceServerOnTheCable) {
    dsemu::test::UdpPeer peer;
    const std::string cable = (m_folder.Path() / "cable").string();
    const std::string ip = dsemu::test::NextTestIp();
    VspboxProcess server(Launch{.program = "dsemu"},
                         {"--ip", ip, "--serial", cable, "--routing", "client", "--destination",
                          "127.0.0.1:" + std::to_string(peer.Local().port), "--data-port", "0"});
    std::string ready = server.ReadLine(10s);
    ASSERT_THAT(ready, HasSubstr("serial " + cable)) << ready;
    ASSERT_EQ(Run({"serial", "add", "COM2=" + cable}).exitCode, 0);

    std::unique_ptr<VspboxProcess> term =
        StartTerm({"COM2", "--send", "hello", "--read", "5", "--timeout", "20000"});
    std::optional<dsemu::Datagram> sent = peer.Receive(20s);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(dsemu::test::ToText(sent->bytes), "hello");
    peer.Send(sent->sender, "back!");
    ProgramResult ended = term->Finish(60s);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_THAT(ended.output, HasSubstr("read 5 bytes: back!"));
}

TEST_P(StandardPorts, AVirtualPortTakesTheStandardPortOverUntilItIsRemoved) {
    ASSERT_EQ(Run({"serial", "add", "COM1"}).exitCode, 0);
    const std::string ip = dsemu::test::NextTestIp();
    ProgramResult added = Run({"port", "add", "COM1", "Address=" + ip});
    ASSERT_EQ(added.exitCode, 0) << added.errors;
    EXPECT_THAT(Run({"port", "list"}).output, HasSubstr("running (0x00000000)"));

    ProgramResult session =
        Run({"term", "COM1", "--dsemu", ip + ",echo", "--send", "hello", "--read", "5"});
    EXPECT_EQ(session.exitCode, 0) << session.errors;
    EXPECT_THAT(session.output, HasSubstr("read 5 bytes: hello"));
    EXPECT_THAT(Run({"reg", "export", "HKEY_LOCAL_MACHINE/SOFTWARE/OMBREL/VAR Ezivoro"}).output,
                HasSubstr("\"SubstPorts\"=\" COM1\""));

    ProgramResult removed = Run({"port", "remove", "COM1"});
    ASSERT_EQ(removed.exitCode, 0) << removed.output << removed.errors;
    ExpectCom1IsTheStandardPort();
}

TEST_P(StandardPorts, ThePanelOffersTheStandardPortsAndAsksBeforeTakingOneOver) {
    ASSERT_EQ(Run({"serial", "add", "COM1"}).exitCode, 0);
    ASSERT_EQ(Run({"serial", "add", "COM2"}).exitCode, 0);
    const std::string ip = dsemu::test::NextTestIp();
    const std::filesystem::path script = m_folder.Path() / "actions.txt";
    std::ofstream(script) << "open VAR Ezivoro\n"
                             "click Add\n"
                             "select 1022 COM2\n"
                             "fill 1008 " +
                                 ip +
                                 "\n"
                                 "answer ok standard COM port\n"
                                 "click OK\n"
                                 "key escape\n";
    ProgramResult panel = Run({"panel", "--script", script.string()});
    EXPECT_EQ(panel.exitCode, 0) << panel.errors;
    EXPECT_THAT(panel.output, HasSubstr("items: \"COM1\" image 2, \"COM2\" image 2, *\"COM3\""));
    EXPECT_THAT(panel.output,
                HasSubstr("You have chosen the name that is currently assigned to a standard COM "
                          "port. The COM driver for this port will be substituted with the MIREL. "
                          "Are you sure you want to continue? ~More "
                          "info...|Hvsp_msg_substitution_required.htm~ -> 1"));
    EXPECT_THAT(panel.output, HasSubstr("row 0: \"Virtual Serial Port (COM2)\" image 0"));
    // The standard port gave its name up (on the 9x kinds its device is disabled).
    EXPECT_THAT(panel.output, Not(HasSubstr("Device state could not be changed")));
    EXPECT_THAT(Run({"reg", "export", "HKEY_LOCAL_MACHINE/SOFTWARE/OMBREL/VAR Ezivoro"}).output,
                HasSubstr("\"SubstPorts\"=\" COM2\""));

    ProgramResult session =
        Run({"term", "COM2", "--dsemu", ip + ",echo", "--send", "hello", "--read", "5"});
    EXPECT_EQ(session.exitCode, 0) << session.errors;
    EXPECT_THAT(session.output, HasSubstr("read 5 bytes: hello"));
}

// At the panel a port is renamed onto the standard port's name and back: it takes the standard
// port over after the question, and gives it back with its old name.
TEST_P(StandardPorts, ThePanelRenamesAPortOntoAStandardPortAndBack) {
    ASSERT_EQ(Run({"serial", "add", "COM1"}).exitCode, 0);
    const std::string ip = dsemu::test::NextTestIp();
    ASSERT_EQ(Run({"port", "add", "COM5", "Address=" + ip}).exitCode, 0);
    const std::filesystem::path script = m_folder.Path() / "actions.txt";
    auto rename = [&](const std::string& to, bool asked) {
        std::ofstream(script) << "open VAR Ezivoro\n"
                                 "row 1014 0\n"
                                 "click Edit\n"
                                 "select 1022 " +
                                     to + "\n"
                              << (asked ? "answer ok standard COM port\n" : "")
                              << "click OK\n"
                                 "key escape\n";
        ProgramResult panel = Run({"panel", "--script", script.string()});
        EXPECT_EQ(panel.exitCode, 0) << panel.errors;
        EXPECT_THAT(panel.output, HasSubstr("row 0: \"Virtual Serial Port (" + to + ")\""));
        return panel.output;
    };
    const std::string substitution = "You have chosen the name that is currently assigned to a "
                                     "standard COM port.";
    EXPECT_THAT(rename("COM1", true), HasSubstr(substitution));
    EXPECT_THAT(Run({"reg", "export", "HKEY_LOCAL_MACHINE/SOFTWARE/OMBREL/VAR Ezivoro"}).output,
                HasSubstr("\"SubstPorts\"=\" COM1\""));
    // What the last save stored, in the Windows folder's "default.vsp".
    std::ifstream stored(State() / "Windows" / "default.vsp");
    std::string settings((std::istreambuf_iterator<char>(stored)),
                         std::istreambuf_iterator<char>());
    EXPECT_THAT(settings, HasSubstr("PortName=COM1\r\nSubst=1\r\n"));
    ProgramResult session =
        Run({"term", "COM1", "--dsemu", ip + ",echo", "--send", "hello", "--read", "5"});
    EXPECT_THAT(session.output, HasSubstr("read 5 bytes: hello")) << session.errors;

    EXPECT_THAT(rename("COM5", false), Not(HasSubstr(substitution)));
    EXPECT_THAT(Run({"reg", "export", "HKEY_LOCAL_MACHINE/SOFTWARE/OMBREL/VAR Ezivoro"}).output,
                HasSubstr("\"SubstPorts\"=\"\""));
    ExpectCom1IsTheStandardPort();
}

TEST_P(StandardPorts, AVirtualPortIsNotRenamedOntoAStandardPortsName) {
    ASSERT_EQ(Run({"serial", "add", "COM1"}).exitCode, 0);
    ASSERT_EQ(Run({"port", "add", "COM3"}).exitCode, 0);
    ProgramResult renamed = Run({"port", "set", "COM3", "Name=COM1"});
    EXPECT_EQ(renamed.exitCode, 1) << renamed.output;
    ProgramResult listed = Run({"port", "list"});
    EXPECT_THAT(listed.output, HasSubstr("COM3 "));
    EXPECT_THAT(listed.output, Not(HasSubstr("COM1 ")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StandardPorts, ::testing::Values("2000", "98"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return "Windows" + info.param;
                         });

} // namespace
} // namespace comports_test
