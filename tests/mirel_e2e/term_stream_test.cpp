// `vspbox term` moving megabytes through a virtual port to an echoing device server (dsemu, in
// this test process) and back, byte-exact, over each transport: from a file to a file, and from
// standard input to standard output while the program runs.

#include "tests/support/device_server.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
using ::testing::HasSubstr;
using ::testing::Not;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Bytes of every value, 0xFF (escaped in-band) and 0x0D among them, without a short period.
// (The port runs with 8 data bits: with 7 it would mask what it receives.)
Bytes StreamBytes(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 253 + i / 65519);
    return bytes;
}

struct StreamCase {
    std::string name;
    dsemu::Transport transport;
    bool inband;
    friend void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }
};

class TermStream : public ::testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override {
        const StreamCase& c = GetParam();
        m_server = StartDeviceServer({.transport = c.transport, .inband = c.inband, .echo = true});
        ASSERT_NE(m_server, nullptr);
        ProgramResult added = RunVspbox(
            m_state.Path(),
            {"port", "add", "COM9", "Address=" + m_server->Configuration().ip,
             "Port=" + DataPortValue(*m_server),
             c.transport == dsemu::Transport::Tcp ? "TransportProtocol=1" : "TransportProtocol=0",
             c.inband ? "OnTheFlyCommands=2" : "OnTheFlyCommands=1"});
        ASSERT_EQ(added.exitCode, 0) << added.output << added.errors;
        // Packets larger than the tools offer (1 to 255 bytes), written into the device key by
        // hand; the port reads them at its next start.
        std::string file = (m_files.Path() / "packets.reg").string();
        std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\"
                               "*VSP\\0000\\Device Parameters]\n\"MaxLength\"=dword:00001000\n";
        ProgramResult imported = RunVspbox(m_state.Path(), {"reg", "import", file});
        ASSERT_EQ(imported.exitCode, 0) << imported.output << imported.errors;
    }

    vsp::test::TempFolder m_state;
    vsp::test::TempFolder m_files;
    std::unique_ptr<dsemu::Emulator> m_server;
};

// Standard input to standard output while the program runs. Over UDP the test writes a window
// no larger than the port's ring and reads its echo before the next, so the port never has to
// hold more than its ring; over TCP it writes and reads at full speed at once.
TEST_P(TermStream, StandardInputComesBackOnStandardOutput) {
    constexpr std::size_t kTotal = 2u << 20;
    constexpr std::size_t kRing = 16384;
    std::size_t window = GetParam().transport == dsemu::Transport::Udp ? kRing : kTotal;
    Bytes sent = StreamBytes(kTotal);
    VspboxProcess term(m_state.Path(),
                       {"term", "COM9", "--bits", "8", "--parity", "none", "--send-file", "-",
                        "--out", "-", "--read", std::to_string(kTotal), "--timeout", "10000"});
    ASSERT_TRUE(term.Started());
    for (std::size_t at = 0; at < kTotal; at += window) {
        std::span<const std::uint8_t> part(sent.data() + at, std::min(window, kTotal - at));
        Bytes echoed = term.Exchange(part, part.size(), 60s);
        ASSERT_EQ(echoed.size(), part.size()) << "window at " << at;
        ASSERT_TRUE(std::equal(echoed.begin(), echoed.end(), part.begin())) << "window at " << at;
    }
    ProgramResult result = term.Finish(60s);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "") << "standard output carries the data only";
    EXPECT_THAT(result.errors, HasSubstr("sent " + std::to_string(kTotal) + " bytes\n"));
    EXPECT_THAT(result.errors, HasSubstr("read " + std::to_string(kTotal) + " bytes\n"));
    EXPECT_THAT(result.errors, Not(HasSubstr("overrun")));
}

INSTANTIATE_TEST_SUITE_P(Transports, TermStream,
                         ::testing::Values(StreamCase{"Udp", dsemu::Transport::Udp, false},
                                           StreamCase{"Tcp", dsemu::Transport::Tcp, false},
                                           StreamCase{"TcpInBand", dsemu::Transport::Tcp, true}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return info.param.name;
                         });

class TermFileStream : public TermStream {};

// A file goes out while the echo comes back into another, both at once, at full speed: TCP holds
// each side back while the other catches up, and nothing is dropped.
TEST_P(TermFileStream, AFileComesBackIntoAFile) {
    constexpr std::size_t kTotal = 4u << 20;
    Bytes sent = StreamBytes(kTotal);
    std::filesystem::path in = m_files.Path() / "in.bin";
    std::filesystem::path out = m_files.Path() / "out.bin";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(sent.data()), static_cast<std::streamsize>(kTotal));
    ProgramResult result =
        RunVspbox(m_state.Path(),
                  {"term", "COM9", "--bits", "8", "--parity", "none", "--send-file", in.string(),
                   "--out", out.string(), "--read", std::to_string(kTotal), "--timeout", "10000"});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_THAT(result.output, HasSubstr("sent " + std::to_string(kTotal) + " bytes\n"));
    EXPECT_THAT(result.output, HasSubstr("read " + std::to_string(kTotal) + " bytes\n"));
    std::ifstream file(out, std::ios::binary);
    Bytes received((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(received.size(), kTotal);
    EXPECT_TRUE(received == sent);
}

INSTANTIATE_TEST_SUITE_P(Transports, TermFileStream,
                         ::testing::Values(StreamCase{"Tcp", dsemu::Transport::Tcp, false},
                                           StreamCase{"TcpInBand", dsemu::Transport::Tcp, true}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace mirel_e2e
