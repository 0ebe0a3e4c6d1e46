// port_bench: a virtual port against plain sockets, side by side, on loopback.
//  1. Throughput: an application writes to a port in 16 KB writes and the port sends them to a
//     device server in packets of 255 bytes (the largest packet a user can set) and of 1024:
//     UDP datagrams, and a TCP stream with the serial commands out of band and in band. Against
//     two plain senders of the same bytes to another device server: one that sends each packet
//     with a call of its own (a datagram, or a write of a packet), and a batched one that does
//     the best a program could (all datagrams of a write in one sendmmsg, each its own
//     message, or each 16 KB in one write).
//  2. Round trip: one byte written to a port and its echo read back; against a plain socket.
//  3. Many ports (64 by default) streaming at once, one device server each: aggregate
//     throughput and CPU time per megabyte (the process's, receivers included); against as
//     many plain and batched senders.
//  4. Boot: a machine with 64 ports, and one with 254 (or --ports N), booted again on their
//     state folders in turns, five times each: the median wall and CPU time and the pool
//     allocations of a boot of each.
// Each figure of 1 to 3 is printed with its ratios to the baselines. A UDP sender keeps at
// most a window of datagrams that its device server has not received yet, so that none is
// lost to a full receive buffer and both sides run at the rate the receiver takes them; TCP
// holds its senders back by itself. The first line says the machine's load when the run
// started.
//
//   port_bench [--quick] [--ports N] [--size BYTES] [--link udp|tcp|inband]
//              [throughput|round-trip|ports|boot]
//
// --ports N (1 to 254) sets the port count of 3. and of the larger boot of 4.; --size BYTES
// (1 to 16384) runs 1. with that packet size alone and sends 3. in packets of that size;
// --link runs 1. to 3. over that link alone.

#include "bench/bench_ports.h"
#include "bench/senders.h"
#include "platform/net/socket.h"
#include "platform/win32/comm.h"
#include "platform/win32/file.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The packet sizes of 1.: 255 bytes, the largest packet (MaxLength) the tools let a user set,
// then 1024, which the bench writes into the port's device key itself (the driver takes any
// length there): beside 255 it tells the cost of a packet apart from the cost of its bytes.
constexpr std::uint32_t kPacketSizes[] = {255, 1024};
// The packet size of the ports of 2. to 4. (of 3. unless --size gives another).
constexpr std::uint32_t kBulkPacketSize = 1024;
constexpr std::size_t kWriteSize = 16 * 1024;
constexpr unsigned kDefaultStreamingPorts = 64;
constexpr unsigned kMostPorts = 254;
constexpr unsigned kSmallBoot = 64;
// Device servers and ports of each link get numbers of their own.
constexpr unsigned kNumbersPerLink = 600;

struct Sizes {
    std::uint64_t singleStream;
    std::uint64_t perStreamingPort;
    unsigned roundTrips;
    unsigned bootRounds;
};

struct Options {
    bool quick = false;
    unsigned ports = kDefaultStreamingPorts;
    bool portsGiven = false;
    std::optional<std::uint32_t> packetSize; // --size: 1. with this size alone, 3. in it
    std::optional<Link> link;                // --link: 1. to 3. over this link alone
    std::string only;                        // one figure, or all when empty
};

unsigned LinkIndex(Link link) {
    return static_cast<unsigned>(link);
}

// Rows that did not complete: the run fails then.
std::atomic<unsigned> g_incompleteRows = 0;

struct Figure {
    double value = 0;
    bool ok = false;
};

void PrintHeader() {
    std::printf("%-44s %10s %10s %10s %-6s %s\n", "", "port", "plain", "batched", "",
                "port/plain port/batched");
}

// A row: the port's figure, the plain sender's and the batched one's (none for a round
// trip), and the ratios.
void PrintRow(const std::string& what, const char* unit, Figure port, Figure plain,
              std::optional<Figure> batched, bool higherIsBetter) {
    if (!port.ok || !plain.ok || (batched && !batched->ok)) {
        std::printf("%-44s did not complete (%s; its reason is on standard error)\n", what.c_str(),
                    !port.ok    ? "the port's run"
                    : !plain.ok ? "the plain run"
                                : "the batched run");
        g_incompleteRows.fetch_add(1);
        return;
    }
    auto ratio = [&](Figure baseline) {
        return baseline.value != 0 ? port.value / baseline.value : 0;
    };
    char batchedValue[16] = "-";
    char batchedRatio[16] = "-";
    if (batched) {
        std::snprintf(batchedValue, sizeof batchedValue, "%.2f", batched->value);
        std::snprintf(batchedRatio, sizeof batchedRatio, "%.2f", ratio(*batched));
    }
    std::printf("%-44s %10.2f %10.2f %10s %-6s %10.2f %12s  (%s)\n", what.c_str(), port.value,
                plain.value, batchedValue, unit, ratio(plain), batchedRatio,
                higherIsBetter ? "higher is better" : "lower is better");
}

// 1. One stream over `link` in packets of `packetSize` bytes; `number` keeps the case's
// ports and device servers apart.
void MeasureThroughput(PortMachine& machine, const Sizes& sizes, Link link,
                       std::uint32_t packetSize, unsigned number, bool first) {
    std::unique_ptr<dsemu::Emulator> portServer = StartDeviceServer(2 * number, false, link);
    std::unique_ptr<dsemu::Emulator> plainServer = StartDeviceServer(2 * number + 1, false, link);
    if (!portServer || !plainServer) {
        g_incompleteRows.fetch_add(1);
        return;
    }
    std::string name = machine.AddPort(number, *portServer, packetSize, link);
    HANDLE port = PortMachine::Open(name);
    vsp::net::Socket socket = OpenPlainSocket(link, *plainServer);
    struct Result {
        Figure throughput;
        Figure senderCpu;
    };
    auto measure = [&](dsemu::Emulator& server, const Sender& send) {
        // Warm up: connect, synchronise.
        Stream(server, link, kWriteSize * 4, kWriteSize, packetSize, send);
        double cpuStart = ThreadCpuSeconds();
        auto start = Clock::now();
        bool ok = Stream(server, link, sizes.singleStream, kWriteSize, packetSize, send);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double megabytes = sizes.singleStream / 1e6;
        return Result{{megabytes / seconds, ok},
                      {(ThreadCpuSeconds() - cpuStart) * 1000 / megabytes, ok}};
    };
    Result viaPort =
        port != INVALID_HANDLE_VALUE ? measure(*portServer, PortWriter(port)) : Result{};
    Result plain = socket.IsOpen()
                       ? measure(*plainServer, PlainWriter(socket, *plainServer, link, packetSize))
                       : Result{};
    Result batched =
        socket.IsOpen()
            ? measure(*plainServer, BatchedWriter(socket, *plainServer, link, packetSize))
            : Result{};
    std::string what = std::string(first ? "1." : "  ") + " one stream, " + LinkName(link) + ", " +
                       std::to_string(packetSize) + "-byte packets";
    PrintRow(what, "MB/s", viaPort.throughput, plain.throughput, batched.throughput, true);
    PrintRow("     sender's CPU time per megabyte", "ms/MB", viaPort.senderCpu, plain.senderCpu,
             batched.senderCpu, false);
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
}

// 2. Round trip of one byte over `link`; the median of many.
void MeasureRoundTrip(PortMachine& machine, const Sizes& sizes, Link link, unsigned number,
                      bool first) {
    std::unique_ptr<dsemu::Emulator> portServer = StartDeviceServer(2 * number, true, link);
    std::unique_ptr<dsemu::Emulator> plainServer = StartDeviceServer(2 * number + 1, true, link);
    if (!portServer || !plainServer) {
        g_incompleteRows.fetch_add(1);
        return;
    }
    std::string name = machine.AddPort(number, *portServer, kBulkPacketSize, link);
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
    vsp::net::Socket socket = OpenPlainSocket(link, *plainServer);
    vsp::net::Endpoint destination = DataEndpoint(*plainServer);
    auto plain = [&socket, destination, link] {
        vsp::net::Policy policy;
        std::uint8_t byte = 0x31;
        if (link != Link::Udp)
            return socket.Send(&byte, 1) == 1 && socket.Receive(&byte, 1) == 1;
        vsp::net::Endpoint source;
        bool truncated = false;
        return socket.SendTo(policy, &byte, 1, destination) == 1 &&
               socket.ReceiveFrom(&byte, 1, &source, &truncated) == 1;
    };
    // The two take turns in blocks, so that both meet the machine in the same states (on a
    // shared virtual machine a plain socket's round trip alone moves between two modes from
    // one second to the next).
    constexpr unsigned kWarmUp = 50; // the first ones connect and synchronise
    constexpr unsigned kBlock = 100;
    struct Side {
        std::function<bool()> roundTrip;
        std::vector<double> times;
        bool failed = false;
    };
    std::array<Side, 2> sides{Side{viaPort}, Side{plain}};
    sides[0].failed = port == INVALID_HANDLE_VALUE;
    sides[1].failed = !socket.IsOpen();
    auto run = [](Side& side, unsigned count, bool keep) {
        for (unsigned i = 0; i < count && !side.failed; ++i) {
            auto start = Clock::now();
            if (!side.roundTrip()) {
                std::fprintf(stderr, "port_bench: a round trip got no echo\n");
                side.failed = true;
                return;
            }
            if (keep)
                side.times.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    };
    for (Side& side : sides)
        run(side, kWarmUp, false);
    for (unsigned done = 0; done < sizes.roundTrips; done += kBlock)
        for (Side& side : sides)
            run(side, std::min(kBlock, sizes.roundTrips - done), true);
    auto median = [](Side& side) {
        if (side.failed || side.times.empty())
            return Figure{};
        std::nth_element(side.times.begin(), side.times.begin() + side.times.size() / 2,
                         side.times.end());
        return Figure{side.times[side.times.size() / 2], true};
    };
    Figure portTime = median(sides[0]);
    Figure plainTime = median(sides[1]);
    std::string what =
        std::string(first ? "2." : "  ") + " round trip of 1 byte, " + LinkName(link) + " (median)";
    PrintRow(what, "us", portTime, plainTime, std::nullopt, false);
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
}

// 3. Many streams at once over `link`; every stream has its own sender thread and device
// server (the plain and the batched sender share theirs).
void MeasureManyPorts(PortMachine& machine, const Sizes& sizes, unsigned count,
                      std::uint32_t packetSize, Link link, unsigned numberBase, bool first) {
    std::vector<std::unique_ptr<dsemu::Emulator>> servers;
    for (unsigned i = 0; i < 2 * count; ++i) {
        servers.push_back(StartDeviceServer(numberBase + i, false, link));
        if (!servers.back()) {
            g_incompleteRows.fetch_add(1);
            return;
        }
    }
    std::vector<HANDLE> ports;
    for (unsigned i = 0; i < count; ++i)
        ports.push_back(
            PortMachine::Open(machine.AddPort(numberBase + i, *servers[i], packetSize, link)));
    std::vector<vsp::net::Socket> sockets;
    for (unsigned i = 0; i < count; ++i)
        sockets.push_back(OpenPlainSocket(link, *servers[count + i]));

    struct Result {
        Figure throughput;
        Figure cpu;
    };
    auto run = [&](const std::function<Sender(unsigned)>& writer, unsigned serverBase) {
        for (unsigned i = 0; i < count; ++i) // warm up
            Stream(*servers[serverBase + i], link, kWriteSize, kWriteSize, packetSize, writer(i));
        std::vector<char> ok(count, 0);
        double cpuStart = CpuSeconds();
        auto start = Clock::now();
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                ok[i] = Stream(*servers[serverBase + i], link, sizes.perStreamingPort, kWriteSize,
                               packetSize, writer(i));
            });
        for (std::thread& thread : threads)
            thread.join();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double megabytes = count * sizes.perStreamingPort / 1e6;
        bool all = std::all_of(ok.begin(), ok.end(), [](char one) { return one != 0; });
        return Result{{megabytes / seconds, all},
                      {(CpuSeconds() - cpuStart) * 1000 / megabytes, all}};
    };
    bool portsOpen = std::all_of(ports.begin(), ports.end(),
                                 [](HANDLE port) { return port != INVALID_HANDLE_VALUE; });
    bool socketsOpen = std::all_of(sockets.begin(), sockets.end(),
                                   [](const vsp::net::Socket& socket) { return socket.IsOpen(); });
    Result viaPorts =
        portsOpen ? run([&](unsigned i) { return PortWriter(ports[i]); }, 0) : Result{};
    Result plain =
        socketsOpen ? run(
                          [&](unsigned i) {
                              return PlainWriter(sockets[i], *servers[count + i], link, packetSize);
                          },
                          count)
                    : Result{};
    Result batched = socketsOpen ? run(
                                       [&](unsigned i) {
                                           return BatchedWriter(sockets[i], *servers[count + i],
                                                                link, packetSize);
                                       },
                                       count)
                                 : Result{};
    std::string what = std::string(first ? "3. " : "   ") + std::to_string(count) + " streams, " +
                       LinkName(link) + ", " + std::to_string(packetSize) + " B, aggregate";
    PrintRow(what, "MB/s", viaPorts.throughput, plain.throughput, batched.throughput, true);
    PrintRow("   CPU time per megabyte", "ms/MB", viaPorts.cpu, plain.cpu, batched.cpu, false);
    for (HANDLE port : ports)
        if (port != INVALID_HANDLE_VALUE)
            CloseHandle(port);
}

// 4. A machine with `count` ports, made and shut down, ready to be booted again; null when a
// port did not start.
std::unique_ptr<PortMachine> MachineWithPorts(unsigned count, const std::string& label) {
    auto machine = std::make_unique<PortMachine>("boot-" + std::to_string(count));
    constexpr std::uint32_t kNobody = 0x7F000001; // the ports are never opened
    constexpr std::uint16_t kDiscardPort = 9;
    for (unsigned i = 0; i < count; ++i)
        if (machine->AddPort(i, kNobody, kDiscardPort, kBulkPacketSize).empty()) {
            std::printf("%-44s port %u did not start (its reason is on standard error)\n",
                        label.c_str(), i + 1);
            return nullptr;
        }
    if (!machine->Shutdown())
        return nullptr;
    return machine;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The median of a machine's boots; the allocation count is the same at every boot.
BootCost MedianBoot(const std::vector<BootCost>& boots) {
    std::vector<double> walls, cpus;
    BootCost median = boots.back();
    for (const BootCost& boot : boots) {
        walls.push_back(boot.wallSeconds);
        cpus.push_back(boot.cpuSeconds);
        median.portsStarted = std::min(median.portsStarted, boot.portsStarted);
    }
    median.wallSeconds = Median(walls);
    median.cpuSeconds = Median(cpus);
    return median;
}

// Boots the machine of 64 ports and the one of `count` in turns, `rounds` times each, and
// prints the median boot of each: a moment of load on a shared computer then neither decides
// a figure nor falls on one size alone.
void MeasureBoots(unsigned count, unsigned rounds) {
    std::vector<unsigned> counts = {kSmallBoot};
    if (count != kSmallBoot)
        counts.push_back(count);
    std::vector<std::string> labels;
    std::vector<std::unique_ptr<PortMachine>> machines;
    for (unsigned ports : counts) {
        labels.push_back((labels.empty() ? "4. boot, " : "   boot, ") + std::to_string(ports) +
                         " ports");
        machines.push_back(MachineWithPorts(ports, labels.back()));
        if (!machines.back())
            return;
    }
    std::vector<std::vector<BootCost>> boots(machines.size());
    for (unsigned round = 0; round < rounds; ++round)
        for (size_t i = 0; i < machines.size(); ++i) {
            boots[i].push_back(machines[i]->Reboot());
            if (!machines[i]->Shutdown())
                return;
        }
    std::vector<BootCost> medians;
    for (size_t i = 0; i < machines.size(); ++i) {
        const BootCost& cost = medians.emplace_back(MedianBoot(boots[i]));
        std::printf("%-44s %9.1f ms wall %9.1f ms CPU %9llu pool allocations", labels[i].c_str(),
                    cost.wallSeconds * 1000, cost.cpuSeconds * 1000,
                    static_cast<unsigned long long>(cost.poolAllocations));
        if (cost.portsStarted != counts[i])
            std::printf(" (%u of %u ports started)", cost.portsStarted, counts[i]);
        std::printf("\n");
    }
    if (medians.size() < 2)
        return;
    const BootCost& small = medians[0];
    const BootCost& large = medians[1];
    auto ratio = [](double a, double b) { return b != 0 ? a / b : 0; };
    std::string what = "   " + std::to_string(count) + " / 64 ports";
    std::printf("%-44s %9.2f wall    %9.2f CPU    %9.2f allocations (linear: %.2f)\n", what.c_str(),
                ratio(large.wallSeconds, small.wallSeconds),
                ratio(large.cpuSeconds, small.cpuSeconds),
                ratio(static_cast<double>(large.poolAllocations),
                      static_cast<double>(small.poolAllocations)),
                static_cast<double>(count) / kSmallBoot);
}

// Each stream of 3. holds up to sixteen descriptors (its port's socket, the plain sender's, and
// the sockets and connections of its two device servers). The soft limit on open files is
// raised as far as the hard one lets it; false, said in one line, when the run would not fit.
bool EnoughOpenFiles(unsigned streams) {
    const rlim_t wanted = 16 * static_cast<rlim_t>(streams) + 256;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true;
    if (limit.rlim_cur < wanted && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur >= wanted)
        return true;
    std::cerr << "port_bench: " << streams << " streams need about " << wanted
              << " open files, and this process may open " << limit.rlim_cur
              << " (ulimit -n; the hard limit is " << limit.rlim_max << "): give fewer --ports\n";
    return false;
}

// The machine's load when the run starts: its figures depend on it.
void PrintLoad() {
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0;
    if (file >> one >> five)
        std::printf("load average %.1f (1 min), %.1f (5 min); %u processors\n", one, five,
                    std::thread::hardware_concurrency());
}

// A whole number in [low, high], or nothing.
std::optional<unsigned> NumberIn(const char* text, unsigned low, unsigned high) {
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    auto [rest, error] = std::from_chars(text, end, value);
    if (error != std::errc() || rest != end || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<Link> LinkNamed(const std::string& name) {
    if (name == "udp")
        return Link::Udp;
    if (name == "tcp")
        return Link::Tcp;
    if (name == "inband")
        return Link::TcpInband;
    return std::nullopt;
}

std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--quick") {
            options.quick = true;
        } else if ((argument == "--ports" || argument == "--size") && i + 1 < argc) {
            bool ports = argument == "--ports";
            std::optional<unsigned> value =
                ports ? NumberIn(argv[++i], 1, kMostPorts) : NumberIn(argv[++i], 1, kWriteSize);
            if (!value) {
                std::cerr << "port_bench: " << argument << " takes a number from 1 to "
                          << (ports ? kMostPorts : kWriteSize) << ", not \"" << argv[i] << "\"\n";
                return std::nullopt;
            }
            if (ports) {
                options.ports = *value;
                options.portsGiven = true;
            } else {
                options.packetSize = *value;
            }
        } else if (argument == "--link" && i + 1 < argc) {
            options.link = LinkNamed(argv[++i]);
            if (!options.link) {
                std::cerr << "port_bench: --link takes udp, tcp or inband, not \"" << argv[i]
                          << "\"\n";
                return std::nullopt;
            }
        } else if (options.only.empty() && (argument == "throughput" || argument == "round-trip" ||
                                            argument == "ports" || argument == "boot")) {
            options.only = argument;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

} // namespace
} // namespace bench

namespace {

int Measure(int argc, char** argv) {
    std::optional<bench::Options> options = bench::ParseArguments(argc, argv);
    if (!options) {
        std::cerr << "usage: port_bench [--quick] [--ports N] [--size BYTES] "
                     "[--link udp|tcp|inband] [throughput|round-trip|ports|boot]\n";
        return 2;
    }
    auto wanted = [&](const char* figure) {
        return options->only.empty() || options->only == figure;
    };
    bench::Sizes sizes = options->quick ? bench::Sizes{4u << 20, 256u << 10, 500, 3}
                                        : bench::Sizes{64u << 20, 2u << 20, 5000, 5};
    std::vector<bench::Link> links = {bench::Link::Udp, bench::Link::Tcp, bench::Link::TcpInband};
    if (options->link)
        links = {*options->link};
    if (wanted("ports") && !bench::EnoughOpenFiles(options->ports))
        return 1;
    bench::PrintLoad();
    bench::PrintHeader();
    bool clean = true;
    // Each case's ports and device servers have numbers of their own.
    auto numbers = [](bench::Link link, unsigned offset) {
        return 1 + bench::LinkIndex(link) * bench::kNumbersPerLink + offset;
    };
    if (wanted("throughput") || wanted("round-trip")) {
        bench::PortMachine machine;
        if (wanted("throughput")) {
            bool first = true;
            for (bench::Link link : links) {
                std::vector<std::uint32_t> packetSizes(std::begin(bench::kPacketSizes),
                                                       std::end(bench::kPacketSizes));
                if (options->packetSize)
                    packetSizes = {*options->packetSize};
                for (unsigned i = 0; i < packetSizes.size(); ++i) {
                    bench::MeasureThroughput(machine, sizes, link, packetSizes[i],
                                             numbers(link, 1 + i), first);
                    first = false;
                }
            }
        }
        if (wanted("round-trip")) {
            bool first = true;
            for (bench::Link link : links) {
                bench::MeasureRoundTrip(machine, sizes, link, numbers(link, 0), first);
                first = false;
            }
        }
        clean = machine.Shutdown();
    }
    if (wanted("ports")) {
        // Each row in a machine of its own, which holds that row's ports alone: the port
        // driver serves at most 255, and every row may take 254.
        bool first = true;
        for (bench::Link link : links) {
            bench::PortMachine machine("ports-" + std::to_string(bench::LinkIndex(link)));
            std::uint32_t packetSize = options->packetSize.value_or(bench::kBulkPacketSize);
            bench::MeasureManyPorts(machine, sizes, options->ports, packetSize, link,
                                    numbers(link, 10), first);
            first = false;
            clean = machine.Shutdown() && clean;
        }
    }
    if (wanted("boot"))
        bench::MeasureBoots(options->portsGiven ? options->ports : bench::kMostPorts,
                            sizes.bootRounds);
    if (bench::g_incompleteRows.load() != 0) {
        std::cerr << "port_bench: " << bench::g_incompleteRows.load()
                  << " figures did not complete\n";
        clean = false;
    }
    return clean ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // A failure ends the run with one line, never an abort.
    try {
        return Measure(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "port_bench: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "port_bench: the run failed with an unknown error\n";
    }
    return 1;
}
