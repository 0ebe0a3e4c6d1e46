/*
 * CIpAddress holds a TDI_ADDRESS_IP. Its port is kept in network byte order and swapped on every
 * set and get, while the IPv4 address is stored and returned exactly as given. CIpTransportAddress
 * holds a TA_ADDRESS_IP with one IP entry and works on that entry as a CIpAddress through a cast.
 */
#include "framework/ip_address.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

namespace {

USHORT SwapBytes(USHORT value) {
    // Port 80 (0x0050) becomes 0x5000, which a little-endian machine stores as the bytes 00 50,
    // network order; swapping twice gives the value back.
    return static_cast<USHORT>(value << 8 | value >> 8);
}

// The address of four octets as stored: the first octet first in memory.
ULONG OctetsAsStored(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth) {
    UCHAR bytes[4] = {first, second, third, fourth};
    ULONG address;
    // Copying bytes instead of shifting fixes the memory order on any host: 192, 168, 1, 10 reads
    // as 0x0A01A8C0 on a little-endian machine.
    RtlCopyMemory(&address, bytes, sizeof address);
    return address;
}

} // namespace

CIpAddress::CIpAddress() {
    RtlZeroMemory(&m_address, sizeof m_address);
}

// The address is zeroed first, so the bytes the assignment does not copy start at zero.
CIpAddress::CIpAddress(const CIpAddress& source) : CIpAddress() {
    *this = source;
}

CIpAddress::CIpAddress(const TA_ADDRESS_IP& source) : CIpAddress() {
    *this = source;
}

CIpAddress::CIpAddress(const TDI_ADDRESS_IP& source) : CIpAddress() {
    *this = source;
}

CIpAddress::CIpAddress(ULONG address, USHORT port) {
    Build(address, port);
}

CIpAddress::CIpAddress(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth, USHORT port) {
    Build(first, second, third, fourth, port);
}

void CIpAddress::Build(ULONG address, USHORT port) {
    RtlZeroMemory(&m_address, sizeof m_address);
    m_address.in_addr = address;
    SetPort(port);
}

void CIpAddress::Build(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth, USHORT port) {
    Build(OctetsAsStored(first, second, third, fourth), port);
}

void CIpAddress::SetPort(USHORT port) {
    m_address.sin_port = SwapBytes(port);
}

USHORT CIpAddress::GetPort() const {
    return SwapBytes(m_address.sin_port);
}

void CIpAddress::SetIp(ULONG address) {
    // Unlike the port, the address is not swapped: its first octet must already be in the lowest
    // byte, as OctetsAsStored builds it.
    m_address.in_addr = address;
}

void CIpAddress::SetIp(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth) {
    m_address.in_addr = OctetsAsStored(first, second, third, fourth);
}

ULONG CIpAddress::GetIp() const {
    return m_address.in_addr;
}

CIpAddress& CIpAddress::operator=(const CIpAddress& source) {
    return *this = source.m_address;
}

CIpAddress& CIpAddress::operator=(const TA_ADDRESS_IP& source) {
    // Only the first entry's TDI_ADDRESS_IP is read; the source's count, length and type are not
    // looked at.
    return *this = source.Address[0].Address[0];
}

CIpAddress& CIpAddress::operator=(const TDI_ADDRESS_IP& source) {
    // Both fields are already in stored order, so they are copied without a swap.
    m_address.sin_port = source.sin_port;
    m_address.in_addr = source.in_addr;
    return *this;
}

CIpTransportAddress::CIpTransportAddress() {
    Init();
}

CIpTransportAddress::CIpTransportAddress(const CIpTransportAddress& source) {
    Init();
    *this = source;
}

CIpTransportAddress::CIpTransportAddress(const TA_ADDRESS_IP& source) {
    Init();
    *this = source;
}

CIpTransportAddress::CIpTransportAddress(const TDI_ADDRESS_IP& source) {
    Init();
    *this = source;
}

CIpTransportAddress::CIpTransportAddress(ULONG address, USHORT port) {
    Init();
    Build(address, port);
}

CIpTransportAddress::CIpTransportAddress(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth,
                                         USHORT port) {
    Init();
    Build(first, second, third, fourth, port);
}

void CIpTransportAddress::Init() {
    RtlZeroMemory(&m_address, sizeof m_address);
    // This header holds one IP entry of TDI_ADDRESS_LENGTH_IP bytes, and the assignments leave it
    // untouched.
    m_address.TAAddressCount = 1;
    m_address.Address[0].AddressLength = TDI_ADDRESS_LENGTH_IP;
    m_address.Address[0].AddressType = TDI_ADDRESS_TYPE_IP;
}

void CIpTransportAddress::Build(ULONG address, USHORT port) {
    Init();
    GetIpAddress()->Build(address, port);
}

void CIpTransportAddress::Build(UCHAR first, UCHAR second, UCHAR third, UCHAR fourth, USHORT port) {
    Init();
    GetIpAddress()->Build(first, second, third, fourth, port);
}

CIpTransportAddress& CIpTransportAddress::operator=(const CIpTransportAddress& source) {
    *GetIpAddress() = *source.GetIpAddress();
    return *this;
}

CIpTransportAddress& CIpTransportAddress::operator=(const TA_ADDRESS_IP& source) {
    *GetIpAddress() = source;
    return *this;
}

CIpTransportAddress& CIpTransportAddress::operator=(const TDI_ADDRESS_IP& source) {
    *GetIpAddress() = source;
    return *this;
}

CIpAddress* CIpTransportAddress::GetIpAddress() {
    // The cast needs CIpAddress to have exactly the layout of TDI_ADDRESS_IP, with no other
    // members and no virtual functions.
    return reinterpret_cast<CIpAddress*>(&m_address.Address[0].Address[0]);
}

const CIpAddress* CIpTransportAddress::GetIpAddress() const {
    return reinterpret_cast<const CIpAddress*>(&m_address.Address[0].Address[0]);
}

RUXEN_END_NAMESPACE
