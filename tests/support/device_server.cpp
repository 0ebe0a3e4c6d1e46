/*
 * Starts dsemu device servers for tests and reads back what reached them. StartDeviceServer puts
 * each emulator on its own loopback address from UniqueLoopback. IpOf, DestinationIpValue and
 * DataPortValue turn that address and the data port in use into the values a port's settings take.
 * ReceivedEvents replays the emulator's received frames into one ordered list of "cmd:" and
 * "data:" entries, decoding in-band commands out of the data stream when the server runs in-band.
 * ReceivedData and CheckSession both work from that list.
 */
#include "tests/support/device_server.h"

#include "platform/net/policy.h"
#include "tools/dsemu/framing.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace vsp::test {

// Example: pid 4660 on the first call gives 127.19.52.2. The second octet runs 1 to 250 and the
// last 2 to 251, so no 127.0.x.x address comes out; the last octet repeats every 250 calls.
std::string UniqueLoopback() {
    static std::atomic<unsigned> counter = 0;
    unsigned pid = static_cast<unsigned>(::getpid());
    unsigned count = counter.fetch_add(1);
    return "127." + std::to_string(1 + (pid >> 8) % 250) + "." + std::to_string(pid % 256) + "." +
           std::to_string(2 + count % 250);
}

// Port 0 with a zero address asks the system for any free port, and getsockname reads which one it
// gave. The socket is closed before returning, so the port is free only at the moment of the call.
std::string FreeUdpPort() {
    int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    bool bound = socket >= 0 &&
                 ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (socket >= 0)
        ::close(socket);
    return bound ? std::to_string(ntohs(address.sin_port)) : "0";
}

std::unique_ptr<dsemu::Emulator> StartDeviceServer(const ServerOptions& options) {
    dsemu::Config config;
    config.ip = UniqueLoopback();
    // DataPortValue reads the data port actually in use from Snapshot, not this 0.
    config.dataPort = 0;
    config.transport = options.transport;
    config.inband = options.inband;
    config.routing = options.routing;
    config.destination = options.destination;
    config.settings = options.settings;
    auto server = std::make_unique<dsemu::Emulator>(config);
    std::string error;
    if (!server->Start(&error)) {
        // ADD_FAILURE does not stop the test, so callers must check the returned pointer before
        // use.
        ADD_FAILURE() << "the device server did not start on " << config.ip << ": " << error;
        return nullptr;
    }
    // Read, change and write back, so only echo changes and the other knobs keep their values.
    dsemu::Knobs knobs = server->GetKnobs();
    knobs.echoData = options.echo;
    server->SetKnobs(knobs);
    return server;
}

std::uint32_t IpOf(const dsemu::Emulator& server) {
    std::uint32_t address = 0;
    vsp::net::ParseAddress(server.Configuration().ip, &address);
    return address;
}

std::string DestinationIpValue(const dsemu::Emulator& server) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", IpOf(server));
    return text;
}

std::string DataPortValue(const dsemu::Emulator& server) {
    return std::to_string(server.Snapshot().dataPort);
}

std::vector<std::string> ReceivedEvents(const dsemu::Emulator& server) {
    std::vector<std::string> events;
    std::string data;
    // Closes the current run of data so a command splits it. Data frames with no command between
    // them merge into one entry.
    auto endData = [&] {
        if (!data.empty())
            events.push_back("data:" + data);
        data.clear();
    };
    // One byte at a time, so that commands and data inside one block keep their order.
    dsemu::InbandDecoder decoder;
    bool inband = server.Configuration().inband;
    for (const dsemu::Frame& frame : server.Frames()) {
        // Only frames the server received count; those in the other direction are skipped.
        if (frame.direction != dsemu::Direction::Received)
            continue;
        if (frame.channel == dsemu::Channel::Command) {
            endData();
            events.push_back("cmd:" + std::string(frame.bytes.begin(), frame.bytes.end()));
            continue;
        }
        // Without in-band commands, data frames hold no commands and are taken whole.
        if (!inband) {
            data.append(frame.bytes.begin(), frame.bytes.end());
            continue;
        }
        // The decoder lives across frames, so a command split over two frames is still found.
        for (std::uint8_t byte : frame.bytes) {
            dsemu::DecodedStream decoded = decoder.Feed(std::span(&byte, 1));
            data.append(decoded.data.begin(), decoded.data.end());
            for (const dsemu::Bytes& command : decoded.commands) {
                endData();
                events.push_back("cmd:" + std::string(command.begin(), command.end()));
            }
        }
    }
    endData();
    return events;
}

std::string ReceivedData(const dsemu::Emulator& server) {
    std::string data;
    for (const std::string& event : ReceivedEvents(server))
        if (event.starts_with("data:"))
            data += event.substr(5);
    return data;
}

std::string CheckSession(const std::vector<std::string>& events, const std::string& data,
                         const std::vector<std::string>& expected) {
    std::string all;
    for (const std::string& event : events)
        all += " " + event;
    // `at` stays at events.size() until the data entry is found. A second data entry, or one with
    // other bytes, fails at once.
    std::size_t at = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].rfind("data:", 0) == 0) {
            if (events[i] != "data:" + data || at != events.size())
                return "unexpected data" + all;
            at = i;
        }
    }
    if (at == events.size())
        return "no data" + all;
    // Needs a cmd:PG20 followed by a cmd:PNB20, both before the data; no check here looks at
    // commands after the data.
    bool synchronised = false;
    for (std::size_t i = 0; i < at; ++i)
        if (events[i] == "cmd:PG20")
            for (std::size_t j = i + 1; j < at; ++j)
                synchronised = synchronised || events[j] == "cmd:PNB20";
    if (!synchronised)
        return "no synchronisation (PG20 ... PNB20) before the data" + all;
    for (const std::string& want : expected) {
        std::string last;
        for (std::size_t i = 0; i < at; ++i)
            if (events[i].compare(0, 7, "cmd:" + want.substr(0, 3)) == 0)
                last = events[i].substr(4);
        if (last != want)
            return "the last " + want.substr(0, 3) + " before the data is \"" + last + "\", not " +
                   want + ":" + all;
    }
    return "";
}

} // namespace vsp::test
