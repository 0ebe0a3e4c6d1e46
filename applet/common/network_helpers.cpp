// Socket-address and IPv4 routines.

#include "applet/common/network_helpers.h"

#include <cstring>

// The whole structure is zeroed so sin_zero is filled, and both values are turned from host to
// network order.
void MakeSockAddr(sockaddr_in* address, DWORD ipHostOrder, WORD portHostOrder) {
    std::memset(address, 0, sizeof(*address));
    address->sin_family = AF_INET;
    address->sin_port = htons(portHostOrder);
    address->sin_addr.s_addr = htonl(ipHostOrder);
}

DWORD QueryLocalIp() {
    char name[260] = {};
    // The socket layer's form takes an int length; with a size_t the C library's would be
    // chosen, which names the host computer rather than this one.
    if (gethostname(name, static_cast<int>(sizeof(name))) != 0)
        return 0;
    hostent* host = gethostbyname(name);
    if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr)
        return 0;
    DWORD address = 0;
    // The address is copied as raw bytes, which keeps network order; QueryLocalIpHostOrder turns
    // it round.
    std::memcpy(&address, host->h_addr_list[0], sizeof(address));
    return address;
}

DWORD QueryLocalIpHostOrder() {
    // The failure value 0 reads the same in either order.
    return ntohl(QueryLocalIp());
}

const char* IpToText(DWORD ipHostOrder) {
    in_addr address{};
    address.s_addr = htonl(ipHostOrder);
    return inet_ntoa(address);
}

BOOL IsUnicastIp(DWORD ipHostOrder) {
    BYTE last = static_cast<BYTE>(ipHostOrder & 0xFF);
    return ipHostOrder < 0xE0000000 && last != 0 && last != 255;
}

void DDX_IPAddress(CDataExchange* exchange, UINT id, DWORD* ipHostOrder) {
    HWND control = exchange->PrepareCtrl(static_cast<int>(id));
    if (!exchange->m_bSaveAndValidate) {
        ::SendMessageA(control, IPM_SETADDRESS, 0, static_cast<LPARAM>(*ipHostOrder));
        return;
    }
    DWORD address = 0;
    // IPM_GETADDRESS returns how many fields are filled, so a blank field gives fewer than 4. Fail
    // throws, which leaves *ipHostOrder unchanged.
    if (::SendMessageA(control, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)) != 4)
        exchange->Fail();
    *ipHostOrder = address;
}

void DDV_UnicastIp(CDataExchange* exchange, DWORD ipHostOrder, UINT messageId) {
    if (!exchange->m_bSaveAndValidate || IsUnicastIp(ipHostOrder))
        return;
    // The message is shown before Fail ends the exchange, so the user learns why the save was
    // refused.
    AfxMessageBox(messageId);
    exchange->Fail();
}
