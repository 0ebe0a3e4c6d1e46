// Address conversions, error statuses and completion helpers of the transport.

#include "platform/tdi/tdi_internal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vsp::tdi {

// Converts addresses between TDI's network-order layouts and host-order endpoints, maps negative
// errno values to NTSTATUS codes, maps an IRP's first MDL and completes IRPs.
// ParseTransportAddress bounds-checks every entry of a caller's TRANSPORT_ADDRESS before reading
// it, and FillRemoteAddress writes what TransportAddressOf builds from TdiAddressOf.
// Completions::Run and the dispatch paths all finish requests through CompleteNow.
net::Endpoint EndpointOf(const TDI_ADDRESS_IP& address) {
    return {ntohl(address.in_addr), ntohs(address.sin_port)};
}

TDI_ADDRESS_IP TdiAddressOf(const net::Endpoint& endpoint) {
    TDI_ADDRESS_IP address{};
    address.sin_port = htons(endpoint.port);
    address.in_addr = htonl(endpoint.address);
    return address;
}

TA_IP_ADDRESS TransportAddressOf(const net::Endpoint& endpoint) {
    TA_IP_ADDRESS address{};
    address.TAAddressCount = 1;
    address.Address[0].AddressLength = TDI_ADDRESS_LENGTH_IP;
    address.Address[0].AddressType = TDI_ADDRESS_TYPE_IP;
    address.Address[0].Address[0] = TdiAddressOf(endpoint);
    return address;
}

bool ParseTransportAddress(const void* address, LONG length, net::Endpoint* endpoint) {
    if (address == nullptr || length < static_cast<LONG>(sizeof(LONG)))
        return false;
    const auto* bytes = static_cast<const UCHAR*>(address);
    LONG count;
    std::memcpy(&count, bytes, sizeof count);
    size_t offset = sizeof(LONG);
    // Each TA_ADDRESS: length and type (USHORT each), then `length` bytes.
    for (LONG i = 0; i < count; ++i) {
        // A count larger than the entries actually present ends here with false.
        if (offset + 4 > static_cast<size_t>(length))
            return false;
        USHORT addressLength, addressType;
        std::memcpy(&addressLength, bytes + offset, sizeof addressLength);
        std::memcpy(&addressType, bytes + offset + 2, sizeof addressType);
        offset += 4;
        // For example, 10 bytes with count 1 and an entry announcing 8 address bytes pass the
        // check above (4 + 4 ≤ 10) but fail this one (8 + 8 > 10).
        if (offset + addressLength > static_cast<size_t>(length))
            return false;
        // Other address types and IP entries that are too short are stepped over, so the first
        // usable IP entry is the one returned.
        if (addressType == TDI_ADDRESS_TYPE_IP && addressLength >= TDI_ADDRESS_LENGTH_IP) {
            TDI_ADDRESS_IP ip;
            std::memcpy(&ip, bytes + offset, sizeof ip);
            *endpoint = EndpointOf(ip);
            return true;
        }
        offset += addressLength;
    }
    return false;
}

void FillRemoteAddress(TDI_CONNECTION_INFORMATION* information, const net::Endpoint& endpoint) {
    if (information == nullptr || information->RemoteAddress == nullptr ||
        information->RemoteAddressLength <= 0)
        return;
    TA_IP_ADDRESS address = TransportAddressOf(endpoint);
    // A short buffer gets a truncated address, and RemoteAddressLength is left as the caller set
    // it.
    std::memcpy(information->RemoteAddress, &address,
                std::min<size_t>(sizeof address, information->RemoteAddressLength));
}

NTSTATUS StatusOfError(int error) {
    // Only zero and negative values can match a case: a positive errno, once negated, falls
    // through to STATUS_UNSUCCESSFUL.
    switch (-error) {
    case 0:
        return STATUS_SUCCESS;
    case EACCES:
    case EPERM:
        // The network policy refused the destination: nothing left the machine.
        return STATUS_HOST_UNREACHABLE;
    case ECONNREFUSED:
        return STATUS_CONNECTION_REFUSED;
    case ETIMEDOUT:
        return STATUS_IO_TIMEOUT;
    case ECONNRESET:
    case EPIPE:
        return STATUS_CONNECTION_RESET;
    case ECONNABORTED:
        return STATUS_CONNECTION_ABORTED;
    case ENETUNREACH:
    case ENETDOWN:
        return STATUS_NETWORK_UNREACHABLE;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return STATUS_HOST_UNREACHABLE;
    case EADDRINUSE:
    case EADDRNOTAVAIL:
        return STATUS_ADDRESS_ALREADY_EXISTS;
    case ENOMEM:
    case ENOBUFS:
    case EMFILE:
    case ENFILE:
        return STATUS_INSUFFICIENT_RESOURCES;
    case EMSGSIZE:
    case EINVAL:
        return STATUS_INVALID_PARAMETER;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

NTSTATUS StatusOfBrokenConnection(int error) {
    // Timeouts and unreachable hosts or networks keep their own status; 0 and every other error,
    // such as -EPIPE, become STATUS_CONNECTION_RESET.
    switch (-error) {
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
        return StatusOfError(error);
    default:
        return STATUS_CONNECTION_RESET;
    }
}

// A missing MDL or a failed mapping gives a null buffer of length 0; otherwise the length is
// clamped to the first MDL, so asking for 4096 bytes of a 1500-byte MDL yields 1500.
IrpBuffer BufferOf(IRP* irp, ULONG length) {
    IrpBuffer buffer;
    if (irp->MdlAddress == nullptr)
        return buffer;
    buffer.data =
        static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
    buffer.length =
        buffer.data == nullptr ? 0 : std::min(length, MmGetMdlByteCount(irp->MdlAddress));
    return buffer;
}

void Completions::Run() {
    // The object is emptied before anything completes, so the destructor's later Run never
    // completes an IRP twice; inline items go first, which keeps the order of Add.
    std::size_t count = std::exchange(m_inlineCount, 0);
    std::vector<Item> more;
    more.swap(m_more);
    for (std::size_t i = 0; i < count; ++i)
        CompleteNow(m_inline[i].irp, m_inline[i].status, m_inline[i].information);
    for (const Item& item : more)
        CompleteNow(item.irp, item.status, item.information);
}

// Returns the status passed in rather than reading it back from the IRP, which belongs to the I/O
// manager once completed.
NTSTATUS CompleteNow(IRP* irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

} // namespace vsp::tdi
