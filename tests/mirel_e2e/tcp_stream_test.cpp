// A virtual port over TCP with in-band commands, against a device server on loopback: the
// packets of an application's writes leave whole and in the order they were written, their
// 0xFF bytes escaped, with a serial-settings command between two writes exactly where the
// application sent it; whether the writes leave from the application's thread (a synchronous
// handle) or from the port's worker (an overlapped one).

#include "platform/kernel/ntddser.h"
#include "tests/mirel/port_fixture.h"
#include "tests/support/device_server.h"

#include <gtest/gtest.h>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
using mirel_test::Bytes;
using mirel_test::PipelineKind;
using mirel_test::PortTest;
using namespace std::chrono_literals;

std::uint32_t Number(const std::string& text) {
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
}

// Every byte that reached the server on its data connection, as it came (escapes and in-band
// commands included).
Bytes RawStream(const dsemu::Emulator& server) {
    Bytes stream;
    for (const dsemu::Frame& frame :
         server.Frames(dsemu::Channel::DataTcp, dsemu::Direction::Received))
        stream.insert(stream.end(), frame.bytes.begin(), frame.bytes.end());
    return stream;
}

Bytes Escaped(const Bytes& data) {
    Bytes escaped;
    for (std::uint8_t byte : data) {
        escaped.push_back(byte);
        if (byte == 0xFF)
            escaped.push_back(0xFF);
    }
    return escaped;
}

Bytes InbandCommand(const std::string& text) {
    Bytes command = {0xFF, 0x02};
    command.insert(command.end(), text.begin(), text.end());
    command.push_back(0x0D);
    return command;
}

class TcpStreamTest : public PortTest, public testing::WithParamInterface<bool> {
protected:
    TcpStreamTest() : PortTest(PipelineKind::Network) {}
    bool Overlapped() const { return GetParam(); }

    // A request the way the handle takes it: waited for in the call, or overlapped and waited
    // for afterwards. Returns the request's outcome.
    struct Outcome {
        bool ok = false;
        DWORD count = 0;
    };
    Outcome Write(HANDLE port, const Bytes& bytes) {
        Outcome outcome;
        if (!Overlapped()) {
            outcome.ok = WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()),
                                   &outcome.count, nullptr) != FALSE;
            return outcome;
        }
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped) ||
            GetLastError() == ERROR_IO_PENDING)
            outcome.ok = GetOverlappedResult(port, &overlapped, &outcome.count, TRUE) != FALSE;
        CloseHandle(overlapped.hEvent);
        return outcome;
    }
    bool SetBaudRate(HANDLE port, ULONG rate) {
        SERIAL_BAUD_RATE baud{rate};
        DWORD returned = 0;
        if (!Overlapped())
            return DeviceIoControl(port, IOCTL_SERIAL_SET_BAUD_RATE, &baud, sizeof baud, nullptr, 0,
                                   &returned, nullptr) != FALSE;
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool ok = (DeviceIoControl(port, IOCTL_SERIAL_SET_BAUD_RATE, &baud, sizeof baud, nullptr, 0,
                                   &returned, &overlapped) ||
                   GetLastError() == ERROR_IO_PENDING) &&
                  GetOverlappedResult(port, &overlapped, &returned, TRUE);
        CloseHandle(overlapped.hEvent);
        return ok;
    }
};

// Bytes of every value, 0xFF among them at the start and the end of the port's packets
// (`MaxLength` 255) and twice in a row.
Bytes Pattern(std::size_t length, std::uint8_t seed) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 256);
    for (std::size_t at : {std::size_t{0}, std::size_t{254}, std::size_t{255}, std::size_t{509},
                           std::size_t{510}, length - 1})
        if (at < length)
            bytes[at] = 0xFF;
    return bytes;
}

TEST_P(TcpStreamTest, ARequestsPacketsLeaveWholeAndInOrderWithEscapesAndACommandBetween) {
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = dsemu::Transport::Tcp, .inband = true, .echo = false});
    ASSERT_NE(server, nullptr);
    SetValues({{"DestinationIp", Number(DestinationIpValue(*server))},
               {"RemoteDataPort", Number(DataPortValue(*server))},
               {"TransportProtocol", 1u},
               {"OnFly", 2u},
               {"MaxLength", 255u},
               {"SendImmediatly", 1u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE port = Open("COM9", Overlapped());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    // The first write connects; the synchronisation runs inside the stream before its data.
    Bytes hello = {'h', 'i'};
    Outcome written = Write(port, hello);
    ASSERT_TRUE(written.ok);
    ASSERT_EQ(written.count, hello.size());
    ASSERT_TRUE(server->WaitUntil([&] { return ReceivedData(*server) == "hi"; }, 20s));
    Bytes before = RawStream(*server);

    Bytes first = Pattern(5000, 1);
    Bytes second = Pattern(3001, 2);
    written = Write(port, first);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.count, first.size());
    ASSERT_TRUE(SetBaudRate(port, 38400));
    written = Write(port, second);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.count, second.size());

    Bytes expected = before;
    for (const Bytes& part : {Escaped(first), InbandCommand("PBR5"), Escaped(second)})
        expected.insert(expected.end(), part.begin(), part.end());
    ASSERT_TRUE(server->WaitForBytes(dsemu::Channel::DataTcp, dsemu::Direction::Received,
                                     expected.size(), 20s));
    Bytes stream = RawStream(*server);
    ASSERT_EQ(stream.size(), expected.size());
    EXPECT_TRUE(stream == expected) << "the stream differs from the writes and the command";
    EXPECT_EQ(server->Snapshot().baudIndex, 5);
    CloseHandle(port);
}

INSTANTIATE_TEST_SUITE_P(Handles, TcpStreamTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Overlapped" : "Synchronous";
                         });

} // namespace
} // namespace mirel_e2e
