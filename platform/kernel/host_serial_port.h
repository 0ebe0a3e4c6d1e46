#pragma once
// Inside the host serial driver: one port's state and the routines of its concerns (open and
// close, reads, writes, I/O control, the host device's line settings).
//
// Locking: `lock` (a spin lock, taken after the cancel spin lock, never before it) guards the
// receive buffer, the read queue and the settings; the host descriptor is opened and closed
// only by the create and close paths while no pump runs. The pump thread reads the host device
// and completes reads; dispatch routines run in the callers' threads.

#include "platform/kernel/host_thread.h"
#include "platform/kernel/ntddk.h"
#include "platform/kernel/ntddser.h"
#include "platform/kernel/spin_lock_guard.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

namespace vsp::hostserial {

// A read waiting for bytes: how much it wants and when it gives up (machine time, 100 ns).
struct PendingRead {
    IRP* irp = nullptr;
    ULONG length = 0;
    ULONG copied = 0;
    std::int64_t totalDeadline = 0; // 0: none
    std::int64_t interval = 0;      // 0: none; between bytes, once one came
    std::int64_t lastByte = 0;
    bool firstByteEnds = false; // return as soon as anything came
};

struct Port {
    std::u16string deviceName; // \Device\Serial<k>
    std::u16string linkName;   // \DosDevices\COMn
    std::u16string comName;    // COMn
    std::string hostPath;
    DEVICE_OBJECT* device = nullptr;
    int index = 0;         // of its node ROOT\HOSTSERIAL\<index>
    bool disabled = false; // by the device manager: its COM name withdrawn
    // A port of its own pseudo-terminal: the master side, opened again at each open of the
    // port, and the other side, held so that the line stays up; the link made to that side.
    // Made before the device and closed after it; -1 for a port on a host device.
    int ptyMaster = -1;
    int ptyOther = -1;
    std::string ptyLink;

    KSPIN_LOCK lock = 0;
    int fd = -1; // the host device while open
    std::deque<UCHAR> received;
    std::deque<PendingRead> reads;
    SERIAL_BAUD_RATE baud{9600};
    SERIAL_LINE_CONTROL line{STOP_BIT_1, NO_PARITY, 8};
    SERIAL_HANDFLOW handflow{SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL, 0, 0};
    SERIAL_CHARS chars{0, 0, 0, 0, 0x11, 0x13};
    SERIAL_TIMEOUTS timeouts{};
    ULONG waitMask = 0;
    ULONG dtrRts = SERIAL_DTR_STATE | SERIAL_RTS_STATE;
    SERIALPERF_STATS stats{};

    // The pump: reads the host device and completes reads; woken through `wake` (an eventfd).
    HostThread pump;
    int wake = -1;
    std::atomic<bool> stopping{false};
};

constexpr std::size_t kReceiveCapacity = 4096;
// The time-out value that means "no time" or "for ever", depending on the field.
constexpr ULONG kMaxUlong = 0xFFFFFFFF;

Port& PortOf(DEVICE_OBJECT* device);
NTSTATUS CompleteRequest(IRP* irp, NTSTATUS status, ULONG_PTR information);

// Open and close (host_serial_open.cpp).
NTSTATUS OpenHostDevice(Port& port);
void CloseHostDevice(Port& port);

// A port's own pseudo-terminal (host_serial_pty.cpp): opens the pair for a hostPath "pty:LINK",
// leaving the other side's path in `devicePath`; false with the reason in `error`.
bool OpenPseudoTerminal(Port& port, std::string& devicePath, std::string& error);
void ClosePseudoTerminal(Port& port);

// Reads (host_serial_read.cpp).
NTSTATUS DispatchRead(Port& port, IRP* irp);
void StartPump(Port& port);
void StopPump(Port& port);
void WakePump(Port& port);
// Completes every queued read as cancelled (purge, cleanup).
void CancelReads(Port& port);

// Writes (host_serial_write.cpp).
NTSTATUS DispatchWrite(Port& port, IRP* irp);
NTSTATUS WriteBytes(Port& port, const UCHAR* bytes, ULONG length, ULONG* written);

// I/O control (host_serial_ioctl.cpp).
NTSTATUS DispatchDeviceControl(Port& port, IRP* irp);

// The host device's terminal settings from the port's (host_serial_line.cpp); the lock held.
void ApplyLineSettings(Port& port);
void ApplyModemLines(Port& port);
ULONG ReadModemStatus(Port& port);

} // namespace vsp::hostserial
