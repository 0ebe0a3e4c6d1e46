#pragma once
// Device servers for the end-to-end tests: dsemu emulators on loopback addresses of their own,
// with data ports the system chose, and what reached them read back as one ordered list of
// commands and data.

#include "tools/dsemu/dsemu.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vsp::test {

// A loopback address no other test process uses: 127.a.b.c from the process id and a count.
std::string UniqueLoopback();
// A UDP port of the host that nothing holds when the test picks it, for a port to listen on;
// "0" when none could be had.
std::string FreeUdpPort();

struct ServerOptions {
    dsemu::Transport transport = dsemu::Transport::Udp;
    bool inband = false; // in-band commands on the data connection
    bool echo = true;    // data received go back to their sender
    dsemu::Routing routing = dsemu::Routing::Server;
    std::string destination; // "a.b.c.d:port" for client routing
    std::map<std::string, std::string> settings;
};

// Started on a fresh address with a free data port; null (and a test failure) when it cannot.
std::unique_ptr<dsemu::Emulator> StartDeviceServer(const ServerOptions& options = {});

// The server's address as a number (127.0.0.1 is 0x7F000001), as a port's `DestinationIp`
// value ("0x7F......"), and its data port.
std::uint32_t IpOf(const dsemu::Emulator& server);
std::string DestinationIpValue(const dsemu::Emulator& server);
std::string DataPortValue(const dsemu::Emulator& server);

// What reached the server, in order of arrival: "cmd:<text>" for every command (on the command
// port or, with in-band commands on, inside the data), "data:<bytes>" for each run of data.
std::vector<std::string> ReceivedEvents(const dsemu::Emulator& server);

// The data of ReceivedEvents, joined: every data byte that reached the server, in order.
std::string ReceivedData(const dsemu::Emulator& server);

// The session's check, as the port's users see it: some synchronisation ran (PG2 ... PNB),
// the last baud rate, parity and data bits sent before `data` are `expected` (in that order of
// names: PBR, PPR, PBB), and `data` arrived once, after them, with nothing else. An empty
// string when it holds, else what is wrong.
std::string CheckSession(const std::vector<std::string>& events, const std::string& data,
                         const std::vector<std::string>& expected);

} // namespace vsp::test
