// Discovery by a real broadcast, in a network namespace the test makes for itself (a user and
// network namespace with a veth pair, nothing reaching out of it): emulated device servers on
// addresses of that network receive 255.255.255.255 as device servers on a segment do, and
// `vspbox ds discover` in host mode lists them. The address book's probes meet an address
// where nothing answers, once with ICMP through a raw socket and once through a ping socket.
// The test skips when the host makes no such namespace or veth pair for it.

#include "tests/exchange/exchange_fixture.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The script run inside the namespace. It refuses to send anything unless it runs in a network
// namespace other than the test's, and exits 77 when the veth pair cannot be made.
constexpr const char* kScript = R"script(
set -u
if [ "$(readlink /proc/self/ns/net)" = "$PARENT_NS" ]; then
    echo "not inside a network namespace of its own"; exit 3
fi
ip link set lo up || exit 77
ip link add v0 type veth peer name v1 2>/dev/null || exit 77
ip addr add 10.77.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up || exit 77
ip addr add 10.77.0.2/24 dev v0 && ip addr add 10.77.0.3/24 dev v0 || exit 77
ip addr add 10.77.0.4/24 dev v0 || exit 77
ip route add default dev v0 || exit 77
"$DSEMU" --ip 10.77.0.2 --mac 0.1.2.3.4.2 > "$STATE/d2.log" 2>&1 & D2=$!
"$DSEMU" --ip 10.77.0.3 --mac 0.1.2.3.4.3 --firmware V2.21 > "$STATE/d3.log" 2>&1 & D3=$!
"$DSEMU" --ip 10.77.0.4 --mac 0.1.2.3.4.4 --silent > "$STATE/d4.log" 2>&1 & D4=$!
for attempt in $(seq 1 200); do
    grep -q "device server" "$STATE/d2.log" && grep -q "device server" "$STATE/d3.log" &&
        grep -q "device server" "$STATE/d4.log" && break
    sleep 0.05
done
echo "== local"
"$VSPBOX" --state "$STATE/machine" ds discover --network host
"$VSPBOX" --state "$STATE/machine" reg import "$STATE/book.reg" > /dev/null
echo "== book"
"$VSPBOX" --state "$STATE/machine" ds discover --book --network host
# Ping sockets where the group range lets us have them (our group is 0 here): the same.
echo "0 0" > /proc/sys/net/ipv4/ping_group_range || exit 4
echo "== book with ping sockets"
"$VSPBOX" --state "$STATE/machine" ds discover --book --network host
kill $D2 $D3 $D4
wait
)script";

constexpr const char* kBook = "Windows Registry Editor Version 5.00\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OMBREL\\Scoutel\\DS0]\r\n"
                              "\"DestinationIp\"=dword:0a4d0002\r\n"
                              "\"Access\"=dword:00000000\r\n"
                              "\"Port\"=dword:0000ffff\r\n"
                              "\"Comment\"=\"answering\"\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OMBREL\\Scoutel\\DS1]\r\n"
                              "\"DestinationIp\"=dword:0a4d0009\r\n"
                              "\"Access\"=dword:00000000\r\n"
                              "\"Port\"=dword:0000ffff\r\n"
                              "\"Comment\"=\"nobody\"\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OMBREL\\Scoutel\\DS2]\r\n"
                              "\"DestinationIp\"=dword:0a4d0004\r\n"
                              "\"Access\"=dword:00000000\r\n"
                              "\"Port\"=dword:0000ffff\r\n"
                              "\"Comment\"=\"silent\"\r\n\r\n";

TEST(NetworkNamespaceTest, ARealBroadcastFindsTheSegmentsDeviceServers) {
    // The package list of the build machine installs ip: without it the test fails rather
    // than skips. Only a host that makes no namespace or veth pair for us is a reason to skip.
    ASSERT_EQ(exchange_test::RunCommand("command -v ip").exitCode, 0)
        << "iproute2's ip is not installed (apt-get install iproute2)";
    if (exchange_test::RunCommand("unshare -rn true").exitCode != 0)
        GTEST_SKIP() << "no user and network namespace can be made here";
    vsp::test::TempFolder state;
    std::ofstream(state.Path() / "book.reg", std::ios::binary) << kBook;
    std::ofstream(state.Path() / "script.sh") << kScript;
    std::string parent = std::filesystem::read_symlink("/proc/self/ns/net").string();
    std::string command = "PARENT_NS='" + parent + "' STATE='" + state.Path().string() +
                          "' DSEMU='" + DSEMU_PROGRAM + "' VSPBOX='" + VSPBOX_PROGRAM +
                          "' unshare -rn sh '" + (state.Path() / "script.sh").string() + "'";
    exchange_test::CommandOutcome outcome = exchange_test::RunCommand(command);
    if (outcome.exitCode == 77)
        GTEST_SKIP() << "the namespace has no veth pair here: " << outcome.output;
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;

    std::string local = "== local\n"
                        "Local Device Servers: 2\n"
                        "1. 0.1.2.3.4.2  10.77.0.2 (local)\n"
                        "   icons: status normal, connection -, session -\n"
                        "   Device Server is operating normally\n"
                        "   Connection is closed (Device Server is idle)\n"
                        "2. 0.1.2.3.4.3  10.77.0.3 (local)\n"
                        "   icons: status no-status, connection -, session -\n";
    EXPECT_NE(outcome.output.find(local), std::string::npos) << outcome.output;
    std::string book = "Device Servers from the Address Book: 3\n"
                       "1. 10.77.0.2 (local)  UDP (65535)  \"answering\"\n"
                       "   icons: status normal, connection -, session -\n"
                       "   Device Server is operating normally\n"
                       "   Connection is closed (Device Server is idle)\n"
                       "2. 10.77.0.9  UDP (65535)  \"nobody\"\n"
                       "   icons: status -, connection -, session -\n"
                       "   No response received from this IP-address (and port).\n"
                       "3. 10.77.0.4  UDP (65535)  \"silent\"\n"
                       "   icons: status not-a-device-server, connection -, session -\n"
                       "   Although there is SOME device at this IP-address it appears that this "
                       "is not a Device Server.\n";
    std::size_t first = outcome.output.find("== book\n" + book);
    EXPECT_NE(first, std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("== book with ping sockets\n" + book), std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("ICMP echo: unavailable"), std::string::npos) << outcome.output;
}

} // namespace
