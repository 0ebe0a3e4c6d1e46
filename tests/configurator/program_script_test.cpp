// The pellport program as a person runs it from a terminal: a state folder of its own, emulated
// converters on loopback addresses (in this process, or the program's own with --dsemu), and
// the person's actions on standard input. The loopback test runs from its window's timer, so a
// script waits for its end as a person watches the window.

#include "tests/dsemu/peer.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/shell_command.h"
#include "tools/dsemu/dsemu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace configurator_test {
namespace {

using vsp::test::RunCommand;
using Outcome = vsp::test::CommandOutcome;
using namespace std::chrono_literals;

// A bound on a whole run: the program's own patience is shorter.
Outcome RunShell(const std::string& command) {
    return RunCommand("timeout 180 " + command);
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The lines of `text` that follow the first line starting with `header` and are indented by
// two blanks, without their indent: an example as a person copies it from the help.
std::string IndentedBlockAfter(const std::string& text, const std::string& header) {
    size_t at = text.find("\n" + header);
    if (at == std::string::npos)
        return std::string();
    std::string block;
    bool started = false;
    for (size_t end; (end = text.find('\n', ++at)) != std::string::npos; at = end) {
        std::string line = text.substr(at, end - at);
        if (line.rfind("  ", 0) == 0) {
            started = true;
            block += line.substr(2) + "\n";
        } else if (started) {
            break;
        }
    }
    return block;
}

// The device at the far end of a converter's serial line: it sends back what it receives, as
// a loopback plug would, until the test ends.
class SerialEcho {
public:
    explicit SerialEcho(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        termios raw{};
        ::tcgetattr(m_fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_fd, TCSANOW, &raw);
        m_thread = std::thread([this] { Run(); });
    }
    ~SerialEcho() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SerialEcho(const SerialEcho&) = delete;
    SerialEcho& operator=(const SerialEcho&) = delete;

    bool Open() const { return m_fd >= 0; }

private:
    void Run() {
        auto deadline = std::chrono::steady_clock::now() + 170s;
        while (!m_stop && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            char buffer[256];
            ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got > 0 && ::write(m_fd, buffer, static_cast<size_t>(got)) != got)
                return;
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The test window's tree once the loopback test's result had come, before the next line ran.
void ExpectSuccessShownBeforeTheNextLine(const std::string& output) {
    size_t waited = output.find("> wait Sucesso\n");
    ASSERT_NE(waited, std::string::npos) << output;
    size_t result = output.find("lbResult \"Sucesso\"", waited);
    EXPECT_NE(result, std::string::npos) << output;
    EXPECT_LT(result, output.find("> click btnFechar", waited)) << output;
}

class PellportProgramTest : public ::testing::Test {
protected:
    std::string State() const { return (m_folder.Path() / "machine").string(); }

    // pellport on this test's state folder, with the options and the actions on its standard
    // input.
    Outcome Pellport(const std::string& options, const std::string& actions) {
        std::ofstream(m_folder.Path() / "actions.txt") << actions;
        return RunShell(std::string(PELLPORT_PROGRAM) + " --state " + Quoted(State()) + " " +
                        options + " < " + Quoted((m_folder.Path() / "actions.txt").string()));
    }
    Outcome Vspbox(const std::string& arguments) {
        return RunShell(std::string(VSPBOX_PROGRAM) + " --state " + Quoted(State()) + " " +
                        arguments);
    }
    void ImportValues(const std::string& values) {
        std::ofstream(m_folder.Path() / "values.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pellax\\Corvex]\r\n"
            << values << "\r\n";
        Outcome imported =
            Vspbox("reg import " + Quoted((m_folder.Path() / "values.reg").string()));
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
    }
    // An emulated converter in this process.
    std::unique_ptr<dsemu::Emulator> StartConverter(dsemu::Config config = {}) {
        config.ip = dsemu::test::NextTestIp();
        config.converter = true;
        auto converter = std::make_unique<dsemu::Emulator>(config);
        std::string error;
        EXPECT_TRUE(converter->Start(&error)) << error;
        return converter;
    }

    vsp::test::TempFolder m_folder;
};

// The example of `pellport --help`, copied to a shell as it stands: it names 127.0.0.9, so it
// runs in a network namespace of its own, where no other program holds that address.
TEST_F(PellportProgramTest, TheHelpsExampleRunsAsWritten) {
    if (RunCommand("unshare -rn true").exitCode != 0)
        GTEST_SKIP() << "no user and network namespace can be made here";
    ASSERT_EQ(RunCommand("command -v ip").exitCode, 0)
        << "iproute2's ip is not installed (apt-get install iproute2)";
    Outcome help = RunShell(std::string(PELLPORT_PROGRAM) + " --help");
    ASSERT_EQ(help.exitCode, 0) << help.output;
    std::string example = IndentedBlockAfter(help.output, "example:");
    ASSERT_NE(example.find("pellport --dsemu"), std::string::npos) << help.output;
    std::ofstream(m_folder.Path() / "example.sh")
        << "if [ \"$(readlink /proc/self/ns/net)\" = \"$PARENT_NS\" ]; then\n"
           "    echo 'not inside a network namespace of its own'; exit 3\n"
           "fi\n"
           "ip link set lo up || exit 4\n"
        << example;
    std::filesystem::path programs = std::filesystem::path(PELLPORT_PROGRAM).parent_path();
    std::string parent = std::filesystem::read_symlink("/proc/self/ns/net").string();
    Outcome outcome =
        RunShell("env PARENT_NS=" + Quoted(parent) + " PATH=" + Quoted(programs.string()) +
                 ":\"$PATH\" VSPBOX_STATE=" + Quoted(State()) + " unshare -rn sh " +
                 Quoted((m_folder.Path() / "example.sh").string()));
    EXPECT_EQ(outcome.exitCode, 0) << example << outcome.output;
    EXPECT_EQ(outcome.output.find("error:"), std::string::npos) << outcome.output;
    // No question before the test.
    EXPECT_EQ(outcome.output.find("message "), std::string::npos) << outcome.output;
    ExpectSuccessShownBeforeTheNextLine(outcome.output);
}

// Re-addressing first: the converter gets the default IP, found by the broadcasts there.
TEST_F(PellportProgramTest, AScriptRunsTheLoopbackTestToSuccessWithoutAQuestion) {
    dsemu::Config config;
    config.settings = {{"ML", "4"}}; // a packet length the test must reset
    std::unique_ptr<dsemu::Emulator> converter = StartConverter(config);
    const std::string defaultIp = dsemu::test::NextTestIp();
    ImportValues("\"IPPadrao\"=\"" + defaultIp + "\"\r\n\"PortaSerial\"=\"COM1\"\r\n");
    Outcome outcome = Pellport("--converter " + converter->Configuration().ip + " --converter " +
                                   defaultIp + " --serial COM1=" + converter->SerialDevicePath(),
                               "row lvEquips 0\n"
                               "click xbtnTestar\n"
                               "wait Sucesso\n"
                               "click btnFechar\n"
                               "answer yes Deseja realmente\n"
                               "key Esc\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    ExpectSuccessShownBeforeTheNextLine(outcome.output);
    // The one message is the question of Esc, answered as the line said.
    EXPECT_EQ(outcome.output.find("O teste altera"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("\"Deseja realmente finaliza o aplicativo?\" -> 6"),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(converter->Snapshot().ip, defaultIp);
    EXPECT_EQ(converter->Setting("ML"), "255");
}

// A box on a page that is not in front cannot be ticked: the check fails on its line, and
// ticks it once its page is brought to the front.
TEST_F(PellportProgramTest, ACheckOfABoxOnAPageNotShownFailsOnItsLine) {
    std::unique_ptr<dsemu::Emulator> converter = StartConverter();
    const std::string ip = converter->Configuration().ip;
    Outcome hidden = Pellport("--converter " + ip, "row lvEquips 0\n"
                                                   "click xbtnConfigurar\n"
                                                   "check chkSenha on\n"
                                                   "key Esc\n");
    EXPECT_EQ(hidden.exitCode, 1) << hidden.output;
    EXPECT_NE(hidden.output.find("error: line 3: chkSenha is not shown (on a page that is not in "
                                 "front: page NAME N brings its page to the front first)"),
              std::string::npos)
        << hidden.output;
    Outcome shown = Pellport("--converter " + ip, "row lvEquips 0\n"
                                                  "click xbtnConfigurar\n"
                                                  "page pgcMain 2\n"
                                                  "check chkSenha on\n"
                                                  "dump\n"
                                                  "key Esc\n"
                                                  "answer yes Deseja realmente\n"
                                                  "key Esc\n");
    EXPECT_EQ(shown.output.find("error:"), std::string::npos) << shown.output;
    size_t checked = shown.output.find("> dump\n");
    ASSERT_NE(checked, std::string::npos) << shown.output;
    size_t box = shown.output.find("chkSenha \"Usar senha no conversor\"", checked);
    ASSERT_NE(box, std::string::npos) << shown.output;
    std::string line = shown.output.substr(box, shown.output.find('\n', box) - box);
    EXPECT_TRUE(line.ends_with(" checked")) << line;
}

// The emulated converter of --dsemu is found again after the loopback test moved it to the
// default IP: it is announced where it is, as a dsemu program is.
TEST_F(PellportProgramTest, TheEmulatedConverterIsFoundAgainAtTheDefaultIp) {
    const std::string ip = dsemu::test::NextTestIp();
    const std::string defaultIp = dsemu::test::NextTestIp();
    ImportValues("\"IPPadrao\"=\"" + defaultIp + "\"\r\n");
    Outcome outcome = Pellport("--dsemu " + ip, "row lvEquips 0\n"
                                                "click xbtnTestar\n"
                                                "wait Sucesso\n"
                                                "click btnFechar\n"
                                                "click xbtnProcurar\n"
                                                "answer yes Deseja realmente\n"
                                                "key Esc\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    ExpectSuccessShownBeforeTheNextLine(outcome.output);
    size_t searched = outcome.output.find("> click xbtnProcurar\n");
    ASSERT_NE(searched, std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("row 0: \"0.1." + ip + "\" \"" + defaultIp + "\"", searched),
              std::string::npos)
        << outcome.output;
}

// A password dialogue comes up while the script waits for the test's end: the wait fails on its
// own line, and the lines written for after the test never run.
TEST_F(PellportProgramTest, AWaitThatDoesNotSeeItsTextFailsOnItsOwnLine) {
    dsemu::Config config;
    config.password = "segr";
    std::unique_ptr<dsemu::Emulator> converter = StartConverter(config);
    const std::string ip = converter->Configuration().ip;
    Outcome outcome =
        Pellport("--converter " + ip + " --serial COM1=" + converter->SerialDevicePath(),
                 "menu IPPadro1\n"
                 "fill Edit " +
                     ip +
                     "\n"
                     "click OKButton\n"
                     "row lvEquips 0\n"
                     "click xbtnTestar\n"
                     "wait Sucesso\n"
                     "click btnFechar\n");
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_NE(outcome.output.find(
                  "error: line 6: \"Sucesso\" did not show before \"Senha requerida\" came up\n"),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("> click btnFechar"), std::string::npos) << outcome.output;
    // The dialogue that came instead is shown, then closed as Esc would: the test is cancelled.
    EXPECT_NE(outcome.output.find("TfrmLogin \"Senha requerida\""), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("\"Erro ao configurar detalhes\""), std::string::npos)
        << outcome.output;
    EXPECT_EQ(converter->Setting("PW"), "segr");
}

// Outside selection mode the selection button is covered by the list: Enter at start is the
// list's (configure the selected converter, of which there is none), not the button's.
TEST_F(PellportProgramTest, EnterAtStartRunsNoSelectionAndKeepsTheProgram) {
    Outcome outcome = Pellport("", "answer no Não existe nenhum\n"
                                   "key Enter\n"
                                   "dump\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_EQ(outcome.output.find("Não existe nenhum equipamento"), std::string::npos)
        << outcome.output;
    size_t dumped = outcome.output.find("> dump\n");
    ASSERT_NE(dumped, std::string::npos) << outcome.output;
    std::string tree = outcome.output.substr(dumped);
    EXPECT_NE(tree.find("sbStatus \"Selecione o conversor.\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("xbtnSelect \"Concluir Seleção\" ["), std::string::npos) << tree;
    EXPECT_NE(tree.find("] hidden"), std::string::npos) << tree;

    // In selection mode the button shows, and clicking it without a row may end the program.
    outcome = Pellport("SELECTMODE", "answer no Não existe nenhum\n"
                                     "click xbtnSelect\n"
                                     "dump\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("\"Não existe nenhum equipamento selecionado."),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("> dump\n"), std::string::npos) << outcome.output;
}

// Saving writes every field the form does not edit as the default configuration has it: a
// converter whose data port was 1001 gets 3000, where the virtual port pellport made for it
// looks, and an application's bytes then cross both ways.
TEST_F(PellportProgramTest, ASavedConverterMeetsTheVirtualPortMadeForIt) {
    dsemu::Config config;
    config.settings = {{"PN", "1001"}, {"GI", "127.0.0.254"}, {"NM", "255.255.0.0"}, {"DH", "1"}};
    std::unique_ptr<dsemu::Emulator> converter = StartConverter(config);
    ASSERT_EQ(converter->Setting("PN"), "1001");
    const std::string ip = converter->Configuration().ip;
    const unsigned reboots = converter->Snapshot().reboots;
    Outcome outcome = Pellport("--converter " + ip, "row lvEquips 0\n"
                                                    "click xbtnVsp\n"
                                                    "click sbtnAdd\n"
                                                    "row lvEquips 0\n"
                                                    "click xbtnConfigurar\n"
                                                    "click btnOk\n");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    // The machine has no serial port of its own: the converter's virtual port is COM1.
    EXPECT_NE(outcome.output.find("\"" + ip + "\" \"\" \"\" \"COM1\""), std::string::npos)
        << outcome.output;
    ASSERT_TRUE(converter->WaitUntil(
        [&] {
            return converter->Snapshot().reboots > reboots && !converter->Snapshot().ip.empty();
        },
        10s));
    const std::pair<const char*, const char*> defaults[] = {
        {"PN", "3000"}, {"GI", "0.0.0.0"}, {"NM", "255.255.255.0"}, {"DH", "0"}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(converter->Setting(name), value) << name;

    SerialEcho device(converter->SerialDevicePath());
    ASSERT_TRUE(device.Open());
    Outcome term = Vspbox("term COM1 --send hello --read 5 --timeout 5000");
    EXPECT_EQ(term.exitCode, 0) << term.output;
    EXPECT_NE(term.output.find("hello"), std::string::npos) << term.output;
    std::string serial;
    for (const dsemu::Frame& frame :
         converter->Frames(dsemu::Channel::Serial, dsemu::Direction::Received))
        serial += std::string(frame.bytes.begin(), frame.bytes.end());
    EXPECT_EQ(serial, "hello");
}

// The password dialogue's box starts checked: confirming it as it stands removes the
// converter's password before the form opens.
TEST_F(PellportProgramTest, ConfirmingThePasswordAsItStandsRemovesIt) {
    dsemu::Config config;
    config.password = "segr";
    std::unique_ptr<dsemu::Emulator> converter = StartConverter(config);
    Outcome outcome =
        Pellport("--converter " + converter->Configuration().ip, "row lvEquips 0\n"
                                                                 "click xbtnConfigurar\n"
                                                                 "fill eSenha segr\n"
                                                                 "click btnOk\n"
                                                                 "key Esc\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    size_t asked = outcome.output.find("> click xbtnConfigurar\nTfrmLogin \"Senha requerida\"");
    ASSERT_NE(asked, std::string::npos) << outcome.output;
    std::string login = outcome.output.substr(asked, outcome.output.find("> ", asked + 2) - asked);
    EXPECT_NE(login.find("chkClear \"Remover senha do conversor\" ["), std::string::npos) << login;
    EXPECT_NE(login.find(" checked\n"), std::string::npos) << login;
    EXPECT_EQ(login.find("segr"), std::string::npos) << "the password shows masked";
    EXPECT_NE(outcome.output.find("> click btnOk\nTfrmAddEdt \"Editando Configuração...\""),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(converter->Setting("PW"), "");
}

// A damaged installation of the port toolkit (its driver's setup file): the library refuses to
// add the port; the program says it ends, and ends, and the library's reason reaches the
// debugger's output.
TEST_F(PellportProgramTest, APortManagerErrorEndsTheProgram) {
    std::unique_ptr<dsemu::Emulator> converter = StartConverter();
    std::filesystem::create_directories(std::filesystem::path(State()) / "Windows" / "Inf");
    std::ofstream(std::filesystem::path(State()) / "Windows" / "Inf" / "vsp.inf")
        << "not a setup file\n";
    Outcome outcome = Pellport("--converter " + converter->Configuration().ip, "row lvEquips 0\n"
                                                                               "click xbtnVsp\n"
                                                                               "click sbtnAdd\n"
                                                                               "dump\n");
    EXPECT_NE(outcome.output.find("message \"Warning\": \"Não foi possível executar o "
                                  "comando\\rA aplicação será finalizada para corrigir o problema "
                                  "!\" -> 1\n"),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("> dump"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("pellport: the port-manager library: New VSP could not be added"),
              std::string::npos)
        << outcome.output;
    Outcome ports = Vspbox("port list");
    EXPECT_EQ(ports.output.find("COM1"), std::string::npos) << ports.output;
}

// The input ends while a window over the main one waits for the person: the program closes
// its windows and ends with a failure naming it, whatever the last line was.
TEST_F(PellportProgramTest, InputEndingInsideAWindowFailsAndEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {"click xbtnAbout\n",
         "error: line 1: the input ended while \"Sobre o aplicativo\" was open"},
        {"click xbtnAbout\n# a comment\n",
         "error: line 2: the input ended while \"Sobre o aplicativo\" was open"},
        {"menu IPPadro1\n",
         "error: line 1: the input ended while \"Ip padrão para configurações\" was open"},
    };
    for (const auto& [actions, error] : cases) {
        Outcome outcome = Pellport("", actions);
        EXPECT_EQ(outcome.exitCode, 1) << actions << outcome.output;
        EXPECT_NE(outcome.output.find(error), std::string::npos) << actions << outcome.output;
    }
    // The main window alone is the end of a session.
    Outcome outcome = Pellport("", "click xbtnAbout\nkey Esc\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
}

// --dsemu's address and serial side are checked before anything starts.
TEST_F(PellportProgramTest, AnEmulatedConverterNeedsALoopbackAddressAndItsOwnCom1) {
    const std::pair<const char*, const char*> cases[] = {
        {"--dsemu 10.0.0.9", "pellport: an emulated converter needs a loopback address: 10.0.0.9"},
        {"--dsemu 127.0.0.300", "needs a loopback address: 127.0.0.300"},
        {"--dsemu 127.0.0.9 --dsemu 127.0.0.10", "pellport: one emulated converter at most"},
        {"--dsemu 127.0.0.9 --serial COM1=/dev/null",
         "pellport: COM1 is the emulated converter's serial side: --serial cannot name it"},
    };
    for (const auto& [options, error] : cases) {
        Outcome outcome = Pellport(options, "");
        EXPECT_EQ(outcome.exitCode, 2) << options << outcome.output;
        EXPECT_NE(outcome.output.find(error), std::string::npos) << options << outcome.output;
    }
    EXPECT_FALSE(std::filesystem::exists(State())) << "no machine was booted";
}

// The emulated converter of --dsemu is the dsemu program beside pellport: it holds its
// address for the run and lets it go when the program ends, on a failure too.
TEST_F(PellportProgramTest, AnEmulatedConverterLastsAsLongAsTheRun) {
    // An address another device server holds: dsemu says why, and pellport that it did not
    // start, before any machine boots.
    std::unique_ptr<dsemu::Emulator> holder = StartConverter();
    const std::string taken = holder->Snapshot().ip;
    Outcome outcome = Pellport("--dsemu " + taken, "key Esc\n");
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("dsemu: cannot bind UDP " + taken + ":65535"), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("pellport: the emulated converter at " + taken +
                                  " did not start: dsemu ended with status 1"),
              std::string::npos)
        << outcome.output;
    EXPECT_FALSE(std::filesystem::exists(State())) << "no machine was booted";

    struct Case {
        const char* options;
        const char* actions;
        int exitCode;
        const char* text;
    };
    const Case cases[] = {
        {"", "key Esc\n", 0, "\"Deseja realmente finaliza o aplicativo?\" -> 6"},
        {"--script /nonexistent/actions", "", 1, "pellport: cannot read"},
    };
    for (const Case& c : cases) {
        const std::string ip = dsemu::test::NextTestIp();
        Outcome run = Pellport("--dsemu " + ip + " " + c.options, c.actions);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.options << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << c.options << run.output;
        dsemu::Config config;
        config.ip = ip;
        dsemu::Emulator after(config);
        std::string error;
        EXPECT_TRUE(after.Start(&error)) << c.options << ": " << error;
    }
}

// answer takes the button first, then the text to look for, as vspbox panel's does.
TEST_F(PellportProgramTest, AnswerTakesTheButtonFirst) {
    Outcome outcome = Pellport("", "answer \"Deseja realmente\" yes\n"
                                   "answer\n"
                                   "answer yes Deseja realmente\n"
                                   "key Esc\n"
                                   "dump\n");
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("error: line 1: no button \"Deseja realmente\" to answer with "
                                  "(yes, no, ok, cancel, retry or ignore)"),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("error: line 2: usage: answer yes|no|ok|cancel|retry|ignore "
                                  "[TEXT]"),
              std::string::npos)
        << outcome.output;
    // The question of Esc answered yes: the program ended before the last line.
    EXPECT_NE(outcome.output.find("\"Deseja realmente finaliza o aplicativo?\" -> 6"),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("> dump"), std::string::npos) << outcome.output;
}

} // namespace
} // namespace configurator_test
