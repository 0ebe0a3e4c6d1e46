#pragma once
// Socket-address and IPv4 routines of the applets, and the data exchange of an IP address
// control. Addresses called "host order" have the first octet in the most significant byte.

#include "platform/ui/afxwin.h"
#include "platform/win32/winsock.h"

void MakeSockAddr(sockaddr_in* address, DWORD ipHostOrder, WORD portHostOrder);
// The first address of this computer's name, in network order; 0 when it cannot be found.
DWORD QueryLocalIp();
DWORD QueryLocalIpHostOrder();
// Dotted decimal text (valid until the next call on the thread).
const char* IpToText(DWORD ipHostOrder);
// Below 224.0.0.0 and with a last byte other than 0 and 255.
BOOL IsUnicastIp(DWORD ipHostOrder);

// An IP address control (SysIPAddress32): loading sets the address, saving needs all four
// fields filled, else the exchange fails.
void DDX_IPAddress(CDataExchange* exchange, UINT id, DWORD* ipHostOrder);
// While saving, an address that is not unicast shows the message and fails the exchange.
void DDV_UnicastIp(CDataExchange* exchange, DWORD ipHostOrder, UINT messageId);
