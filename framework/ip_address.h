#pragma once
// CIpAddress and CIpTransportAddress: an IP address and port laid out exactly as the transport
// takes them. CIpAddress is a TDI_ADDRESS_IP (14 bytes), CIpTransportAddress a TA_IP_ADDRESS
// (22 bytes: count 1, length 14, type 2, then the address). Port and address are kept in
// network byte order; on x86 the address's first octet is its least significant byte.
//
// Both classes have the same members; on CIpTransportAddress they act on its embedded address,
// and every constructor first sets the header and zeroes the address. Plain values: not
// thread-safe.

#include "platform/tdi/tdi.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CIpAddress {
public:
    CIpAddress();
    CIpAddress(const CIpAddress& source);
    CIpAddress(const TA_ADDRESS_IP& source);
    CIpAddress(const TDI_ADDRESS_IP& source);
    CIpAddress(ULONG address, USHORT port);
    CIpAddress(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth, USHORT port);

    // The address as stored (network order) and the port in host order.
    void Build(ULONG address, USHORT port);
    // The first octet first in memory.
    void Build(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth, USHORT port);
    void SetPort(USHORT port);
    USHORT GetPort() const;
    void SetIp(ULONG address);
    void SetIp(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth);
    ULONG GetIp() const;

    // Copy port and address only.
    CIpAddress& operator=(const CIpAddress& source);
    CIpAddress& operator=(const TA_ADDRESS_IP& source);
    CIpAddress& operator=(const TDI_ADDRESS_IP& source);

    operator TDI_ADDRESS_IP*() { return &m_address; }
    operator const TDI_ADDRESS_IP*() const { return &m_address; }

private:
    TDI_ADDRESS_IP m_address;
};
static_assert(sizeof(CIpAddress) == 14);

class CIpTransportAddress {
public:
    CIpTransportAddress();
    CIpTransportAddress(const CIpTransportAddress& source);
    CIpTransportAddress(const TA_ADDRESS_IP& source);
    CIpTransportAddress(const TDI_ADDRESS_IP& source);
    CIpTransportAddress(ULONG address, USHORT port);
    CIpTransportAddress(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth, USHORT port);

    // As CIpAddress::Build; also sets the header.
    void Build(ULONG address, USHORT port);
    void Build(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth, USHORT port);
    void SetPort(USHORT port) { GetIpAddress()->SetPort(port); }
    USHORT GetPort() const { return GetIpAddress()->GetPort(); }
    void SetIp(ULONG address) { GetIpAddress()->SetIp(address); }
    void SetIp(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth) {
        GetIpAddress()->SetIp(first, second, third, fourth);
    }
    ULONG GetIp() const { return GetIpAddress()->GetIp(); }

    CIpTransportAddress& operator=(const CIpTransportAddress& source);
    CIpTransportAddress& operator=(const TA_ADDRESS_IP& source);
    CIpTransportAddress& operator=(const TDI_ADDRESS_IP& source);

    operator TA_ADDRESS_IP*() { return &m_address; }
    operator const TA_ADDRESS_IP*() const { return &m_address; }
    // The embedded address.
    CIpAddress* GetIpAddress();
    const CIpAddress* GetIpAddress() const;

protected:
    // Header count 1, length 14, type 2; address zeroed.
    void Init();

private:
    TA_IP_ADDRESS m_address;
};
static_assert(sizeof(CIpTransportAddress) == 22);

RUXEN_END_NAMESPACE
