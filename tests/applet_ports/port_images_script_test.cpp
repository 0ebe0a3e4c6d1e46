// The port images as a person sees them at the control panel, run by the vspbox program: a port
// that cannot take its data port shows the failed port's image in VAR Ezivoro's list and in the
// wizard's list of ports, next to a port that runs.

#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace panel_test {
namespace {

using ::testing::HasSubstr;

// A UDP port of the host's, held while it lives, so that a port listening there fails: a free
// one, or the one named.
class HeldPort {
public:
    explicit HeldPort(int number = 0) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(number));
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_number = ntohs(address.sin_port);
    }
    ~HeldPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int Number() const { return m_number; }

private:
    int m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int m_number = 0;
};

TEST(PortImagesScriptTest, AFailedPortShowsTheFailedImageInVarEzivoroAndTheWizard) {
    vsp::test::TempFolder state;
    int listening = HeldPort().Number(); // free once its holder is gone
    ASSERT_NE(listening, 0);
    ASSERT_EQ(vsp::test::RunVspbox(state.Path(), {"port", "add", "COM3"}).exitCode, 0);
    ASSERT_EQ(vsp::test::RunVspbox(state.Path(), {"port", "add", "COM4"}).exitCode, 0);
    vsp::test::ProgramResult set =
        vsp::test::RunVspbox(state.Path(), {"port", "set", "COM4", "RoutingMode=rmServer",
                                            "ListeningPort=" + std::to_string(listening)});
    ASSERT_EQ(set.exitCode, 0) << set.errors;
    // Another program takes the data port before the machine boots again: COM4 cannot start.
    HeldPort held(listening);
    ASSERT_EQ(held.Number(), listening);
    vsp::test::ProgramResult list = vsp::test::RunVspbox(state.Path(), {"port", "list"});
    ASSERT_THAT(list.output, HasSubstr("data port in use")) << list.output;

    struct Session {
        const char* command;
        const char* lines;
    };
    // The wizard's way to its list: a port link, then the port step.
    for (const Session& session :
         {Session{"panel", "open VAR Ezivoro\nkey escape\n"}, Session{"wizard", "click Next >\n"
                                                                                "check 1165 on\n"
                                                                                "click Next >\n"
                                                                                "key escape\n"}}) {
        vsp::test::ProgramResult result =
            vsp::test::RunVspboxScript(state.Path(), {session.command}, session.lines);
        EXPECT_EQ(result.exitCode, 0) << session.command << result.errors;
        EXPECT_THAT(result.output, HasSubstr("\"Virtual Serial Port (COM3)\" image 0"))
            << session.command << result.output;
        EXPECT_THAT(result.output, HasSubstr("\"Virtual Serial Port (COM4)\" image 1"))
            << session.command << result.output;
    }
}

} // namespace
} // namespace panel_test
