#pragma once
// The IP helper calls the tools use to learn this computer's network settings: the table of
// its IPv4 addresses and the list of its adapters.
//
// The machine has one network interface as the sockets layer sees it: the loopback interface
// (index 1, 127.0.0.1/255.0.0.0, no gateway, no DHCP), the only address that gethostbyname
// gives for this computer. Both calls follow the platform's size protocol: a buffer that is
// missing or too small gets the size needed and ERROR_INSUFFICIENT_BUFFER (the address table)
// or ERROR_BUFFER_OVERFLOW (the adapters).

#include "platform/win32/types.h"

struct MIB_IPADDRROW {
    DWORD dwAddr; // network order
    DWORD dwIndex;
    DWORD dwMask; // network order
    DWORD dwBCastAddr;
    DWORD dwReasmSize;
    WORD unused1;
    WORD wType;
};

struct MIB_IPADDRTABLE {
    DWORD dwNumEntries;
    MIB_IPADDRROW table[1];
};
using PMIB_IPADDRTABLE = MIB_IPADDRTABLE*;

constexpr int MAX_ADAPTER_NAME_LENGTH = 256;
constexpr int MAX_ADAPTER_DESCRIPTION_LENGTH = 128;
constexpr int MAX_ADAPTER_ADDRESS_LENGTH = 8;

struct IP_ADDRESS_STRING {
    char String[16];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
    IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
};

struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    IP_ADDR_STRING* CurrentIpAddress;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
};
using PIP_ADAPTER_INFO = IP_ADAPTER_INFO*;

DWORD GetIpAddrTable(PMIB_IPADDRTABLE table, ULONG* size, BOOL order);
DWORD GetAdaptersInfo(PIP_ADAPTER_INFO adapters, ULONG* size);

constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
