#pragma once
// Helpers shared by the transport's files: addresses between TDI's layouts and the network
// layer's endpoints, OS errors as statuses, and completions collected under a lock and run
// after it is let go.

#include "platform/net/policy.h"
#include "platform/tdi/tdi.h"

#include <array>
#include <vector>

namespace vsp::tdi {

// A TDI_ADDRESS_IP (network byte order) as an endpoint (host order), and back.
net::Endpoint EndpointOf(const TDI_ADDRESS_IP& address);
TDI_ADDRESS_IP TdiAddressOf(const net::Endpoint& endpoint);
TA_IP_ADDRESS TransportAddressOf(const net::Endpoint& endpoint);
// The first IP address of a TRANSPORT_ADDRESS of `length` bytes; false when there is none or
// the block is malformed.
bool ParseTransportAddress(const void* address, LONG length, net::Endpoint* endpoint);
// Writes the endpoint into a connection information's remote address as far as it has room.
void FillRemoteAddress(TDI_CONNECTION_INFORMATION* information, const net::Endpoint& endpoint);

// The status the platform's transport reports for an OS error (a negative errno).
NTSTATUS StatusOfError(int error);
// Why a connection that broke ended, from the socket's error (a negative errno, 0 unknown):
// STATUS_IO_TIMEOUT, STATUS_HOST_UNREACHABLE or STATUS_NETWORK_UNREACHABLE when TCP gave the
// connection up (its retransmissions or keep-alives went unanswered, the network said the
// peer cannot be reached), STATUS_CONNECTION_RESET otherwise (the peer reset it).
NTSTATUS StatusOfBrokenConnection(int error);

// The bytes of an IRP's MDL chain's first buffer, at most `length` of them.
struct IrpBuffer {
    UCHAR* data = nullptr;
    ULONG length = 0;
};
IrpBuffer BufferOf(IRP* irp, ULONG length);

// Completions decided under an object's lock and run after it is released, because a
// completion routine may call the transport again.
class Completions {
public:
    Completions() = default;
    ~Completions() { Run(); }
    Completions(const Completions&) = delete;
    Completions& operator=(const Completions&) = delete;

    void Add(IRP* irp, NTSTATUS status, ULONG_PTR information = 0) {
        if (m_inlineCount < m_inline.size())
            m_inline[m_inlineCount++] = {irp, status, information};
        else
            m_more.push_back({irp, status, information});
    }
    void AddAll(const std::vector<IRP*>& irps, NTSTATUS status) {
        for (IRP* irp : irps)
            Add(irp, status);
    }
    void Run();

private:
    struct Item {
        IRP* irp;
        NTSTATUS status;
        ULONG_PTR information;
    };
    // A batch of datagrams sent at once completes without an allocation.
    std::array<Item, 64> m_inline;
    std::size_t m_inlineCount = 0;
    std::vector<Item> m_more;
};

// Completes a request now with the status and returns the status (dispatch paths).
NTSTATUS CompleteNow(IRP* irp, NTSTATUS status, ULONG_PTR information = 0);

} // namespace vsp::tdi
