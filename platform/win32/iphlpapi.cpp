/*
 * Answers both IP helper queries with one fixed loopback entry, built from the constants below.
 * Each call first checks the caller's size. A null buffer, or one smaller than a single entry,
 * gets that size written back and an error. Otherwise the entry is zeroed whole and then filled,
 * so every field not set here reads 0 or null.
 */
#include "platform/win32/iphlpapi.h"

#include <cstring>

namespace {

// The loopback interface, in the forms the calls report it.
constexpr DWORD kInterfaceIndex = 1;
// Stored so its bytes in memory run 7F 00 00 01 on a little-endian host.
constexpr DWORD kAddressNetworkOrder = 0x0100007F; // 127.0.0.1
constexpr DWORD kMaskNetworkOrder = 0x000000FF;    // 255.0.0.0
constexpr DWORD kBroadcastNetworkOrder = 0xFFFFFF7F;
constexpr DWORD kReassemblySize = 65535;
constexpr UINT kAdapterTypeLoopback = 24;

// Copies at most size-1 characters, always terminates and cuts longer text; size must be at least
// 1.
void CopyText(char* target, std::size_t size, const char* text) {
    std::strncpy(target, text, size - 1);
    target[size - 1] = '\0';
}

void SetAddress(IP_ADDR_STRING* entry, const char* address, const char* mask) {
    CopyText(entry->IpAddress.String, sizeof entry->IpAddress.String, address);
    CopyText(entry->IpMask.String, sizeof entry->IpMask.String, mask);
}

} // namespace

DWORD GetIpAddrTable(PMIB_IPADDRTABLE table, ULONG* size, BOOL order) {
    (void)order; // one row is always in order
    if (size == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The row array holds exactly one row, so the struct's size is the whole size needed.
    if (table == nullptr || *size < sizeof(MIB_IPADDRTABLE)) {
        *size = sizeof(MIB_IPADDRTABLE);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memset(table, 0, sizeof(MIB_IPADDRTABLE));
    table->dwNumEntries = 1;
    MIB_IPADDRROW& row = table->table[0];
    row.dwAddr = kAddressNetworkOrder;
    row.dwIndex = kInterfaceIndex;
    row.dwMask = kMaskNetworkOrder;
    row.dwBCastAddr = kBroadcastNetworkOrder;
    row.dwReasmSize = kReassemblySize;
    return NO_ERROR;
}

DWORD GetAdaptersInfo(PIP_ADAPTER_INFO adapters, ULONG* size) {
    if (size == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (adapters == nullptr || *size < sizeof(IP_ADAPTER_INFO)) {
        *size = sizeof(IP_ADAPTER_INFO);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memset(adapters, 0, sizeof(IP_ADAPTER_INFO));
    IP_ADAPTER_INFO& adapter = *adapters;
    adapter.ComboIndex = kInterfaceIndex;
    CopyText(adapter.AdapterName, sizeof adapter.AdapterName, "{loopback}");
    CopyText(adapter.Description, sizeof adapter.Description, "Loopback interface");
    adapter.Index = kInterfaceIndex;
    adapter.Type = kAdapterTypeLoopback;
    adapter.DhcpEnabled = 0;
    SetAddress(&adapter.IpAddressList, "127.0.0.1", "255.0.0.0");
    SetAddress(&adapter.GatewayList, "0.0.0.0", "0.0.0.0");
    // Every Next pointer stays null from the memset, so each list holds just this one entry.
    SetAddress(&adapter.DhcpServer, "", "");
    return NO_ERROR;
}
