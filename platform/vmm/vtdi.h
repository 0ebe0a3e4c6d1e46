#pragma once
// VTDI: the 9x TCP/IP transport "MSTCP" as its clients reach it, through a dispatch table of
// TDI entries. Under it is the machine's one socket engine: VTDI opens its address and
// connection objects on \Device\Udp and \Device\Tcp and sends them the same internal requests a
// Windows 2000/XP client sends, so both kinds of driver meet the same sockets, network thread
// and network policy.
//
// Requests: an entry returns a TDI status at once, or TDI_PENDING, after which the request's
// completion routine (RequestNotifyObject with RequestContext) is called exactly once with the
// final status and byte count. Only a pending request calls its completion. Buffers and
// connection information must stay valid until then.
//
// Event handlers run in the transport's context (the network thread), at PASSIVE_LEVEL for the
// client: 9x code has no interrupt levels, and may take VMM mutexes there (never wait long).
// Removing a handler waits for a run of it that has begun. Completion routines likewise run at
// PASSIVE_LEVEL.
//
// Addresses and connection information have the platform's layouts (platform/tdi/tdi.h): a
// TA_IP_ADDRESS of 22 bytes with port and address in network byte order.

#include "platform/tdi/tdi.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using TDI_STATUS = ULONG;

constexpr TDI_STATUS TDI_SUCCESS = 0;
constexpr TDI_STATUS TDI_NO_RESOURCES = 1;
constexpr TDI_STATUS TDI_ADDR_IN_USE = 2;
constexpr TDI_STATUS TDI_BAD_ADDR = 3;
constexpr TDI_STATUS TDI_ADDR_INVALID = 6;
constexpr TDI_STATUS TDI_BAD_EVENT_TYPE = 9;
constexpr TDI_STATUS TDI_CONN_REFUSED = 14;
constexpr TDI_STATUS TDI_INVALID_CONNECTION = 15;
constexpr TDI_STATUS TDI_CONNECTION_ABORTED = 19;
constexpr TDI_STATUS TDI_CONNECTION_RESET = 20;
constexpr TDI_STATUS TDI_TIMED_OUT = 21;
constexpr TDI_STATUS TDI_GRACEFUL_DISC = 22;
constexpr TDI_STATUS TDI_NOT_ACCEPTED = 23;
constexpr TDI_STATUS TDI_MORE_PROCESSING = 24;
constexpr TDI_STATUS TDI_INVALID_STATE = 25;
constexpr TDI_STATUS TDI_INVALID_PARAMETER = 26;
constexpr TDI_STATUS TDI_DEST_NET_UNREACH = 27;
constexpr TDI_STATUS TDI_DEST_HOST_UNREACH = 28;
constexpr TDI_STATUS TDI_INVALID_REQUEST = 0xFE;
constexpr TDI_STATUS TDI_PENDING = 0xFF;

constexpr ULONG TDI_PROTOCOL_TCP = 6;
constexpr ULONG TDI_PROTOCOL_UDP = 17;

using TdiRequestCompletion = void (*)(void* context, TDI_STATUS status, ULONG byteCount);

struct TDI_REQUEST {
    union {
        void* AddressHandle;
        void* ConnectionContext; // after TdiOpenConnection: the connection's handle
        void* ControlChannel;
    } Handle;
    TdiRequestCompletion RequestNotifyObject;
    void* RequestContext;
    TDI_STATUS TdiStatus;
};

// A buffer descriptor: the bytes a send takes or a receive fills.
struct NDIS_BUFFER {
    NDIS_BUFFER* Next;
    void* VirtualAddress;
    void* Pool;
    ULONG Length;
    ULONG Signature;
};
constexpr ULONG kNdisBufferSignature = 0x4655424E; // "NBUF"

// What a connect handler hands back to accept a connection: the request whose completion
// reports the acceptance.
struct TDI_ACCEPT_REQUEST {
    TdiRequestCompletion RequestNotifyObject;
    void* RequestContext;
};

// Event handlers of the 9x transport (the installed context first).
using VtdiConnectHandler = TDI_STATUS (*)(void* eventContext, ULONG remoteAddressLength,
                                          void* remoteAddress, ULONG userDataLength, void* userData,
                                          ULONG optionsLength, void* options,
                                          void** connectionContext,
                                          TDI_ACCEPT_REQUEST** acceptRequest);
using VtdiDisconnectHandler = TDI_STATUS (*)(void* eventContext, void* connectionContext,
                                             ULONG dataLength, void* data, ULONG informationLength,
                                             void* information, ULONG flags);
// Received data: `indicated` of the `available` bytes are at `data`; the handler stores how
// many it took. The rest stays with the transport for a later TdiReceive.
using VtdiReceiveHandler = TDI_STATUS (*)(void* eventContext, void* connectionContext, ULONG flags,
                                          ULONG indicated, ULONG available, ULONG* taken,
                                          void* data);
using VtdiReceiveDatagramHandler = TDI_STATUS (*)(void* eventContext, ULONG sourceAddressLength,
                                                  void* sourceAddress, ULONG optionsLength,
                                                  void* options, ULONG flags, ULONG indicated,
                                                  ULONG available, ULONG* taken, void* data);

struct TDIDispatchTable {
    TDI_STATUS(*TdiOpenAddressEntry)
    (TDI_REQUEST* request, TRANSPORT_ADDRESS* address, ULONG protocol, void* options);
    TDI_STATUS (*TdiCloseAddressEntry)(TDI_REQUEST* request);
    TDI_STATUS (*TdiOpenConnectionEntry)(TDI_REQUEST* request, void* connectionContext);
    TDI_STATUS (*TdiCloseConnectionEntry)(TDI_REQUEST* request);
    TDI_STATUS (*TdiAssociateAddressEntry)(TDI_REQUEST* request, void* addressHandle);
    TDI_STATUS (*TdiDisAssociateAddressEntry)(TDI_REQUEST* request);
    // The time-out in milliseconds (null: none).
    TDI_STATUS(*TdiConnectEntry)
    (TDI_REQUEST* request, ULONG* timeout, TDI_CONNECTION_INFORMATION* requestInformation,
     TDI_CONNECTION_INFORMATION* returnInformation);
    TDI_STATUS(*TdiDisconnectEntry)
    (TDI_REQUEST* request, ULONG* timeout, ULONG flags,
     TDI_CONNECTION_INFORMATION* requestInformation, TDI_CONNECTION_INFORMATION* returnInformation);
    TDI_STATUS (*TdiListenEntry)(TDI_REQUEST* request);
    TDI_STATUS (*TdiAcceptEntry)(TDI_REQUEST* request);
    // *length: the buffer's size in, the bytes received out (when not pending).
    TDI_STATUS(*TdiReceiveEntry)
    (TDI_REQUEST* request, ULONG* flags, ULONG* length, NDIS_BUFFER* buffer);
    TDI_STATUS(*TdiSendEntry)
    (TDI_REQUEST* request, ULONG flags, ULONG length, NDIS_BUFFER* buffer);
    TDI_STATUS(*TdiSendDatagramEntry)
    (TDI_REQUEST* request, TDI_CONNECTION_INFORMATION* information, ULONG length, ULONG* bytesSent,
     NDIS_BUFFER* buffer);
    TDI_STATUS (*TdiReceiveDatagramEntry)(TDI_REQUEST* request);
    // Installs (or, with a null handler, removes) the handler of an event type (TDI_EVENT_*).
    TDI_STATUS (*TdiSetEventEntry)(void* addressHandle, LONG type, void* handler, void* context);
    // TDI_QUERY_INFORMATION of `queryType` on a connection (`isConnection` non-zero: the
    // request's ConnectionContext) or an address (its AddressHandle), answered into `buffer`;
    // *bufferSize: the buffer's size in, the answer's out (when not pending).
    TDI_STATUS(*TdiQueryInformationEntry)
    (TDI_REQUEST* request, ULONG queryType, NDIS_BUFFER* buffer, ULONG* bufferSize,
     ULONG isConnection);
    // The platform's own entry, after the transport's: ends the pending TdiReceive of the
    // request's connection as cancelled (its completion gets TDI_CONNECTION_ABORTED, or the
    // bytes, when it ended meanwhile), so that a client can bound how long it waits for bytes.
    // TDI_SUCCESS when a receive was pending.
    TDI_STATUS (*TdiCancelReceiveEntry)(TDI_REQUEST* request);
};

// VTDI's services: its version (TRUE when VTDI is there) and a transport's dispatch table by
// name ("MSTCP"; null for another name).
BOOLEAN VTDI_Get_Version(ULONG* version);
const TDIDispatchTable* VTDI_Get_Info(const char* transportName);

namespace vsp::vmm {

// VTDI's open objects, counted so that the machine can report what drivers left open.
class Vtdi {
public:
    void Opened(void* object);
    void Closed(void* object);
    void Stop(std::vector<std::string>& problems);

    // A completion that calls into a driver's code. A driver's request may count as done (its
    // endpoint closes) while its completion is still on its way back out of the driver's code:
    // the loader waits for every such call before it unmaps a device.
    class CallScope {
    public:
        explicit CallScope(Vtdi& vtdi);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        Vtdi& m_vtdi;
    };
    void WaitForCalls();

private:
    std::mutex m_lock; // guards m_open and m_calls
    std::set<void*> m_open;
    unsigned m_calls = 0;
    std::condition_variable m_callsEnded; // with m_lock
};

} // namespace vsp::vmm
