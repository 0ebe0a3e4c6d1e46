#pragma once
// VCOMM, the 9x communications layer, as port drivers see it: a port driver registers with
// VCOMM, VCOMM asks it to control each device node it serves (DriverControl with
// DC_Initialize), the driver adds each port under its COM name with its open procedure, and an
// open port is a PortData structure whose function table VCOMM calls.
//
// Which device nodes a port driver serves: a Ports-class node whose hardware ID the driver's
// installation associated with the driver's device file, under
// HKLM\System\CurrentControlSet\Services\VxD\VCOMM\PortDrivers (value name: the hardware ID,
// data: the device file, "MIREL9X.VXD"). VCOMM loads that file through VXDLDR when a port of
// such a node is opened and no driver has registered for it yet; before every open it asks the
// driver to control the port's node again (a driver may have let the port go at its last
// close), then calls the port's open procedure.
//
// VCOMM keeps its own copy of every port name. A driver that unloads deregisters first
// (_VCOMM_Deregister_Port_Driver): VCOMM closes its open ports through their PortClose, waits
// for calls that are running into them, forgets its ports, and answers later calls of programs
// that still hold such a port with IE_HARDWARE, so no call reaches a driver that is gone.

#include "platform/base/comm_types.h"
#include "platform/vmm/configmg.h"
#include "platform/vmm/vmm_services.h"

#include <cstdint>

using BOOL = int;

// The ring-0 device-control block (48 bytes).
struct _DCB {
    ULONG DCBLength;
    ULONG BaudRate; // a rate, or a CBR_ index (0xFF10 ...)
    ULONG BitMask;  // DCB_* flags below
    ULONG XonLim;
    ULONG XoffLim;
    USHORT wReserved;
    UCHAR ByteSize;
    UCHAR Parity; // 0 none, 1 odd, 2 even, 3 mark, 4 space
    UCHAR StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar1;
    char EvtChar2;
    UCHAR bReserved;
    ULONG RlsTimeout;
    ULONG CtsTimeout;
    ULONG DsrTimeout;
    ULONG TxDelay;
};
static_assert(sizeof(_DCB) == 48);

// BitMask flags of the ring-0 DCB.
constexpr ULONG DCB_BINARY = 0x00000001;
constexpr ULONG DCB_RTS_DISABLE = 0x00000002;
constexpr ULONG DCB_PARITY = 0x00000004;
constexpr ULONG DCB_OUTX_CTS_FLOW = 0x00000008;
constexpr ULONG DCB_OUTX_DSR_FLOW = 0x00000010;
constexpr ULONG DCB_DTR_DISABLE = 0x00000080;
constexpr ULONG DCB_OUTX = 0x00000100;
constexpr ULONG DCB_INX = 0x00000200;
constexpr ULONG DCB_ERROR_CHAR = 0x00000400;
constexpr ULONG DCB_NULL_STRIP = 0x00000800;
constexpr ULONG DCB_DTR_FLOW = 0x00002000;
constexpr ULONG DCB_RTS_FLOW = 0x00004000; // RTS flow control
constexpr ULONG DCB_DSR_SENSITIVITY = 0x00008000;
constexpr ULONG DCB_TX_CONTINUE_ON_XOFF = 0x00010000;
constexpr ULONG DCB_ABORT_ON_ERROR = 0x00020000;

// PortSetCommState's ActionMask: the DCB fields to take.
constexpr ULONG fBaudRate = 0x00000001;
constexpr ULONG fBitMask = 0x00000002;
constexpr ULONG fXonLim = 0x00000004;
constexpr ULONG fXoffLim = 0x00000008;
constexpr ULONG fByteSize = 0x00000010;
constexpr ULONG fbParity = 0x00000020;
constexpr ULONG fStopBits = 0x00000040;
constexpr ULONG fXonChar = 0x00000080;
constexpr ULONG fXoffChar = 0x00000100;
constexpr ULONG fErrorChar = 0x00000200;
constexpr ULONG fEofChar = 0x00000400;
constexpr ULONG fEvtChar1 = 0x00000800;
constexpr ULONG fEvtChar2 = 0x00001000;
constexpr ULONG fRlsTimeout = 0x00002000;
constexpr ULONG fCtsTimeout = 0x00004000;
constexpr ULONG fDsrTimeout = 0x00008000;
constexpr ULONG fTxDelay = 0x00010000;
constexpr ULONG fAllDcbFields = 0x0001FFFF;

// Windows 3.1 baud-rate indexes a DCB may carry in place of a rate.
constexpr ULONG CBR_110 = 0xFF10;
constexpr ULONG CBR_300 = 0xFF11;
constexpr ULONG CBR_600 = 0xFF12;
constexpr ULONG CBR_1200 = 0xFF13;
constexpr ULONG CBR_2400 = 0xFF14;
constexpr ULONG CBR_4800 = 0xFF15;
constexpr ULONG CBR_9600 = 0xFF16;
constexpr ULONG CBR_14400 = 0xFF17;
constexpr ULONG CBR_19200 = 0xFF18;
constexpr ULONG CBR_38400 = 0xFF1B;

// Notification kinds and the 9x-only transmit event.
constexpr ULONG CN_RECEIVE = 1;
constexpr ULONG CN_TRANSMIT = 2;
constexpr ULONG CN_EVENT = 4;
constexpr ULONG EV_TXCHAR = 0x4000;

// VCOMM's error codes (negative, in dwLastError and from opens).
constexpr LONG IE_BADID = -1;
constexpr LONG IE_OPEN = -2;
constexpr LONG IE_NOPEN = -3;
constexpr LONG IE_MEMORY = -4;
constexpr LONG IE_HARDWARE = -10;
constexpr LONG IE_INVALIDPARAM = -21;

// Escape functions (PortEscapeFunction). Codes of a driver's own pass through.
constexpr ULONG ESC_SETXOFF = 1;
constexpr ULONG ESC_SETXON = 2;
constexpr ULONG ESC_SETRTS = 3;
constexpr ULONG ESC_CLRRTS = 4;
constexpr ULONG ESC_SETDTR = 5;
constexpr ULONG ESC_CLRDTR = 6;

struct PortData;
struct PortFunctions;

// A notification to VCOMM's client: the port, the client's reference data, the kind (CN_*)
// and its events.
using VcommNotify = void (*)(PortData* port, ULONG_PTR referenceData, ULONG kind, ULONG events);

struct PortData {
    USHORT PDLength;
    USHORT PDVersion;
    const PortFunctions* PDfnFunctions;
    ULONG PDNumFunctions;
    ULONG dwLastError;
    ULONG dwCommError;
    ULONG ValidPortData;
    ULONG dwModemStatusShadow;
    // The receive queue's counters, then the transmit queue's: the address, size, count of
    // stored bytes, read position and write position of the port's rings.
    std::uintptr_t QInAddr;
    ULONG QInSize;
    ULONG QInCount;
    ULONG QInGet;
    ULONG QInPut;
    std::uintptr_t QOutAddr;
    ULONG QOutSize;
    ULONG QOutCount;
    ULONG QOutGet;
    ULONG QOutPut;
    COMMTIMEOUTS PDCommTimeouts;
    ULONG dwLastReceiveTime;
    ULONG dwDetectedEvents;
    VcommNotify lpClientEventNotify;
    VcommNotify lpClientReadNotify;
    VcommNotify lpClientWriteNotify;
    ULONG_PTR dwClientRefData;
    ULONG dwCallerVMId;
};

struct PortFunctions {
    BOOL (*pPortSetCommState)(PortData* port, _DCB* dcb, ULONG actionMask);
    BOOL (*pPortGetCommState)(PortData* port, _DCB* dcb);
    BOOL(*pPortSetup)
    (PortData* port, UCHAR* rxQueue, ULONG rxLength, UCHAR* txQueue, ULONG txLength);
    BOOL (*pPortTransmitChar)(PortData* port, char character);
    BOOL (*pPortClose)(PortData* port);
    BOOL (*pPortGetQueueStatus)(PortData* port, COMSTAT* status);
    BOOL (*pPortClearError)(PortData* port, COMSTAT* status, ULONG* errors);
    BOOL (*pPortSetModemStatusShadow)(PortData* port, ULONG* shadow);
    BOOL (*pPortGetProperties)(PortData* port, COMMPROP* properties);
    BOOL (*pPortEscapeFunction)(PortData* port, ULONG function, ULONG inData, ULONG* outData);
    BOOL (*pPortPurge)(PortData* port, ULONG queue);
    BOOL (*pPortSetEventMask)(PortData* port, ULONG mask, ULONG* events);
    BOOL (*pPortGetEventMask)(PortData* port, ULONG mask, ULONG* events);
    BOOL (*pPortWrite)(PortData* port, const char* data, ULONG length, ULONG* written);
    BOOL (*pPortRead)(PortData* port, char* buffer, ULONG length, ULONG* read);
    BOOL (*pPortEnableNotification)(PortData* port, VcommNotify notify, ULONG_PTR referenceData);
    BOOL(*pPortSetReadCallBack)
    (PortData* port, ULONG rxTrigger, VcommNotify notify, ULONG_PTR referenceData);
    BOOL(*pPortSetWriteCallBack)
    (PortData* port, ULONG txTrigger, VcommNotify notify, ULONG_PTR referenceData);
    BOOL (*pPortGetModemStatus)(PortData* port, ULONG* status);
    BOOL (*pPortGetCommConfig)(PortData* port, COMMCONFIG* config, ULONG* size);
    BOOL (*pPortSetCommConfig)(PortData* port, COMMCONFIG* config, ULONG size);
    BOOL (*pPortGetError)(PortData* port, ULONG* error);
    BOOL(*pPortDeviceIOCtl)
    (PortData* port, ULONG code, void* input, ULONG inputLength, void* output, ULONG outputLength,
     ULONG* returned);
};

constexpr ULONG DC_Initialize = 0;

// The driver-control procedure: VCOMM asks the driver to control a device node. dcRefData is
// VCOMM's reference for the node, handed back with _VCOMM_Add_Port.
using DriverControlProcedure = void (*)(ULONG function, DEVNODE devnode, ULONG_PTR dcRefData,
                                        ULONG allocBase, ULONG allocIrq, const char* portName);
// Opens the port; the port handle (its PortData), or null with *error set (IE_*).
using PortOpenProcedure = PortData* (*)(const char* portName, VMHANDLE vm, LONG* error);

// Registers the driver that is loading (the device whose init runs now); FALSE when none is
// loading or the driver is registered already. VCOMM asks it at once to control each node it
// serves.
BOOL _VCOMM_Register_Port_Driver(DriverControlProcedure driverControl);
// Adds (or renews) the port of the node that dcRefData names; VCOMM copies the name.
BOOL _VCOMM_Add_Port(ULONG_PTR dcRefData, PortOpenProcedure portOpen, const char* portName);
// Closes the driver's open ports and forgets its ports and itself; FALSE when it was not
// registered.
BOOL _VCOMM_Deregister_Port_Driver(DriverControlProcedure driverControl);
BOOL _VCOMM_Map_Ring0DCB_To_Win32(const _DCB* ring0, DCB* win32);
BOOL _VCOMM_Map_Win32DCB_To_Ring0(const DCB* win32, _DCB* ring0);
