#include "driver/core/status_codes.h"

const PortStatusCodes kNtStatusCodes = {
    StatusStyle::Nt,
    0,                                   // STATUS_SUCCESS
    static_cast<PortStatus>(0xC000000D), // STATUS_INVALID_PARAMETER
    static_cast<PortStatus>(0xC0000022), // STATUS_ACCESS_DENIED
    static_cast<PortStatus>(0xC0000001), // STATUS_UNSUCCESSFUL
    static_cast<PortStatus>(0x80000011), // STATUS_DEVICE_BUSY, the waiting mark
    0x00000102,                          // STATUS_TIMEOUT
    static_cast<PortStatus>(0xC0000120), // STATUS_CANCELLED
    static_cast<PortStatus>(0xC00000A3), // STATUS_DEVICE_NOT_READY
    static_cast<PortStatus>(0xC000009A), // STATUS_INSUFFICIENT_RESOURCES
};

const PortStatusCodes kWin32StatusCodes = {
    StatusStyle::Win32,
    0,    // NO_ERROR
    87,   // ERROR_INVALID_PARAMETER
    5,    // ERROR_ACCESS_DENIED
    31,   // ERROR_GEN_FAILURE
    170,  // ERROR_BUSY
    1460, // ERROR_TIMEOUT
    1223, // ERROR_CANCELLED
    21,   // ERROR_NOT_READY
    8,    // ERROR_NOT_ENOUGH_MEMORY
};
