#pragma once
// The monitoring driver "tessil" with its device \Device\tessil.
//
// I/O-control codes (device type 0x80A2, METHOD_NEITHER: the caller's own buffers):
//   IOCTL_MONITOR_GET_ENTRY  in: MonitorAnswerPoint (optional), out: MonitorEntryPoints. The
//                            port driver's link request: the record entry and the kind mask,
//                            in exchange for the entry through which answers reach it.
//   IOCTL_MONITOR_GET_VERSION out: u32 0x100.
//   IOCTL_MONITOR_SET_EVENT  in: u32, non-zero attaches the reader, 0 detaches it (and frees
//                            the queued records); a request that changes nothing is refused.
//   IOCTL_MONITOR_PEEK       out: u32 length of the oldest record; none: no more entries.
//   IOCTL_MONITOR_READ       out: the oldest record, taken from the queue.
//   IOCTL_MONITOR_SET_MASK   in: u32 kind mask.
//   IOCTL_MONITOR_ANSWER     in: {u32 answer, u32 question id}.
// Short buffers give STATUS_BUFFER_TOO_SMALL, unknown codes STATUS_INVALID_DEVICE_REQUEST.
//
// The real monitoring driver is outside the system and the machine starts no legacy drivers
// from their service keys, so the host starts this one into the running machine itself.

#include "platform/kernel/ntddk.h"
#include "tools/tessil/monitor_queue.h"

namespace tessil {

constexpr ULONG IOCTL_MONITOR_GET_VERSION = 0x80A22007;
constexpr ULONG IOCTL_MONITOR_SET_EVENT = 0x80A2200B;
constexpr ULONG IOCTL_MONITOR_PEEK = 0x80A2200F;
constexpr ULONG IOCTL_MONITOR_READ = 0x80A22013;
constexpr ULONG IOCTL_MONITOR_SET_MASK = 0x80A2201F;
constexpr ULONG IOCTL_MONITOR_ANSWER = 0x80A22023;
constexpr ULONG kMonitorVersion = 0x100;
constexpr DEVICE_TYPE kMonitorDeviceType = 0x80A2;
inline constexpr const char16_t* kMonitorDeviceName = u"\\Device\\tessil";

// The driver's entry: creates the device. The image "tessil.sys" (libtessil.so, image.cpp)
// enters here when the service control manager starts the service.
NTSTATUS MonitorDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath);
// Creates the driver object "\Driver\tessil" and its device in the current machine.
NTSTATUS StartMonitorDriver(DRIVER_OBJECT** driver);
// Deletes the device and the driver object.
void StopMonitorDriver(DRIVER_OBJECT* driver);
// The queue behind the driver's device (for a host that reads records without I/O requests).
MonitorQueue& QueueOf(DRIVER_OBJECT* driver);

} // namespace tessil
