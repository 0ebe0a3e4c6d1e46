// The Winsock layer: calls over the machine's network policy, and events reported as messages
// (WSAAsyncSelect and the class library's asynchronous sockets).

#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "platform/ui/async_socket.h"
#include "tests/exchange/exchange_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace exchange_test {
namespace {

// The recording window procedure picks out socket reports by this one message number; every other
// message goes to DefWindowProcA.
constexpr UINT kSocketMessage = 0x0400 + 77;

// The port goes through htons into network byte order and the dotted string through inet_addr.
// Port 0 is used below so that bind picks a free port.
sockaddr_in Address(const std::string& ip, USHORT port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr(ip.c_str());
    return address;
}

// This only reinterprets the same storage as the generic sockaddr the Winsock calls take, so the
// sockaddr_in must outlive the call it is passed to.
const sockaddr* AsAddress(const sockaddr_in& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

// Pumps this thread's messages until `done` holds (at most five seconds).
template <class Done> bool PumpUntil(Done done) {
    // The deadline is fixed once before the loop, so the whole wait is bounded however many
    // messages arrive. On timeout it returns false, which is why callers wrap it in ASSERT_TRUE.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before any wait, so one that already holds returns true at once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Socket reports reach RecordingProcedure only when PumpMessages dispatches them. Waiting
        // up to 20 ms first keeps the loop from spinning while nothing is queued.
        vsp::ui::WaitForMessage(std::chrono::milliseconds(20));
        vsp::ui::PumpMessages();
    }
    return true;
}

// A window that keeps the socket reports it gets.
std::vector<std::pair<SOCKET, LPARAM>> g_reports;

// WSAAsyncSelect puts the socket in wParam and the event and error in lParam. Both are kept in
// arrival order in the shared g_reports, so a test that reads it clears it first.
LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kSocketMessage) {
        g_reports.emplace_back(static_cast<SOCKET>(wParam), lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The class is registered on each call and the result of RegisterClassA is ignored. A zero-size
// popup with no parent serves only as the target for socket messages.
HWND RecordingWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.lpszClassName = "WinsockTestWindow";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "WinsockTestWindow", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           nullptr, nullptr);
}

// WSAGETSELECTEVENT takes the event from the low word of lParam, so an error carried in the high
// word does not change the count.
int CountEvents(SOCKET socket, WORD event) {
    int count = 0;
    for (const auto& [reported, lParam] : g_reports)
        if (reported == socket && WSAGETSELECTEVENT(lParam) == event)
            ++count;
    return count;
}

TEST_F(ExchangeTest, CallsFailBeforeTheLayerStarts) {
    WSACleanup();
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data{};
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
}

TEST_F(ExchangeTest, DatagramsKeepThePolicyAndTheirAddresses) {
    std::string ip = NextTestIp();
    SOCKET receiver = socket(AF_INET, SOCK_DGRAM, 0);
    SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local = Address(ip, 0);
    // Binding to port 0 lets the layer choose the port. getsockname reads the chosen port back,
    // which is why the sender targets bound and not local.
    ASSERT_EQ(bind(receiver, AsAddress(local), sizeof local), 0);
    sockaddr_in bound{};
    int length = sizeof bound;
    ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_NE(bound.sin_port, 0);

    ASSERT_EQ(sendto(sender, "hello", 5, 0, AsAddress(bound), sizeof bound), 5);
    char buffer[16];
    sockaddr_in from{};
    int fromLength = sizeof from;
    ASSERT_EQ(recvfrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                       &fromLength),
              5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // In host order, the top octet of the source address must be 127, so the datagram arrived from
    // a loopback address.
    EXPECT_EQ(ntohl(from.sin_addr.s_addr) >> 24, 127u);

    // Nothing leaves loopback, and a broadcast needs SO_BROADCAST.
    sockaddr_in outside = Address("10.1.2.3", 65535);
    // The address is outside loopback, so the send fails with WSAEACCES instead of being sent.
    EXPECT_EQ(sendto(sender, "x", 1, 0, AsAddress(outside), sizeof outside), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);
    // Registering the test ip as a broadcast target is not enough on its own. The send below still
    // fails with WSAEACCES until the socket sets SO_BROADCAST.
    TheMachine().Network().AddBroadcastTarget(HostOrder(ip));
    sockaddr_in broadcast = Address("255.255.255.255", ntohs(bound.sin_port));
    EXPECT_EQ(sendto(sender, "b", 1, 0, AsAddress(broadcast), sizeof broadcast), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);
    BOOL on = TRUE;
    ASSERT_EQ(setsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), sizeof on),
              0);
    EXPECT_EQ(sendto(sender, "bcast", 5, 0, AsAddress(broadcast), sizeof broadcast), 5);
    // A datagram larger than the buffer fills it and says so.
    EXPECT_EQ(recvfrom(receiver, buffer, 2, 0, nullptr, nullptr), SOCKET_ERROR);
    // The 5-byte datagram "bcast" meets a 2-byte buffer. recvfrom fails with WSAEMSGSIZE, yet the
    // buffer still holds the first 2 bytes, "bc".
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::string(buffer, 2), "bc");

    EXPECT_EQ(closesocket(receiver), 0);
    // After the first close the handle is no longer a socket, so a second close fails with
    // WSAENOTSOCK.
    EXPECT_EQ(closesocket(receiver), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    closesocket(sender);
}

TEST_F(ExchangeTest, ARawIcmpSocketOpensOrIsRefusedCleanly) {
    // Both outcomes pass. A refusal at creation must carry WSAEACCES, and an opened socket still
    // gets WSAEACCES when it sends to an address outside loopback.
    SOCKET raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (raw == INVALID_SOCKET) {
        EXPECT_EQ(WSAGetLastError(), WSAEACCES);
        return;
    }
    sockaddr_in outside = Address("10.1.2.3", 0);
    char echo[8] = {8, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sendto(raw, echo, sizeof echo, 0, AsAddress(outside), sizeof outside), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);
    closesocket(raw);
}

TEST_F(ExchangeTest, AnIcmpSocketTheMachineWithholdsIsRefusedAsTheHostRefusesOne) {
    // With ICMP withheld, creating the raw socket fails with the same WSAEACCES as a refusal by
    // the host. Ordinary datagram sockets still open.
    TheMachine().Network().SetIcmpAllowed(false);
    EXPECT_EQ(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);
    SOCKET udp = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_NE(udp, INVALID_SOCKET);
    closesocket(udp);
}

TEST_F(ExchangeTest, AsyncSelectReportsEachReadOnceUntilItIsRead) {
    g_reports.clear();
    HWND window = RecordingWindow();
    ASSERT_NE(window, nullptr);
    std::string ip = NextTestIp();
    SOCKET receiver = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = Address(ip, 0);
    ASSERT_EQ(bind(receiver, AsAddress(local), sizeof local), 0);
    int length = sizeof local;
    // getsockname writes the chosen port into local, which the sender then uses as its
    // destination.
    getsockname(receiver, reinterpret_cast<sockaddr*>(&local), &length);
    ASSERT_EQ(WSAAsyncSelect(receiver, window, kSocketMessage, FD_READ), 0);
    // Both 3-byte datagrams are queued before any read, so the receiver has data left after its
    // first recv.
    SOCKET sender = socket(AF_INET, SOCK_DGRAM, 0);
    for (const char* text : {"one", "two"})
        sendto(sender, text, 3, 0, AsAddress(local), sizeof local);

    ASSERT_TRUE(PumpUntil([&] { return CountEvents(receiver, FD_READ) >= 1; }));
    // Another 100 ms of pumping must bring no second FD_READ, even though a datagram is still
    // waiting. A further report comes only after a recv.
    vsp::ui::WaitForMessage(std::chrono::milliseconds(100));
    vsp::ui::PumpMessages();
    EXPECT_EQ(CountEvents(receiver, FD_READ), 1); // not again before a read
    char buffer[8];
    EXPECT_EQ(recv(receiver, buffer, sizeof buffer, 0), 3);
    // The first recv re-arms FD_READ, and because one datagram remains, a second report arrives.
    ASSERT_TRUE(PumpUntil([&] { return CountEvents(receiver, FD_READ) >= 2; }));
    EXPECT_EQ(recv(receiver, buffer, sizeof buffer, 0), 3);
    // With the queue empty, recv fails with WSAEWOULDBLOCK instead of waiting.
    EXPECT_EQ(recv(receiver, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    closesocket(receiver);
    closesocket(sender);
    DestroyWindow(window);
}

// The fields are public so that tests can poll them from PumpUntil. connectError starts at -1 so
// that a reported 0 can be told apart from no report.
class CRecordingSocket : public CAsyncSocket {
public:
    int connects = 0;
    int connectError = -1;
    int closes = 0;
    std::string received;

protected:
    void OnConnect(int errorCode) override {
        ++connects;
        connectError = errorCode;
    }
    // Each callback reads up to 64 bytes and appends them, so data split across several reports
    // builds up in order. A result of 0 or less appends nothing.
    void OnReceive(int errorCode) override {
        char buffer[64];
        int count = Receive(buffer, sizeof buffer);
        if (count > 0)
            received.append(buffer, static_cast<std::size_t>(count));
    }
    void OnClose(int errorCode) override { ++closes; }
};

TEST_F(ExchangeTest, AnAsyncStreamSocketConnectsReceivesAndSeesTheClose) {
    ASSERT_TRUE(AfxSocketInit());
    std::string ip = NextTestIp();
    CAsyncSocket listener;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, FD_ACCEPT, ip.c_str()));
    ASSERT_TRUE(listener.Listen());
    CString listenIp;
    UINT listenPort = 0;
    ASSERT_TRUE(listener.GetSockName(listenIp, listenPort));

    CRecordingSocket client;
    ASSERT_TRUE(client.Create(0, SOCK_STREAM, FD_READ | FD_CONNECT | FD_CLOSE));
    // Connect on this asynchronous socket returns FALSE with WSAEWOULDBLOCK, and the outcome
    // arrives later through OnConnect.
    EXPECT_FALSE(client.Connect(ip.c_str(), listenPort));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(PumpUntil([&] { return client.connects == 1; }));
    EXPECT_EQ(client.connectError, 0);

    CAsyncSocket accepted;
    // Accept is tried again on every pump round until the pending connection is there to take.
    ASSERT_TRUE(PumpUntil([&] { return listener.Accept(accepted) != FALSE; }));
    EXPECT_EQ(accepted.Send("ab", 2), 2);
    EXPECT_EQ(accepted.Send("cd", 2), 2);
    // The two 2-byte sends may arrive in one OnReceive or in two, so the test waits only for the
    // joined text.
    ASSERT_TRUE(PumpUntil([&] { return client.received == "abcd"; }));
    // Closing the accepted end is what delivers FD_CLOSE to the client.
    accepted.Close();
    ASSERT_TRUE(PumpUntil([&] { return client.closes == 1; }));

    // A refused connection reports its error.
    CRecordingSocket refused;
    ASSERT_TRUE(refused.Create(0, SOCK_STREAM, FD_CONNECT));
    // Once the listener is closed, nothing listens on listenPort. The connect's return value is
    // ignored, and the refusal is checked through OnConnect's error code.
    listener.Close();
    refused.Connect(ip.c_str(), listenPort);
    ASSERT_TRUE(PumpUntil([&] { return refused.connects == 1; }));
    EXPECT_EQ(refused.connectError, WSAECONNREFUSED);
}

} // namespace
} // namespace exchange_test
