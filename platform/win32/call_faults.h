#pragma once
// Per-call failure injection, so that tests reach every failure path of the code that calls
// the platform. A test arms a call by name ("SetupDiCreateDeviceInfoA", or a class-installer
// call with its function, "SetupDiCallClassInstaller(DIF_INSTALLDEVICE)"); the call then fails
// with the armed error after `skip` calls that go through, `count` times. The calls that take
// part check for an armed failure on entry and fail before they change anything.
//
// Process-wide (one machine per process); the mutex of call_faults.cpp guards the table.

#include "platform/win32/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace vsp {

void InjectCallFailure(std::string call, DWORD error, unsigned skip = 0, unsigned count = 1);
void ClearCallFailures();
// For the calls: true when a failure is due for `call`, with the last error set to its error.
bool CallFailureDue(std::string_view call);
// The calls checked since the last ClearCallFailures, in order (tests list a path's steps).
std::vector<std::string> CheckedCalls();

} // namespace vsp
