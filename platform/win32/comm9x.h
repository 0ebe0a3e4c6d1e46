#pragma once
// The Win32 serial API on the 9x kinds. A COM port that VCOMM knows is opened through VCOMM,
// not the I/O manager: the handle is VCOMM's open port, and the calls drive its port functions
// the way the system's communications layer does. Reads apply COMMTIMEOUTS here (VCOMM's
// drivers apply none); writes fill the port's transmit queue as its worker empties it;
// WaitCommEvent waits for the port's events; overlapped calls (which need an event in their
// OVERLAPPED, as on the 9x systems) run on a thread of the handle's and report through
// OVERLAPPED and the event. Cancelling (CancelIo, PurgeComm's abort flags, closing the handle)
// ends what is pending with ERROR_OPERATION_ABORTED.
//
// Escape functions pass to the port as they are, its own codes included (the tools' 201).

#include "platform/win32/comm.h"
#include "platform/win32/file_api.h"

#include <string_view>

namespace vsp::comm9x {

// On a 9x machine, opens "\\.\<name>" when VCOMM knows such a port: true with the handle (or
// INVALID_HANDLE_VALUE and the last error). False when VCOMM has no port of that name.
bool TryOpen(std::u16string_view devicePath, DWORD flags, HANDLE* handle);
bool IsCommHandle(HANDLE handle);

BOOL Read(HANDLE port, LPVOID buffer, DWORD length, LPDWORD read, LPOVERLAPPED overlapped);
BOOL Write(HANDLE port, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
BOOL Cancel(HANDLE port);

BOOL GetState(HANDLE port, LPDCB dcb);
BOOL SetState(HANDLE port, const DCB* dcb);
BOOL GetTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);
BOOL SetTimeouts(HANDLE port, const COMMTIMEOUTS* timeouts);
BOOL GetMask(HANDLE port, LPDWORD mask);
BOOL SetMask(HANDLE port, DWORD mask);
BOOL WaitEvent(HANDLE port, LPDWORD events, LPOVERLAPPED overlapped);
BOOL Escape(HANDLE port, DWORD function);
BOOL Purge(HANDLE port, DWORD flags);
BOOL ClearError(HANDLE port, LPDWORD errors, LPCOMSTAT status);
BOOL GetModemStatus(HANDLE port, LPDWORD status);
BOOL Setup(HANDLE port, DWORD inQueue, DWORD outQueue);
BOOL GetProperties(HANDLE port, LPCOMMPROP properties);
BOOL TransmitChar(HANDLE port, char character);

} // namespace vsp::comm9x
