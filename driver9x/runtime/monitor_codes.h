#pragma once
// The I/O-control codes of the monitoring device TESSIL (device type 0x80A2, METHOD_NEITHER:
// the caller's own buffers). The Win32 monitor program uses the first group; the port driver
// MIREL calls the device's control procedure directly with the link codes, which a Win32
// program may not use (they carry ring-0 entry points).

#include "platform/base/types.h"

constexpr ULONG IOCTL_MONITOR_GET_VERSION = 0x80A22007; // out: u32 0x100
constexpr ULONG IOCTL_MONITOR_SET_EVENT = 0x80A2200B;   // in: u32 ring-0 event handle, or 0
constexpr ULONG IOCTL_MONITOR_PEEK = 0x80A2200F;        // out: u32 length of the oldest record
constexpr ULONG IOCTL_MONITOR_READ = 0x80A22013;        // out: the oldest record
constexpr ULONG IOCTL_MONITOR_WRITE = 0x80A22017;       // in: a record
constexpr ULONG IOCTL_MONITOR_SET_MASK = 0x80A2201F;    // in: u32 kind mask
constexpr ULONG IOCTL_MONITOR_ANSWER = 0x80A22023;      // in: u32 answer, u32 question id
// Ring 0 only. GET_ENTRY (driver/core/monitor/monitor_link.h): in MonitorAnswerPoint, out
// MonitorEntryPoints. UNLINK: the port driver lets the device go (its unload).
constexpr ULONG IOCTL_MONITOR_UNLINK = 0x80A22027;
constexpr ULONG kMonitorDeviceVersion = 0x100;

// Win32 results of the device's codes.
constexpr ULONG kMonitorSuccess = 0;
constexpr ULONG kMonitorInvalidFunction = 1;
constexpr ULONG kMonitorNotEnoughMemory = 8;
constexpr ULONG kMonitorNotReady = 21;
constexpr ULONG kMonitorInvalidParameter = 87;
constexpr ULONG kMonitorInsufficientBuffer = 122;
constexpr ULONG kMonitorNoMoreItems = 259;
