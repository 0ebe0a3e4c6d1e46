#include "platform/machine/own_address.h"

#include "platform/kernel/kernel.h"
#include "platform/net/announcement.h"
#include "platform/net/policy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace vsp {

namespace {

constexpr const char* kAddressFileName = "address";
// The block the addresses are chosen in: 127.254.0.0/16, away from the low addresses people
// give their emulated device servers by hand.
constexpr std::uint32_t kFirstChoice = net::MakeAddress(127, 254, 0, 0);
// Candidates tried before the boot gives up (each is free unless something binds it).
constexpr int kMostCandidates = 64;
// The host's tables of bound sockets, and the most lines read of each.
constexpr const char* kSocketTables[] = {"/proc/net/udp", "/proc/net/tcp"};
constexpr int kMostSocketLines = 65536;

// The local addresses of the host's IPv4 sockets (another computer's, an emulated device
// server's), as the host lists them. A socket bound to 0.0.0.0 names no address: it is left
// out, since it keeps no single address from being taken.
std::vector<std::uint32_t> BoundAddresses() {
    std::vector<std::uint32_t> addresses;
    for (const char* table : kSocketTables) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        for (int count = 0; count < kMostSocketLines && std::getline(in, line); ++count) {
            // "  12: 1600007F:FFFF ...": the address as the host keeps it in memory, in hex.
            std::size_t colon = line.find(':');
            if (colon == std::string::npos || colon + 10 > line.size() || line[colon + 10] != ':')
                continue;
            std::string hex = line.substr(colon + 2, 8);
            if (hex.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
                continue;
            std::uint32_t stored = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
            if (stored != 0)
                addresses.push_back(ntohl(stored));
        }
    }
    return addresses;
}

// Whether nothing of this host holds `address`: no emulator announced there, no socket bound.
bool IsFree(std::uint32_t address, const std::vector<std::uint32_t>& taken) {
    return std::find(taken.begin(), taken.end(), address) == taken.end();
}

std::uint32_t ChooseAddress() {
    std::vector<std::uint32_t> taken = net::AnnouncedAddresses(net::AnnouncementFolder());
    std::vector<std::uint32_t> bound = BoundAddresses();
    taken.insert(taken.end(), bound.begin(), bound.end());
    std::random_device seed;
    std::mt19937 random(seed());
    // The last number 1-254: neither a network's nor a broadcast's.
    std::uniform_int_distribution<std::uint32_t> pick(0, 255 * 254 - 1);
    for (int candidate = 0; candidate < kMostCandidates; ++candidate) {
        std::uint32_t number = pick(random);
        std::uint32_t address = kFirstChoice | (number / 254) << 8 | (number % 254 + 1);
        if (IsFree(address, taken))
            return address;
    }
    throw BootError("no free loopback address of 127.254.0.0/16 was found for this computer");
}

} // namespace

std::uint32_t OwnLoopbackAddress(const std::filesystem::path& stateFolder) {
    std::filesystem::path file = stateFolder / kAddressFileName;
    std::ifstream in(file);
    if (in) {
        std::string line;
        // An address is at most 15 characters: a longer line is no address.
        char text[32] = {};
        in.getline(text, sizeof text);
        line = text;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        std::uint32_t address = 0;
        if (!net::ParseAddress(line, &address) || !net::IsLoopback(address) ||
            (address & 0xFF) == 0 || (address & 0xFF) == 0xFF)
            throw BootError("the file " + file.string() +
                            " holds no loopback address of this computer (127.x.y.z); remove it "
                            "and the next boot chooses one");
        return address;
    }
    std::uint32_t address = ChooseAddress();
    std::filesystem::path written = file;
    written += ".new";
    {
        std::ofstream out(written, std::ios::trunc);
        out << net::AddressText(address) << "\n";
        if (!out.flush())
            throw BootError("cannot write " + written.string());
    }
    std::error_code error;
    std::filesystem::rename(written, file, error);
    if (error)
        throw BootError("cannot write " + file.string() + ": " + error.message());
    return address;
}

} // namespace vsp
