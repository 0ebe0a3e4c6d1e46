// port_bench: a virtual port against a plain socket, side by side, on loopback.
//  1. Throughput: an application writes to COM10 in 16 KB writes and the port sends them to a
//     device server as 1024-byte UDP datagrams; against a plain UDP socket sending the same
//     datagrams to another device server.
//  2. Round trip: one byte written to COM10 and its echo read back; against a plain UDP echo.
//  3. 64 ports streaming at once, one device server each: aggregate throughput and CPU time per
//     megabyte (the process's, receivers included); against 64 plain sockets.
// Each figure is printed with its ratio to the plain-socket baseline. A sender keeps at most a
// window of bytes that its device server has not received yet, so that no datagram is lost to
// a full receive buffer and both sides run at the rate the receiver takes them.
//
//   port_bench [--quick] [throughput|round-trip|ports]   (all three by default)

#include "bench/bench_ports.h"
#include "platform/net/socket.h"
#include "platform/win32/comm.h"
#include "platform/win32/file.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kPacketSize = 1024;
constexpr std::size_t kWriteSize = 16 * 1024;
constexpr std::uint64_t kWindow = 32 * 1024;
constexpr unsigned kStreamingPorts = 64;
constexpr std::chrono::seconds kReceiveLimit{20};

struct Sizes {
    std::uint64_t singleStream;
    std::uint64_t perStreamingPort;
    unsigned roundTrips;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uint64_t ReceivedBytes(const dsemu::Emulator& server) {
    return server.ByteCount(dsemu::Channel::DataUdp, dsemu::Direction::Received);
}

// Sends `chunk`-sized pieces until `total` bytes went, never more than kWindow ahead of what
// the server received; then waits for the rest. False when the server stopped receiving.
bool Stream(dsemu::Emulator& server, std::uint64_t total, std::size_t chunk,
            const std::function<bool(std::span<const std::uint8_t>)>& send) {
    std::vector<std::uint8_t> bytes(chunk, 0x55);
    std::uint64_t base = ReceivedBytes(server);
    std::uint64_t sent = 0;
    auto lost = [&](std::uint64_t wanted) {
        std::fprintf(stderr, "port_bench: %s received %llu of the %llu bytes sent\n",
                     server.Configuration().ip.c_str(),
                     static_cast<unsigned long long>(ReceivedBytes(server) - base),
                     static_cast<unsigned long long>(wanted));
        return false;
    };
    while (sent < total) {
        if (sent > kWindow &&
            !server.WaitForBytes(dsemu::Channel::DataUdp, dsemu::Direction::Received,
                                 base + sent - kWindow, kReceiveLimit))
            return lost(sent);
        std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, total - sent));
        if (!send(std::span(bytes.data(), length))) {
            std::fprintf(stderr, "port_bench: a send failed\n");
            return false;
        }
        sent += length;
    }
    if (!server.WaitForBytes(dsemu::Channel::DataUdp, dsemu::Direction::Received, base + total,
                             kReceiveLimit))
        return lost(total);
    return true;
}

std::function<bool(std::span<const std::uint8_t>)> PortWriter(HANDLE port) {
    return [port](std::span<const std::uint8_t> bytes) {
        DWORD written = 0;
        return WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    };
}

// A plain socket sends what the port would: datagrams of at most kPacketSize bytes.
std::function<bool(std::span<const std::uint8_t>)> SocketWriter(vsp::net::Socket& socket,
                                                                const dsemu::Emulator& server) {
    vsp::net::Endpoint destination{0, server.Snapshot().dataPort};
    vsp::net::ParseAddress(server.Configuration().ip, &destination.address);
    return [&socket, destination](std::span<const std::uint8_t> bytes) {
        vsp::net::Policy policy;
        for (std::size_t offset = 0; offset < bytes.size(); offset += kPacketSize) {
            std::size_t length = std::min<std::size_t>(kPacketSize, bytes.size() - offset);
            if (socket.SendTo(policy, bytes.data() + offset, length, destination) !=
                static_cast<long>(length))
                return false;
        }
        return true;
    };
}

vsp::net::Socket OpenPlainSocket() {
    return vsp::net::Socket::Open(vsp::net::Kind::Udp, vsp::net::Blocking::Yes);
}

struct Figure {
    double value = 0;
    bool ok = false;
};

void PrintRow(const char* what, const char* unit, Figure port, Figure plain, bool higherIsBetter) {
    if (!port.ok || !plain.ok) {
        std::printf("%-34s %s\n", what, "did not complete");
        return;
    }
    double ratio = plain.value != 0 ? port.value / plain.value : 0;
    std::printf("%-34s %12.2f %12.2f  %-8s ratio %.2f (%s)\n", what, port.value, plain.value, unit,
                ratio,
                higherIsBetter ? "port/plain, higher is better" : "port/plain, lower is better");
}

// 1. One stream.
void MeasureThroughput(PortMachine& machine, const Sizes& sizes) {
    std::unique_ptr<dsemu::Emulator> portServer = StartDeviceServer(0, false);
    std::unique_ptr<dsemu::Emulator> plainServer = StartDeviceServer(1, false);
    if (!portServer || !plainServer)
        return;
    std::string name = machine.AddPort(0, *portServer, kPacketSize);
    HANDLE port = PortMachine::Open(name);
    vsp::net::Socket socket = OpenPlainSocket();
    auto megabytesPerSecond = [&](dsemu::Emulator& server, auto send) {
        Stream(server, kWriteSize * 4, kWriteSize, send); // warm up: connect, synchronise
        auto start = Clock::now();
        bool ok = Stream(server, sizes.singleStream, kWriteSize, send);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return Figure{sizes.singleStream / 1e6 / seconds, ok};
    };
    Figure viaPort =
        port != INVALID_HANDLE_VALUE ? megabytesPerSecond(*portServer, PortWriter(port)) : Figure{};
    Figure plain = megabytesPerSecond(*plainServer, SocketWriter(socket, *plainServer));
    PrintRow("1. throughput, one stream", "MB/s", viaPort, plain, true);
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
}

// 2. Round trip of one byte; the median of many.
void MeasureRoundTrip(PortMachine& machine, const Sizes& sizes) {
    std::unique_ptr<dsemu::Emulator> portServer = StartDeviceServer(2, true);
    std::unique_ptr<dsemu::Emulator> plainServer = StartDeviceServer(3, true);
    if (!portServer || !plainServer)
        return;
    std::string name = machine.AddPort(1, *portServer, kPacketSize);
    HANDLE port = PortMachine::Open(name);
    // A read returns as soon as a byte is there.
    constexpr DWORD kForever = 0xFFFFFFFF;
    COMMTIMEOUTS timeouts{kForever, kForever, 1000, 0, 0};
    if (port != INVALID_HANDLE_VALUE)
        SetCommTimeouts(port, &timeouts);
    auto viaPort = [port] {
        std::uint8_t byte = 0x31;
        DWORD done = 0;
        return WriteFile(port, &byte, 1, &done, nullptr) && done == 1 &&
               ReadFile(port, &byte, 1, &done, nullptr) && done == 1;
    };
    vsp::net::Socket socket = OpenPlainSocket();
    vsp::net::Endpoint destination{0, plainServer->Snapshot().dataPort};
    vsp::net::ParseAddress(plainServer->Configuration().ip, &destination.address);
    auto plain = [&socket, destination] {
        vsp::net::Policy policy;
        std::uint8_t byte = 0x31;
        vsp::net::Endpoint source;
        bool truncated = false;
        return socket.SendTo(policy, &byte, 1, destination) == 1 &&
               socket.ReceiveFrom(&byte, 1, &source, &truncated) == 1;
    };
    auto medianMicroseconds = [&](const std::function<bool()>& roundTrip) {
        std::vector<double> times;
        for (unsigned i = 0; i < sizes.roundTrips + 50; ++i) {
            auto start = Clock::now();
            if (!roundTrip()) {
                std::fprintf(stderr, "port_bench: round trip %u got no echo\n", i + 1);
                return Figure{};
            }
            if (i >= 50) // the first ones connect and synchronise
                times.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return Figure{times[times.size() / 2], true};
    };
    Figure portTime = port != INVALID_HANDLE_VALUE ? medianMicroseconds(viaPort) : Figure{};
    Figure plainTime = medianMicroseconds(plain);
    PrintRow("2. round trip of 1 byte (median)", "us", portTime, plainTime, false);
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
}

// 3. Many streams at once; every stream has its own sender thread and device server.
void MeasureManyPorts(PortMachine& machine, const Sizes& sizes) {
    std::vector<std::unique_ptr<dsemu::Emulator>> servers;
    for (unsigned i = 0; i < 2 * kStreamingPorts; ++i) {
        servers.push_back(StartDeviceServer(10 + i, false));
        if (!servers.back())
            return;
    }
    std::vector<HANDLE> ports;
    for (unsigned i = 0; i < kStreamingPorts; ++i)
        ports.push_back(PortMachine::Open(machine.AddPort(2 + i, *servers[i], kPacketSize)));
    std::vector<vsp::net::Socket> sockets;
    for (unsigned i = 0; i < kStreamingPorts; ++i)
        sockets.push_back(OpenPlainSocket());

    struct Result {
        Figure throughput;
        Figure cpu;
    };
    auto run =
        [&](const std::function<std::function<bool(std::span<const std::uint8_t>)>(unsigned)>&
                writer,
            unsigned serverBase) {
            for (unsigned i = 0; i < kStreamingPorts; ++i) // warm up
                Stream(*servers[serverBase + i], kWriteSize, kWriteSize, writer(i));
            std::vector<char> ok(kStreamingPorts, 0);
            double cpuStart = CpuSeconds();
            auto start = Clock::now();
            std::vector<std::thread> threads;
            for (unsigned i = 0; i < kStreamingPorts; ++i)
                threads.emplace_back([&, i] {
                    ok[i] = Stream(*servers[serverBase + i], sizes.perStreamingPort, kWriteSize,
                                   writer(i));
                });
            for (std::thread& thread : threads)
                thread.join();
            double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            double megabytes = kStreamingPorts * sizes.perStreamingPort / 1e6;
            bool all = std::all_of(ok.begin(), ok.end(), [](char one) { return one != 0; });
            return Result{{megabytes / seconds, all},
                          {(CpuSeconds() - cpuStart) * 1000 / megabytes, all}};
        };
    bool portsOpen = std::all_of(ports.begin(), ports.end(),
                                 [](HANDLE port) { return port != INVALID_HANDLE_VALUE; });
    Result viaPorts =
        portsOpen ? run([&](unsigned i) { return PortWriter(ports[i]); }, 0) : Result{};
    Result plain =
        run([&](unsigned i) { return SocketWriter(sockets[i], *servers[kStreamingPorts + i]); },
            kStreamingPorts);
    PrintRow("3. 64 streams, aggregate", "MB/s", viaPorts.throughput, plain.throughput, true);
    PrintRow("   CPU time per megabyte", "ms/MB", viaPorts.cpu, plain.cpu, false);
    for (HANDLE port : ports)
        if (port != INVALID_HANDLE_VALUE)
            CloseHandle(port);
}

} // namespace
} // namespace bench

int main(int argc, char** argv) {
    bool quick = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--quick")
            quick = true;
        else if (only.empty() &&
                 (argument == "throughput" || argument == "round-trip" || argument == "ports"))
            only = argument;
        else {
            std::cerr << "usage: port_bench [--quick] [throughput|round-trip|ports]\n";
            return 2;
        }
    }
    bench::Sizes sizes =
        quick ? bench::Sizes{4u << 20, 256u << 10, 500} : bench::Sizes{64u << 20, 2u << 20, 5000};
    std::printf("%-34s %12s %12s\n", "", "virtual port", "plain socket");
    bench::PortMachine machine;
    if (only.empty() || only == "throughput")
        bench::MeasureThroughput(machine, sizes);
    if (only.empty() || only == "round-trip")
        bench::MeasureRoundTrip(machine, sizes);
    if (only.empty() || only == "ports")
        bench::MeasureManyPorts(machine, sizes);
    return machine.Shutdown() ? 0 : 1;
}
