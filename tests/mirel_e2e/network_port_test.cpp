// A virtual port in this test's machine with the driver's own network transports, against
// device servers on loopback: the port as a TCP server that the device server connects to,
// the reload through the configuration door, and the takeover of a standard COM port.

#include "driver/mirel/port_device.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/net/socket.h"
#include "tests/mirel/port_fixture.h"
#include "tests/support/device_server.h"
#include "tests/support/test_serial_port.h"

#include <gmock/gmock.h>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
using mirel_test::PipelineKind;
using mirel_test::PortTest;
using namespace std::chrono_literals;

std::uint16_t FreeTcpPort() {
    auto socket = vsp::net::Socket::Open(vsp::net::Kind::Tcp, vsp::net::Blocking::Yes);
    vsp::net::Policy policy;
    socket.Bind(policy, {vsp::net::kLoopbackAddress, 0});
    vsp::net::Endpoint local;
    socket.LocalEndpoint(&local);
    return local.port;
}

std::uint32_t Number(const std::string& text) {
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
}

class NetworkPortTest : public PortTest {
protected:
    NetworkPortTest() : PortTest(PipelineKind::Network) {}

    // Points the port at a device server.
    void PointAt(const dsemu::Emulator& server) {
        SetValues({{"DestinationIp", Number(DestinationIpValue(server))},
                   {"RemoteDataPort", Number(DataPortValue(server))}});
    }
    // An application's settings: 9600 8N1 through the serial API.
    void ApplyLine(HANDLE port) {
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        dcb.BaudRate = 9600;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
    }
    // Writes `text` and reads as many bytes back; what came back.
    std::string Echo(HANDLE port, const std::string& text) {
        Pending write;
        write.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WriteFile(port, text.data(), static_cast<DWORD>(text.size()), nullptr, &write.overlapped);
        Result written = Finish(port, write);
        EXPECT_EQ(written.status, STATUS_SUCCESS);
        EXPECT_EQ(written.information, text.size());
        Pending read;
        StartRead(port, read, static_cast<DWORD>(text.size()));
        Result got = Finish(port, read, 10000);
        return std::string(read.buffer.begin(), read.buffer.begin() + got.information);
    }
    static bool Received(const dsemu::Emulator& server, const std::string& event) {
        for (const std::string& received : ReceivedEvents(server))
            if (received == event)
                return true;
        return false;
    }
};

// The port waits for the device server (RoutingMode 0) on its own TCP port; the device server
// connects in as a client, the settings are synchronised with it, and the application's data
// go to it and come back.
TEST_F(NetworkPortTest, AsAServerThePortTalksToTheDeviceServerThatConnectsIn) {
    std::uint16_t localPort = FreeTcpPort();
    SetValues({{"TransportProtocol", 1u},
               {"RoutingMode", 0u},
               {"LocalDataPort", static_cast<std::uint32_t>(localPort)}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(LastError(), 0);
    // The port accepts connections only while an application has it open.
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    // A client that connects at once and again a second after every loss.
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = dsemu::Transport::Tcp,
                           .routing = dsemu::Routing::Client,
                           .destination = "127.0.0.1:" + std::to_string(localPort),
                           .settings = {{"CM", "0"}}});
    ASSERT_NE(server, nullptr);
    // The connection is reported with a full synchronisation, sent to the peer's command port.
    ASSERT_TRUE(server->WaitUntil([&] { return Received(*server, "cmd:PNB20"); }, 20s));

    ApplyLine(port);
    EXPECT_EQ(Echo(port, "hello"), "hello");
    CloseHandle(port);
    EXPECT_EQ(CheckSession(ReceivedEvents(*server), "hello", {"PBR3", "PPR0", "PBB1"}), "");
}

// Every opening of a TCP port with in-band commands makes a new connection, on which the
// settings go first and the application's bytes come back at once. A read that waits for the
// echo gets it, whichever of the machine's threads the echo's arrival wakes, on the first
// round trips of a connection too.
TEST_F(NetworkPortTest, EveryEchoOnANewInBandConnectionReachesTheWaitingRead) {
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = dsemu::Transport::Tcp, .inband = true});
    ASSERT_NE(server, nullptr);
    PointAt(*server);
    SetValues({{"TransportProtocol", 1u}, {"OnFly", 2u}, {"SendImmediatly", 1u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    constexpr int kOpenings = 120;
    constexpr int kTrips = 4;
    for (int opening = 0; opening < kOpenings; ++opening) {
        HANDLE port = Open("COM9", false);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        // A read returns as soon as a byte is there, or after two seconds without one.
        constexpr DWORD kForever = 0xFFFFFFFF;
        COMMTIMEOUTS timeouts{kForever, kForever, 2000, 0, 0};
        ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
        for (int trip = 0; trip < kTrips; ++trip) {
            char byte = static_cast<char>('a' + trip);
            DWORD done = 0;
            ASSERT_TRUE(WriteFile(port, &byte, 1, &done, nullptr));
            ASSERT_EQ(done, 1u);
            char echo = 0;
            ASSERT_TRUE(ReadFile(port, &echo, 1, &done, nullptr));
            ASSERT_EQ(done, 1u) << "opening " << opening << ", round trip " << trip
                                << ": the echo did not reach the read";
            EXPECT_EQ(echo, byte);
        }
        CloseHandle(port);
    }
}

// A tool holds the port through its configuration door, points it at another device server
// and reloads it; the application's next session goes to the new one.
TEST_F(NetworkPortTest, AReloadThroughTheConfigurationDoorTakesTheNewDeviceServer) {
    std::unique_ptr<dsemu::Emulator> first = StartDeviceServer();
    std::unique_ptr<dsemu::Emulator> second = StartDeviceServer();
    ASSERT_TRUE(first && second);
    PointAt(*first);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Echo(port, "one"), "one");
    CloseHandle(port);

    HANDLE door = Open("RoveDiroVODCOM9");
    ASSERT_NE(door, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Control(door, IOCTL_VAVADAPORT_CONFIG_HANDLE, nullptr, 0, nullptr, 0).status,
              STATUS_SUCCESS);
    EXPECT_EQ(Open("COM9"), INVALID_HANDLE_VALUE) << "the door is held exclusively";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    PointAt(*second);
    EXPECT_EQ(Control(door, IOCTL_VAVADAPORT_RELOAD_CONFIG, nullptr, 0, nullptr, 0).status,
              STATUS_SUCCESS);
    CloseHandle(door);
    EXPECT_EQ(LastError(), 0);

    port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ApplyLine(port);
    EXPECT_EQ(Echo(port, "two"), "two");
    CloseHandle(port);
    EXPECT_EQ(CheckSession(ReceivedEvents(*second), "two", {"PBR3", "PPR0", "PBB1"}), "");
    EXPECT_FALSE(Received(*first, "data:two"));
}

// Thousands of one-byte reads wait on the port when one datagram brings a byte for each: the
// network thread, on its small stack, serves them one after another in their order.
TEST_F(NetworkPortTest, ThousandsOfWaitingReadsAreServedInOrderByOneDatagram) {
    constexpr std::size_t kReads = 12000;
    std::unique_ptr<dsemu::Emulator> server = StartDeviceServer({.echo = false});
    ASSERT_NE(server, nullptr);
    PointAt(*server);
    SetValues({{"OnFly", 0u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // The device server sends to whoever sent to it last.
    Pending hello;
    hello.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WriteFile(port, "!", 1, nullptr, &hello.overlapped);
    ASSERT_EQ(Finish(port, hello).status, STATUS_SUCCESS);
    ASSERT_TRUE(server->WaitForBytes(dsemu::Channel::DataUdp, dsemu::Direction::Received, 1, 10s));

    std::vector<OVERLAPPED> reads(kReads);
    std::vector<std::uint8_t> got(kReads, 0);
    HANDLE lastDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    reads.back().hEvent = lastDone;
    for (std::size_t i = 0; i < kReads; ++i) {
        ASSERT_FALSE(ReadFile(port, &got[i], 1, nullptr, &reads[i])) << i;
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING) << i;
    }
    std::vector<std::uint8_t> sent(kReads);
    for (std::size_t i = 0; i < kReads; ++i)
        sent[i] = static_cast<std::uint8_t>(i % 251);
    ASSERT_TRUE(server->SendData(sent));

    ASSERT_EQ(WaitForSingleObject(lastDone, 20000), WAIT_OBJECT_0);
    // Reads complete in their order, so the last one done means all are.
    for (std::size_t i = 0; i < kReads; ++i) {
        DWORD count = 0;
        ASSERT_TRUE(GetOverlappedResult(port, &reads[i], &count, FALSE)) << i;
        ASSERT_EQ(count, 1u) << i;
    }
    EXPECT_EQ(got, sent);
    CloseHandle(lastDone);
    CloseHandle(port);
}

// Substitution retries every 5000 ms of machine time; a faster clock keeps the tests short.
class SubstitutionTest : public NetworkPortTest {
protected:
    vsp::MachineOptions MakeOptions() override {
        vsp::MachineOptions options = NetworkPortTest::MakeOptions();
        options.clockScale = 5;
        return options;
    }
    // The virtual port goes before the real one, which it may still be attached to.
    void TearDown() override {
        if (m_realPort != nullptr)
            TheMachine().Pnp().Run(vsp::PnpManager::Action::Remove, Instance());
        m_realPort.reset();
        NetworkPortTest::TearDown();
    }
    TestSerialPort& MakeRealPort(const std::string& name, DEVICE_TYPE type) {
        m_realPort = std::make_unique<TestSerialPort>(name, type);
        return *m_realPort;
    }
    // Opens \\.\<name>, which leads to the real port (the virtual one attached above it, or
    // not). The port's worker opens the real port for a moment whenever it looks at it, so an
    // open refused for that waits until the port is closed again and tries once more.
    HANDLE OpenWhenFree(const std::string& name) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            HANDLE file = Open(name);
            if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED ||
                !m_realPort->WaitUntilClosed())
                return file;
        }
        return INVALID_HANDLE_VALUE;
    }
    // The baud rate of whatever answers \\.\<name>: the test port's marker or a virtual
    // port's rate.
    ULONG BaudRateOf(const std::string& name) {
        HANDLE file = OpenWhenFree(name);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << name;
        if (file == INVALID_HANDLE_VALUE)
            return 0;
        ULONG rate = 0;
        Result result = Control(file, IOCTL_SERIAL_GET_BAUD_RATE, nullptr, 0, &rate, sizeof(rate));
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        CloseHandle(file);
        return rate;
    }

private:
    std::unique_ptr<TestSerialPort> m_realPort;
};

TEST_F(SubstitutionTest, ASubstitutingPortTakesOverTheComNameUntilItStops) {
    TestSerialPort& real = MakeRealPort("COM5", FILE_DEVICE_SERIAL_PORT);
    ASSERT_TRUE(real.Created());
    // An application holds the real port: there is nothing to attach to until it lets go.
    HANDLE holder = Open("COM5");
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    std::unique_ptr<dsemu::Emulator> server = StartDeviceServer();
    ASSERT_NE(server, nullptr);
    PointAt(*server);
    SetValues({{"PortName", std::string("COM5")}, {"Subst", 1u}, {"OnFly", 0u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(LastError(), 0);
    EXPECT_FALSE(real.HasDeviceAbove());
    CloseHandle(holder);

    // The next retry opens the real port once to find it and attaches above it; the close of
    // that open is the last thing the real port sees of it.
    ASSERT_TRUE(real.WaitFor(IRP_MJ_CLOSE, 2));
    EXPECT_TRUE(real.HasDeviceAbove());
    EXPECT_EQ(BaudRateOf("COM5"), SERIAL_BAUD_9600) << "the virtual port answers";
    HANDLE port = OpenWhenFree("COM5");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Echo(port, "subst"), "subst");
    CloseHandle(port);
    EXPECT_TRUE(Received(*server, "data:subst"));
    EXPECT_EQ(real.Count(IRP_MJ_WRITE), 0);
    EXPECT_EQ(real.Count(IRP_MJ_CREATE), 2) << "the holder and the substitution's own open";

    // The virtual port stops: the real port answers again.
    ASSERT_EQ(TheMachine().Pnp().Run(vsp::PnpManager::Action::Stop, Instance()), STATUS_SUCCESS);
    EXPECT_FALSE(real.HasDeviceAbove());
    EXPECT_EQ(BaudRateOf("COM5"), kTestSerialBaudRate);
}

// A name that leads to something other than a serial port is left alone.
TEST_F(SubstitutionTest, OnlyASerialPortIsTakenOver) {
    TestSerialPort& other = MakeRealPort("COM6", FILE_DEVICE_UNKNOWN);
    ASSERT_TRUE(other.Created());
    SetValues({{"PortName", std::string("COM6")}, {"Subst", 1u}, {"OnFly", 0u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // The worker looked (one open and its close) and let it be; it looks again later.
    ASSERT_TRUE(other.WaitFor(IRP_MJ_CLOSE, 1));
    EXPECT_FALSE(other.HasDeviceAbove());
    EXPECT_EQ(BaudRateOf("COM6"), kTestSerialBaudRate);
}

} // namespace
} // namespace mirel_e2e
