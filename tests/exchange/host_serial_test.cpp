// The machine's standard serial ports over host devices: a COM port backed by a
// pseudo-terminal whose other end the test holds, driven through the serial communications API.

#include "platform/machine/machine.h"
#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Each test owns a pseudo-terminal. The fixture keeps the master side to play the far end of the
// line, and the slave path becomes the host device behind the machine's serial ports.
class HostSerialTest : public vsp::test::MachineTest {
protected:
    // The master is opened, granted and unlocked before the base SetUp, so m_slave already names
    // the slave when the machine's options are made. cfmakeraw turns off echo and CR/NL
    // translation, so the test's frames pass through unchanged in both directions.
    void SetUp() override {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(::grantpt(m_master), 0);
        ASSERT_EQ(::unlockpt(m_master), 0);
        termios raw{};
        ::tcgetattr(m_master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_master, TCSANOW, &raw);
        m_slave = ::ptsname(m_master);
        MachineTest::SetUp();
    }
    void TearDown() override {
        MachineTest::TearDown();
        ::close(m_master);
    }
    vsp::MachineOptions MakeOptions() override {
        vsp::MachineOptions options = MachineTest::MakeOptions();
        // com5 is given in lower case but is listed and opened as COM5. LPT1 shares the same pty.
        // COM6 points at a path that does not exist.
        options.hostSerialPorts = {{"com5", m_slave}, {"LPT1", m_slave}, {"COM6", "/nonexistent"}};
        return options;
    }

    // Share mode 0 with OPEN_EXISTING is how a serial port is opened, and it lets a second open of
    // the same port be checked for refusal.
    HANDLE Open(const char* name = "\\\\.\\COM5") {
        return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }
    // Polls in 50 ms steps until count bytes have come or five seconds pass. On time-out it
    // returns what it has, so a short read fails the comparison instead of hanging the test.
    std::string ReadMaster(std::size_t count) {
        std::string bytes;
        auto deadline = Clock::now() + 5s;
        while (bytes.size() < count && Clock::now() < deadline) {
            pollfd readable{m_master, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0)
                continue;
            char buffer[256];
            ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got > 0)
                bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    void WriteMaster(const std::string& bytes) {
        ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    int m_master = -1;
    std::string m_slave;
};

// SERIALCOMM gets one value per standard port, numbered in name order: COM5 is Serial0 and COM6 is
// Serial1. A value count of exactly 2 shows that LPT1 was left out.
TEST_F(HostSerialTest, PortsAppearUnderTheirNamesOnly) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", &key),
              ERROR_SUCCESS);
    // Numbered in the order of their names; "LPT1" is no standard serial port.
    for (const auto& [device, name] :
         {std::pair{"\\Device\\Serial0", "COM5"}, std::pair{"\\Device\\Serial1", "COM6"}}) {
        char value[32] = {};
        DWORD size = sizeof value;
        EXPECT_EQ(
            RegQueryValueExA(key, device, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
            ERROR_SUCCESS);
        EXPECT_STREQ(value, name);
    }
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    EXPECT_EQ(values, 2u);
    RegCloseKey(key);
    // LPT1 has a host device but is not offered as a port, so opening it fails.
    EXPECT_EQ(Open("\\\\.\\LPT1"), INVALID_HANDLE_VALUE);
    // A port whose host device is missing exists, but does not open.
    EXPECT_EQ(Open("\\\\.\\COM6"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The port is exclusive while a handle is held. Settings made with SetCommState read back, and
// bytes cross both ways unchanged.
TEST_F(HostSerialTest, OpensExclusivelyAndCarriesBytesBothWays) {
    HANDLE port = Open();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    DCB state{};
    state.DCBlength = sizeof state;
    ASSERT_TRUE(GetCommState(port, &state));
    state.BaudRate = 38400;
    state.ByteSize = 8;
    state.Parity = NOPARITY;
    state.StopBits = ONESTOPBIT;
    ASSERT_TRUE(SetCommState(port, &state));
    DCB readBack{};
    ASSERT_TRUE(GetCommState(port, &readBack));
    EXPECT_EQ(readBack.BaudRate, 38400u);
    // 9 data bits is outside the byte sizes SetCommState accepts, so the call fails with
    // ERROR_INVALID_PARAMETER.
    state.ByteSize = 9;
    EXPECT_FALSE(SetCommState(port, &state));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "\x02V\r", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(ReadMaster(3), "\x02V\r");

    // Interval 20 ms, read total 2000 ms, write total 2000 ms. The nine reply bytes arrive
    // together, and 20 ms of silence after them ends the read well before the 64-byte buffer
    // fills.
    COMMTIMEOUTS timeouts{20, 0, 2000, 0, 2000};
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    WriteMaster("\x02"
                "AV3.51b\r");
    char buffer[64];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "\x02"
                                         "AV3.51b\r");
    // Closing the handle frees the exclusive claim.
    EXPECT_TRUE(CloseHandle(port));
    // Closed: it opens again.
    port = Open();
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
}

// Each block sets a different COMMTIMEOUTS and checks when ReadFile returns and how many bytes it
// brings. read starts at 99 so that a result of 0 shows it was written.
TEST_F(HostSerialTest, ReadsEndByTheSerialTimeouts) {
    HANDLE port = Open();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    char buffer[16];
    DWORD read = 99;

    // Interval MAXDWORD with no totals: what is there, at once.
    COMMTIMEOUTS immediate{0xFFFFFFFF, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &immediate));
    ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);

    // A total time-out with nothing arriving ends the read empty, after the time-out.
    COMMTIMEOUTS total{0, 0, 100, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &total));
    auto started = Clock::now();
    ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    // The check uses 90 ms rather than the full 100 to leave slack for timer granularity.
    EXPECT_GE(Clock::now() - started, 90ms);

    // First-byte mode: returns with the first bytes.
    COMMTIMEOUTS firstByte{0xFFFFFFFF, 0xFFFFFFFF, 5000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &firstByte));
    WriteMaster("ab");
    started = Clock::now();
    ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "ab");
    // Far under the 5000 ms constant: with both interval and multiplier at MAXDWORD, bytes already
    // waiting end the read at once.
    EXPECT_LT(Clock::now() - started, 2s);

    // Purge drops what was received and not read.
    WriteMaster("stale");
    // Back to the 100 ms total. A one-byte buffer takes just "s", which leaves "tale" received but
    // unread.
    ASSERT_TRUE(SetCommTimeouts(port, &total));
    ASSERT_TRUE(ReadFile(port, buffer, 1, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "s");
    // The purge drops "tale", so the next read finds nothing and ends empty after the 100 ms.
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
    ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    CloseHandle(port);
}

} // namespace
