#pragma once
// Status values of the port core. The Windows 2000/XP build reports NTSTATUS values, the
// Windows 9x build Win32 error codes; the core stores and compares statuses only through this
// table, so one source serves both.

#include <cstdint>

using PortStatus = std::int32_t;

enum class StatusStyle {
    Nt,    // failures are negative; informational values (such as a time-out) are not failures
    Win32, // every non-zero value is a failure
};

struct PortStatusCodes {
    StatusStyle style;
    PortStatus success;          // also reply letter "A"
    PortStatus invalidParameter; // reply letter "C"; a command value without a code
    PortStatus accessDenied;     // reply letter "D"
    PortStatus unsuccessful;     // any other reply letter
    PortStatus waiting;          // a command or MAC query still waiting
    PortStatus timeout;          // a command or MAC query timed out
    PortStatus cancelled;        // a command given up by the user
    PortStatus notReady;         // port not ready; a record that could not be delivered
    PortStatus noMemory;         // out of memory

    bool IsSuccess(PortStatus status) const {
        return style == StatusStyle::Nt ? status >= 0 : status == 0;
    }
    bool IsFailure(PortStatus status) const { return !IsSuccess(status); }
};

extern const PortStatusCodes kNtStatusCodes;
extern const PortStatusCodes kWin32StatusCodes;

// The table of the build the core is linked into; defined by the binding.
const PortStatusCodes& CoreStatusCodes();
