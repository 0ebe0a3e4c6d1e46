// The network policy at the transport: in loopback mode a send or connect to any address
// outside 127.0.0.0/8 fails with STATUS_HOST_UNREACHABLE and nothing leaves the machine. The
// test runs in a network namespace of its own when it can make one, and there counts the
// packets the system sent.

#include "platform/machine/machine.h"
#include "tests/framework_net/test_sockets.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <net/if.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vsp::test {
namespace {

// Moves the calling thread (which opens the transport's sockets) into a new network namespace
// with its loopback interface up. False when the system does not allow it.
bool EnterOwnNetworkNamespace() {
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0)
        ::close(fd);
    return up;
}

// The namespace's counters of sent packets ("Ip:OutRequests", "Udp:OutDatagrams", ...).
std::map<std::string, long long> SentCounters() {
    std::ifstream snmp("/proc/thread-self/net/snmp");
    std::map<std::string, long long> counters;
    std::string header, values;
    while (std::getline(snmp, header) && std::getline(snmp, values)) {
        std::istringstream names(header), numbers(values);
        std::string protocol, name, ignored;
        names >> protocol;
        numbers >> ignored;
        long long number;
        while (names >> name && numbers >> number)
            if (name.starts_with("Out") || name == "ActiveOpens")
                counters[protocol + name] = number;
    }
    return counters;
}

class NetworkPolicyTest : public MachineTest {};

TEST_F(NetworkPolicyTest, LoopbackModeRefusesOtherDestinationsAndSendsNothing) {
    bool isolated = EnterOwnNetworkNamespace();
    std::map<std::string, long long> before = SentCounters();

    CUdpSocket udp;
    ASSERT_TRUE(udp.Open(0));
    CTcpSocket tcp;
    ASSERT_TRUE(tcp.Open(0));
    const std::uint32_t outside[] = {
        net::MakeAddress(10, 0, 0, 1),  net::MakeAddress(192, 168, 1, 20),
        net::MakeAddress(8, 8, 8, 8),   net::MakeAddress(224, 0, 0, 1),
        net::MakeAddress(128, 0, 0, 1), 0};
    for (std::uint32_t address : outside) {
        TDI_ADDRESS_IP destination = LoopbackAddress(65535, address);
        EXPECT_FALSE(udp.SendTo(&destination, const_cast<char*>("X"), 1, 0))
            << net::AddressText(address);
        EXPECT_EQ(udp.GetStatus(), STATUS_HOST_UNREACHABLE);
        EXPECT_FALSE(tcp.Connect(&destination, 1000)) << net::AddressText(address);
        EXPECT_EQ(tcp.GetStatus(), STATUS_HOST_UNREACHABLE);
    }
    if (!isolated)
        GTEST_SKIP() << "no network namespace of its own: the statuses were checked, the "
                        "packet counts cannot be";
    EXPECT_EQ(SentCounters(), before);

    // The counters do count: a datagram to a loopback address shows.
    TDI_ADDRESS_IP loopback = LoopbackAddress(9);
    ASSERT_TRUE(udp.SendTo(&loopback, const_cast<char*>("X"), 1, 0));
    EXPECT_GT(SentCounters()["Udp:OutDatagrams"], before["Udp:OutDatagrams"]);
}

} // namespace
} // namespace vsp::test
