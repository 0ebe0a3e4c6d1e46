/*
 * Finds the settings of the network adapter that carries this computer's own address, and the
 * local source address used to reach a given host. GetLocalNetworkSettings matches QueryLocalIp's
 * result against the IP address table to get an interface index. It then walks the adapter list
 * for that index and copies the DHCP flag, first address, mask and gateway into the settings, each
 * as a number and as text. It returns FALSE and leaves the settings unchanged when a step fails or
 * nothing matches.
 */
#include "applet/common/network_helpers.h"
#include "applet/wizard/conwiz_config.h"
#include "platform/win32/iphlpapi.h"

#include <vector>

namespace {

// A size the calls may ask for without being believed: far more than any computer's tables.
constexpr ULONG kMaximumTableSize = 1 << 20;

// A dotted address text as a number with the first octet most significant (0 when it does
// not parse).
DWORD ParseAddress(const char* text) {
    ULONG address = inet_addr(text);
    return address == INADDR_NONE ? 0 : ntohl(address);
}

void TakeAddress(const char* text, DWORD* address, CString* addressText) {
    *address = ParseAddress(text);
    *addressText = IpToText(*address);
}

} // namespace

BOOL GetLocalNetworkSettings(AdapterSettings* settings) {
    ULONG size = 0;
    // The first call, made without a buffer, only asks for the size; a size of zero or one above
    // the cap is refused before anything is allocated.
    DWORD result = GetIpAddrTable(nullptr, &size, FALSE);
    if ((result != ERROR_INSUFFICIENT_BUFFER && result != ERROR_BUFFER_OVERFLOW) || size == 0 ||
        size > kMaximumTableSize)
        return FALSE;
    std::vector<BYTE> tableBuffer(size);
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(tableBuffer.data());
    if (GetIpAddrTable(table, &size, FALSE) != NO_ERROR)
        return FALSE;
    const DWORD hostAddress = QueryLocalIp();
    // Counts the rows that fit in the bytes returned, so a dwNumEntries larger than the buffer
    // cannot lead past it; with a 4-byte header and 24-byte rows, 52 bytes hold 2 rows.
    const DWORD rows = (size - offsetof(MIB_IPADDRTABLE, table)) / sizeof(MIB_IPADDRROW);
    DWORD index = 0;
    bool found = false;
    for (DWORD row = 0; row < table->dwNumEntries && row < rows && !found; ++row) {
        if (table->table[row].dwAddr == hostAddress) {
            index = table->table[row].dwIndex;
            found = true;
        }
    }
    if (!found)
        return FALSE;

    size = 0;
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0 ||
        size > kMaximumTableSize)
        return FALSE;
    std::vector<BYTE> adapterBuffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(adapterBuffer.data());
    if (GetAdaptersInfo(adapters, &size) != NO_ERROR)
        return FALSE;
    for (const IP_ADAPTER_INFO* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
        if (adapter->Index != index)
            continue;
        settings->dhcpEnabled = adapter->DhcpEnabled != 0 ? 1 : 0;
        // Only the first entry of each list is taken, and text that does not parse is stored as 0.
        TakeAddress(adapter->IpAddressList.IpAddress.String, &settings->ip, &settings->ipText);
        TakeAddress(adapter->IpAddressList.IpMask.String, &settings->netmask,
                    &settings->netmaskText);
        TakeAddress(adapter->GatewayList.IpAddress.String, &settings->gateway,
                    &settings->gatewayText);
        return TRUE;
    }
    return FALSE;
}

DWORD LocalAddressToward(DWORD ipHostOrder) {
    SOCKET probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET)
        return 0;
    // Connecting a datagram socket only chooses the route and the source address.
    sockaddr_in target{};
    MakeSockAddr(&target, ipHostOrder, 65535);
    DWORD local = 0;
    if (connect(probe, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        sockaddr_in name{};
        int length = sizeof name;
        // getsockname reports the source address picked for that route; on any failure the result
        // stays 0.
        if (getsockname(probe, reinterpret_cast<sockaddr*>(&name), &length) == 0)
            local = ntohl(name.sin_addr.s_addr);
    }
    closesocket(probe);
    return local;
}
