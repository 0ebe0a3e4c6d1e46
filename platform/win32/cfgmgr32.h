#pragma once
// The configuration manager's calls over the machine's Plug and Play manager: device nodes by
// handle (DEVINST, the same handle SP_DEVINFO_DATA carries), their instance IDs and status.
// Each takes part in the per-call failure injection of call_faults.h under its own name.

#include "platform/win32/types.h"

using CONFIGRET = DWORD;
using DEVINST = DWORD;

constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
constexpr CONFIGRET CR_INVALID_DEVINST = CR_INVALID_DEVNODE;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_FAILURE = 0x13;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_NO_SUCH_DEVINST = CR_NO_SUCH_DEVNODE;

// Node status bits.
constexpr ULONG DN_DRIVER_LOADED = 0x00000002;
constexpr ULONG DN_STARTED = 0x00000008;
constexpr ULONG DN_HAS_PROBLEM = 0x00000400;

// The instance ID into `buffer` (length in characters, with room for the NUL).
CONFIGRET CM_Get_Device_IDA(DEVINST dnDevInst, LPSTR Buffer, ULONG BufferLen, ULONG ulFlags);
// The instance ID's length without the NUL.
CONFIGRET CM_Get_Device_ID_Size(ULONG* pulLen, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Locate_DevNodeA(DEVINST* pdnDevInst, LPCSTR pDeviceID, ULONG ulFlags);
CONFIGRET CM_Get_DevNode_Status(ULONG* pulStatus, ULONG* pulProblemNumber, DEVINST dnDevInst,
                                ULONG ulFlags);
