#pragma once
// The Transport Driver Interface as kernel clients see it: the structures of transport
// addresses and connection information, the internal device-control requests a client sends
// to \Device\Tcp and \Device\Udp (built with the TdiBuild* helpers below), the event handlers
// a client installs on a transport address, and the binding notifications that tell clients
// when the IP transport is ready.
//
// Layouts that travel between client and transport keep their 32-bit Windows sizes: a
// TA_IP_ADDRESS is 22 bytes and a TDI_ADDRESS_IP 14, packed, with port and address in network
// byte order.

#include "platform/kernel/ntddk.h"

// The platform's 32-bit boolean, which TDI clients use beside BOOLEAN (the same alias as the
// user-mode layer's).
using BOOL = int;

// Statuses the transport reports beyond the kernel's common ones.
constexpr NTSTATUS STATUS_DATA_NOT_ACCEPTED = static_cast<NTSTATUS>(0xC000021B);
constexpr NTSTATUS STATUS_INVALID_CONNECTION = static_cast<NTSTATUS>(0xC0000140);

// Transport addresses.
constexpr USHORT TDI_ADDRESS_TYPE_IP = 2;
constexpr USHORT TDI_ADDRESS_LENGTH_IP = 14;

#pragma pack(push, 1)
struct TDI_ADDRESS_IP {
    USHORT sin_port; // network byte order
    ULONG in_addr;   // network byte order: on x86 the first octet is the least significant byte
    UCHAR sin_zero[8];
};

struct TA_ADDRESS {
    USHORT AddressLength; // bytes of Address
    USHORT AddressType;
    UCHAR Address[1];
};

struct TRANSPORT_ADDRESS {
    LONG TAAddressCount;
    TA_ADDRESS Address[1];
};

// A TRANSPORT_ADDRESS with one IP address (the platform's struct _TA_ADDRESS_IP).
struct TA_IP_ADDRESS {
    LONG TAAddressCount;
    struct AddressIp {
        USHORT AddressLength;
        USHORT AddressType;
        TDI_ADDRESS_IP Address[1];
    } Address[1];
};
#pragma pack(pop)
using TA_ADDRESS_IP = TA_IP_ADDRESS;
static_assert(sizeof(TDI_ADDRESS_IP) == 14);
static_assert(sizeof(TA_IP_ADDRESS) == 22);

using PTDI_ADDRESS_IP = TDI_ADDRESS_IP*;
using PTA_IP_ADDRESS = TA_IP_ADDRESS*;
using PTRANSPORT_ADDRESS = TRANSPORT_ADDRESS*;
using CONNECTION_CONTEXT = PVOID;

// Names of the extended attributes of a create on a transport device.
inline constexpr char TdiTransportAddress[] = "TransportAddress";
inline constexpr char TdiConnectionContext[] = "ConnectionContext";
constexpr UCHAR TDI_TRANSPORT_ADDRESS_LENGTH = sizeof(TdiTransportAddress) - 1;
constexpr UCHAR TDI_CONNECTION_CONTEXT_LENGTH = sizeof(TdiConnectionContext) - 1;

// What a file object on a transport device is (its FsContext2 as the transport reports it).
constexpr ULONG TDI_TRANSPORT_ADDRESS_FILE = 1;
constexpr ULONG TDI_CONNECTION_FILE = 2;
constexpr ULONG TDI_CONTROL_CHANNEL_FILE = 3;

struct TDI_CONNECTION_INFORMATION {
    LONG UserDataLength;
    PVOID UserData;
    LONG OptionsLength;
    PVOID Options;
    LONG RemoteAddressLength;
    PVOID RemoteAddress; // a TRANSPORT_ADDRESS
};
using PTDI_CONNECTION_INFORMATION = TDI_CONNECTION_INFORMATION*;

// Minor functions of IRP_MJ_INTERNAL_DEVICE_CONTROL.
constexpr UCHAR TDI_ASSOCIATE_ADDRESS = 0x01;
constexpr UCHAR TDI_DISASSOCIATE_ADDRESS = 0x02;
constexpr UCHAR TDI_CONNECT = 0x03;
constexpr UCHAR TDI_LISTEN = 0x04;
constexpr UCHAR TDI_ACCEPT = 0x05;
constexpr UCHAR TDI_DISCONNECT = 0x06;
constexpr UCHAR TDI_SEND = 0x07;
constexpr UCHAR TDI_RECEIVE = 0x08;
constexpr UCHAR TDI_SEND_DATAGRAM = 0x09;
constexpr UCHAR TDI_RECEIVE_DATAGRAM = 0x0A;
constexpr UCHAR TDI_SET_EVENT_HANDLER = 0x0B;
constexpr UCHAR TDI_QUERY_INFORMATION = 0x0C;
constexpr UCHAR TDI_SET_INFORMATION = 0x0D;
constexpr UCHAR TDI_ACTION = 0x0E;

// Disconnect flags.
constexpr ULONG TDI_DISCONNECT_WAIT = 0x0001;
constexpr ULONG TDI_DISCONNECT_ABORT = 0x0002;
constexpr ULONG TDI_DISCONNECT_RELEASE = 0x0004;
constexpr ULONG TDI_DISCONNECT_CONFIRM = 0x0008;

// Receive flags (of TDI_RECEIVE requests and of receive indications).
constexpr ULONG TDI_RECEIVE_TRUNCATED = 0x00000001;
constexpr ULONG TDI_RECEIVE_FRAGMENT = 0x00000002;
constexpr ULONG TDI_RECEIVE_BROADCAST = 0x00000004;
constexpr ULONG TDI_RECEIVE_PARTIAL = 0x00000010;
constexpr ULONG TDI_RECEIVE_NORMAL = 0x00000020;
constexpr ULONG TDI_RECEIVE_EXPEDITED = 0x00000040;
constexpr ULONG TDI_RECEIVE_PEEK = 0x00000080;
constexpr ULONG TDI_RECEIVE_ENTIRE_MESSAGE = 0x00000400;
constexpr ULONG TDI_RECEIVE_AT_DISPATCH_LEVEL = 0x00000800;

// Send flags.
constexpr ULONG TDI_SEND_EXPEDITED = 0x0020;
constexpr ULONG TDI_SEND_PARTIAL = 0x0040;
constexpr ULONG TDI_SEND_NO_RESPONSE_EXPECTED = 0x0080;
constexpr ULONG TDI_SEND_NON_BLOCKING = 0x0100;

// Event types of TDI_SET_EVENT_HANDLER.
constexpr LONG TDI_EVENT_CONNECT = 0;
constexpr LONG TDI_EVENT_DISCONNECT = 1;
constexpr LONG TDI_EVENT_ERROR = 2;
constexpr LONG TDI_EVENT_RECEIVE = 3;
constexpr LONG TDI_EVENT_RECEIVE_DATAGRAM = 4;
constexpr LONG TDI_EVENT_RECEIVE_EXPEDITED = 5;
constexpr LONG TDI_EVENT_SEND_POSSIBLE = 6;
constexpr LONG TDI_EVENT_CHAINED_RECEIVE = 7;
constexpr LONG TDI_EVENT_CHAINED_RECEIVE_DATAGRAM = 8;
constexpr LONG TDI_EVENT_CHAINED_RECEIVE_EXPEDITED = 9;
constexpr LONG TDI_EVENT_ERROR_EX = 10;
constexpr LONG TDI_EVENT_COUNT = 11;

// Query types of TDI_QUERY_INFORMATION. The standard ones run from 0x1 to 0x9, with the
// NetBIOS queries at 0x100 (TDI_QUERY_ADAPTER_STATUS), 0x200 and 0x300; the platform's own take
// values far above them, so that a driver's query never means another transport's.
constexpr LONG TDI_QUERY_ADDRESS_INFO = 0x00000003;
constexpr LONG TDI_QUERY_ADAPTER_STATUS = 0x00000100;
// The platform's own queries on a connection endpoint: how much of what it was sent the peer has
// not acknowledged (TDI_UNACKNOWLEDGED_INFO), now; and the same once the count has fallen below
// the bound the buffer carries on entry (its Unacknowledged), or the connection ended: that
// request stays pending until then (or until it is cancelled), so that a sender that waits for
// its peer's acknowledgement waits for a completion rather than asking again and again.
constexpr LONG TDI_QUERY_UNACKNOWLEDGED_INFO = 0x00010001;
constexpr LONG TDI_QUERY_UNACKNOWLEDGED_BELOW = 0x00010002;

// The answer to TDI_QUERY_ADDRESS_INFO: the address a transport address (or the address a
// connection endpoint is associated with) is bound to.
#pragma pack(push, 1)
struct TDI_ADDRESS_INFO {
    ULONG ActivityCount;
    TA_IP_ADDRESS Address;
};
#pragma pack(pop)

// The answer to TDI_QUERY_UNACKNOWLEDGED_INFO and TDI_QUERY_UNACKNOWLEDGED_BELOW: the bytes of the endpoint's connection's sends
// (those still queued included) that the peer's TCP has not acknowledged; once the connection
// ended, those of that connection as it ended, until the next one begins.
struct TDI_UNACKNOWLEDGED_INFO {
    ULONG Unacknowledged;
};

// Event handlers. Every handler runs at DISPATCH_LEVEL on the machine's network thread, with
// the event context given when it was installed; handlers of connection events also get the
// connection context of the endpoint concerned.
using PTDI_IND_CONNECT = NTSTATUS (*)(PVOID tdiEventContext, LONG remoteAddressLength,
                                      PVOID remoteAddress, LONG userDataLength, PVOID userData,
                                      LONG optionsLength, PVOID options,
                                      CONNECTION_CONTEXT* connectionContext, IRP** acceptIrp);
// An abortive disconnect (TDI_DISCONNECT_ABORT) the transport indicates carries, as its
// disconnect information, the NTSTATUS of why the connection ended: STATUS_CONNECTION_RESET
// when the peer reset it; STATUS_IO_TIMEOUT, STATUS_HOST_UNREACHABLE or
// STATUS_NETWORK_UNREACHABLE when TCP gave it up. The requests it ends complete with it.
using PTDI_IND_DISCONNECT = NTSTATUS (*)(PVOID tdiEventContext,
                                         CONNECTION_CONTEXT connectionContext,
                                         LONG disconnectDataLength, PVOID disconnectData,
                                         LONG disconnectInformationLength,
                                         PVOID disconnectInformation, ULONG disconnectFlags);
using PTDI_IND_ERROR = NTSTATUS (*)(PVOID tdiEventContext, NTSTATUS status);
using PTDI_IND_ERROR_EX = NTSTATUS (*)(PVOID tdiEventContext, NTSTATUS status, PVOID buffer);
using PTDI_IND_RECEIVE = NTSTATUS (*)(PVOID tdiEventContext, CONNECTION_CONTEXT connectionContext,
                                      ULONG receiveFlags, ULONG bytesIndicated,
                                      ULONG bytesAvailable, ULONG* bytesTaken, PVOID tsdu,
                                      IRP** ioRequestPacket);
using PTDI_IND_RECEIVE_EXPEDITED = PTDI_IND_RECEIVE;
using PTDI_IND_RECEIVE_DATAGRAM = NTSTATUS (*)(PVOID tdiEventContext, LONG sourceAddressLength,
                                               PVOID sourceAddress, LONG optionsLength,
                                               PVOID options, ULONG receiveDatagramFlags,
                                               ULONG bytesIndicated, ULONG bytesAvailable,
                                               ULONG* bytesTaken, PVOID tsdu,
                                               IRP** ioRequestPacket);
using PTDI_IND_SEND_POSSIBLE = NTSTATUS (*)(PVOID tdiEventContext, PVOID connectionContext,
                                            ULONG bytesAvailable);
using PTDI_IND_CHAINED_RECEIVE = NTSTATUS (*)(PVOID tdiEventContext,
                                              CONNECTION_CONTEXT connectionContext,
                                              ULONG receiveFlags, ULONG receiveLength,
                                              ULONG startingOffset, MDL* tsdu,
                                              PVOID tsduDescriptor);
using PTDI_IND_CHAINED_RECEIVE_EXPEDITED = PTDI_IND_CHAINED_RECEIVE;
using PTDI_IND_CHAINED_RECEIVE_DATAGRAM = NTSTATUS (*)(
    PVOID tdiEventContext, LONG sourceAddressLength, PVOID sourceAddress, LONG optionsLength,
    PVOID options, ULONG receiveDatagramFlags, ULONG receiveDatagramLength, ULONG startingOffset,
    MDL* tsdu, PVOID tsduDescriptor);

// Request parameters, laid over the stack location's Parameters.
struct TDI_REQUEST_KERNEL {
    ULONG_PTR RequestFlags;
    PTDI_CONNECTION_INFORMATION RequestConnectionInformation;
    PTDI_CONNECTION_INFORMATION ReturnConnectionInformation;
    PVOID RequestSpecific; // connect and disconnect: LARGE_INTEGER* time-out, or NULL
};
using TDI_REQUEST_KERNEL_CONNECT = TDI_REQUEST_KERNEL;
using TDI_REQUEST_KERNEL_DISCONNECT = TDI_REQUEST_KERNEL;
using TDI_REQUEST_KERNEL_LISTEN = TDI_REQUEST_KERNEL;

struct TDI_REQUEST_KERNEL_ACCEPT {
    PTDI_CONNECTION_INFORMATION RequestConnectionInformation;
    PTDI_CONNECTION_INFORMATION ReturnConnectionInformation;
};

struct TDI_REQUEST_KERNEL_ASSOCIATE {
    HANDLE AddressHandle;
    FILE_OBJECT* AddressObject;
};

struct TDI_REQUEST_KERNEL_SEND {
    ULONG SendLength;
    ULONG SendFlags;
};

struct TDI_REQUEST_KERNEL_RECEIVE {
    ULONG ReceiveLength;
    ULONG ReceiveFlags;
};

struct TDI_REQUEST_KERNEL_SENDDG {
    ULONG SendLength;
    PTDI_CONNECTION_INFORMATION SendDatagramInformation;
};

struct TDI_REQUEST_KERNEL_RECEIVEDG {
    ULONG ReceiveLength;
    PTDI_CONNECTION_INFORMATION ReceiveDatagramInformation;
    PTDI_CONNECTION_INFORMATION ReturnDatagramInformation;
    ULONG ReceiveFlags;
};

struct TDI_REQUEST_KERNEL_SET_EVENT {
    LONG EventType;
    PVOID EventHandler;
    PVOID EventContext;
};

struct TDI_REQUEST_KERNEL_QUERY_INFORMATION {
    LONG QueryType;
    PTDI_CONNECTION_INFORMATION RequestConnectionInformation;
};

static_assert(sizeof(TDI_REQUEST_KERNEL) <= sizeof(IO_STACK_LOCATION::Parameters));
static_assert(sizeof(TDI_REQUEST_KERNEL_RECEIVEDG) <= sizeof(IO_STACK_LOCATION::Parameters));

// The parameters of a stack location as a TDI request's parameter block.
template <class T> T* TdiRequestParameters(IO_STACK_LOCATION* stack) {
    return reinterpret_cast<T*>(&stack->Parameters);
}

// Building requests. TdiBuildInternalDeviceControlIrp makes an IRP for a transport device; the
// other helpers fill its next stack location for one request: the major and minor function,
// the transport's device and the file object (address or endpoint), the completion routine
// (invoked on success, error and cancel; none when NULL) and the parameters.
constexpr ULONG TDI_INTERNAL_CONTROL_CODE = 0x00000003;

inline IRP* TdiBuildInternalDeviceControlIrp(UCHAR minorFunction, DEVICE_OBJECT* device,
                                             FILE_OBJECT* file, KEVENT* event,
                                             IO_STATUS_BLOCK* statusBlock) {
    return IoBuildDeviceIoControlRequest(TDI_INTERNAL_CONTROL_CODE, device, nullptr, 0, nullptr, 0,
                                         TRUE, event, statusBlock);
}

// Fills the common part of the next stack location (the TdiBuildBaseIrp of the platform).
inline IO_STACK_LOCATION* TdiBuildBaseIrp(IRP* irp, DEVICE_OBJECT* device, FILE_OBJECT* file,
                                          PIO_COMPLETION_ROUTINE routine, PVOID context,
                                          UCHAR minorFunction) {
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->MinorFunction = minorFunction;
    stack->DeviceObject = device;
    stack->FileObject = file;
    if (routine != nullptr)
        IoSetCompletionRoutine(irp, routine, context, TRUE, TRUE, TRUE);
    else
        IoSetCompletionRoutine(irp, nullptr, nullptr, FALSE, FALSE, FALSE);
    return stack;
}

inline void TdiBuildAssociateAddress(IRP* irp, DEVICE_OBJECT* device, FILE_OBJECT* file,
                                     PIO_COMPLETION_ROUTINE routine, PVOID context,
                                     HANDLE addressHandle) {
    IO_STACK_LOCATION* stack =
        TdiBuildBaseIrp(irp, device, file, routine, context, TDI_ASSOCIATE_ADDRESS);
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_ASSOCIATE>(stack);
    parameters->AddressHandle = addressHandle;
    parameters->AddressObject = nullptr;
}

inline void TdiBuildDisassociateAddress(IRP* irp, DEVICE_OBJECT* device, FILE_OBJECT* file,
                                        PIO_COMPLETION_ROUTINE routine, PVOID context) {
    TdiBuildBaseIrp(irp, device, file, routine, context, TDI_DISASSOCIATE_ADDRESS);
}

inline void TdiBuildConnect(IRP* irp, DEVICE_OBJECT* device, FILE_OBJECT* file,
                            PIO_COMPLETION_ROUTINE routine, PVOID context, LARGE_INTEGER* timeout,
                            PTDI_CONNECTION_INFORMATION requestInformation,
                            PTDI_CONNECTION_INFORMATION returnInformation) {
    IO_STACK_LOCATION* stack = TdiBuildBaseIrp(irp, device, file, routine, context, TDI_CONNECT);
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_CONNECT>(stack);
    parameters->RequestConnectionInformation = requestInformation;
    parameters->ReturnConnectionInformation = returnInformation;
    parameters->RequestSpecific = timeout;
}

inline void TdiBuildAccept(IRP* irp, DEVICE_OBJECT* device, FILE_OBJECT* file,
                           PIO_COMPLETION_ROUTINE routine, PVOID context,
                           PTDI_CONNECTION_INFORMATION requestInformation,
                           PTDI_CONNECTION_INFORMATION returnInformation) {
    IO_STACK_LOCATION* stack = TdiBuildBaseIrp(irp, device, file, routine, context, TDI_ACCEPT);
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_ACCEPT>(stack);
    parameters->RequestConnectionInformation = requestInformation;
    parameters->ReturnConnectionInformation = returnInformation;
}

inline void TdiBuildDisconnect(IRP* irp, DEVICE_OBJECT* device, FILE_OBJECT* file,
                               PIO_COMPLETION_ROUTINE routine, PVOID context,
                               LARGE_INTEGER* timeout, ULONG flags,
                               PTDI_CONNECTION_INFORMATION requestInformation,
                               PTDI_CONNECTION_INFORMATION returnInformation) {
    IO_STACK_LOCATION* stack = TdiBuildBaseIrp(irp, device, file, routine, context, TDI_DISCONNECT);
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_DISCONNECT>(stack);
    parameters->RequestFlags = flags;
    parameters->RequestConnectionInformation = requestInformation;
    parameters->ReturnConnectionInformation = returnInformation;
    parameters->RequestSpecific = timeout;
}

// Send and receive take their data from the IRP's MdlAddress, which the caller sets.
inline void TdiBuildSend(IRP* irp, DEVICE_OBJECT* device, FILE_OBJECT* file,
                         PIO_COMPLETION_ROUTINE routine, PVOID context, MDL* mdl, ULONG flags,
                         ULONG length) {
    IO_STACK_LOCATION* stack = TdiBuildBaseIrp(irp, device, file, routine, context, TDI_SEND);
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_SEND>(stack);
    parameters->SendLength = length;
    parameters->SendFlags = flags;
    irp->MdlAddress = mdl;
}

inline void TdiBuildReceive(IRP* irp, DEVICE_OBJECT* device, FILE_OBJECT* file,
                            PIO_COMPLETION_ROUTINE routine, PVOID context, MDL* mdl, ULONG flags,
                            ULONG length) {
    IO_STACK_LOCATION* stack = TdiBuildBaseIrp(irp, device, file, routine, context, TDI_RECEIVE);
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_RECEIVE>(stack);
    parameters->ReceiveLength = length;
    parameters->ReceiveFlags = flags;
    irp->MdlAddress = mdl;
}

inline void TdiBuildSendDatagram(IRP* irp, DEVICE_OBJECT* device, FILE_OBJECT* file,
                                 PIO_COMPLETION_ROUTINE routine, PVOID context, MDL* mdl,
                                 ULONG length, PTDI_CONNECTION_INFORMATION information) {
    IO_STACK_LOCATION* stack =
        TdiBuildBaseIrp(irp, device, file, routine, context, TDI_SEND_DATAGRAM);
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_SENDDG>(stack);
    parameters->SendLength = length;
    parameters->SendDatagramInformation = information;
    irp->MdlAddress = mdl;
}

inline void TdiBuildSetEventHandler(IRP* irp, DEVICE_OBJECT* device, FILE_OBJECT* file,
                                    PIO_COMPLETION_ROUTINE routine, PVOID context, LONG eventType,
                                    PVOID eventHandler, PVOID eventContext) {
    IO_STACK_LOCATION* stack =
        TdiBuildBaseIrp(irp, device, file, routine, context, TDI_SET_EVENT_HANDLER);
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_SET_EVENT>(stack);
    parameters->EventType = eventType;
    parameters->EventHandler = eventHandler;
    parameters->EventContext = eventContext;
}

// The answer lands in the buffer the MDL describes.
inline void TdiBuildQueryInformation(IRP* irp, DEVICE_OBJECT* device, FILE_OBJECT* file,
                                     PIO_COMPLETION_ROUTINE routine, PVOID context, LONG queryType,
                                     MDL* mdl) {
    IO_STACK_LOCATION* stack =
        TdiBuildBaseIrp(irp, device, file, routine, context, TDI_QUERY_INFORMATION);
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_QUERY_INFORMATION>(stack);
    parameters->QueryType = queryType;
    parameters->RequestConnectionInformation = nullptr;
    irp->MdlAddress = mdl;
}

// Binding notifications. A client registers its handlers once; the transport reports
// TDI_PNP_OP_PROVIDERREADY for "\Device\Ip" when the IP transport is ready (at boot, once the
// root devices' drivers are loaded; at once, in the registering thread, to a client that
// registers later). Handlers run at PASSIVE_LEVEL.
enum TDI_PNP_OPCODE {
    TDI_PNP_OP_MIN = 0,
    TDI_PNP_OP_ADD = 1,
    TDI_PNP_OP_DEL = 2,
    TDI_PNP_OP_UPDATE = 3,
    TDI_PNP_OP_PROVIDERREADY = 4,
    TDI_PNP_OP_NETREADY = 5,
    TDI_PNP_OP_ADD_IGNORE_BINDING = 6,
    TDI_PNP_OP_DELETE_IGNORE_BINDING = 7,
    TDI_PNP_OP_MAX = 8,
};

constexpr UCHAR TDI_CURRENT_MAJOR_VERSION = 2;
constexpr UCHAR TDI_CURRENT_MINOR_VERSION = 0;
constexpr USHORT TDI_VERSION_ONE = 0x0001;
constexpr USHORT TDI_CURRENT_VERSION = TDI_CURRENT_MINOR_VERSION << 8 | TDI_CURRENT_MAJOR_VERSION;

using TDI_BINDING_HANDLER = void (*)(TDI_PNP_OPCODE opcode, UNICODE_STRING* deviceName,
                                     PWSTR multiSzBindList);
using TDI_PNP_POWER_HANDLER = NTSTATUS (*)(UNICODE_STRING* deviceName, PVOID powerEvent,
                                           PVOID context1, PVOID context2);
using TDI_ADD_ADDRESS_HANDLER_V2 = void (*)(TA_ADDRESS* address, UNICODE_STRING* deviceName,
                                            PVOID context);
using TDI_DEL_ADDRESS_HANDLER_V2 = TDI_ADD_ADDRESS_HANDLER_V2;

struct TDI_CLIENT_INTERFACE_INFO {
    union {
        struct {
            UCHAR MajorTdiVersion;
            UCHAR MinorTdiVersion;
        };
        USHORT TdiVersion;
    };
    USHORT Unused;
    UNICODE_STRING* ClientName;
    TDI_PNP_POWER_HANDLER PnPPowerHandler;
    TDI_BINDING_HANDLER BindingHandler;
    TDI_ADD_ADDRESS_HANDLER_V2 AddAddressHandlerV2;
    TDI_DEL_ADDRESS_HANDLER_V2 DelAddressHandlerV2;
};
using PTDI_CLIENT_INTERFACE_INFO = TDI_CLIENT_INTERFACE_INFO*;

// STATUS_INVALID_PARAMETER for a missing or short interface record; the handle identifies the
// registration until TdiDeregisterPnPHandlers, which waits for a notification still running in
// another thread and returns STATUS_INVALID_HANDLE for a handle it does not know.
NTSTATUS TdiRegisterPnPHandlers(TDI_CLIENT_INTERFACE_INFO* clientInterfaceInfo,
                                ULONG interfaceInfoSize, HANDLE* bindingHandle);
NTSTATUS TdiDeregisterPnPHandlers(HANDLE bindingHandle);
