// The serial I/O-control codes of a host serial port: settings kept by the port (and handed to
// the host device), queries, purges and the modem lines. Every buffer is checked for its size.

#include "platform/kernel/host_serial_port.h"

#include <cstring>
#include <termios.h>

namespace vsp::hostserial {

namespace {

// Decodes each serial control code from the request and completes it with a status and, for
// queries, the number of bytes written back. Settings come in through Take and go out through
// Give, both refusing a buffer shorter than the structure. Port fields are read and changed under
// the port lock: through Snapshot for plain access, or ChangeLine when the host device's terminal
// settings must follow. A purge cancels queued reads before it clears the receive buffer.
// DispatchDeviceControl hands the status and byte count to CompleteRequest once, at its end.
struct Buffers {
    // One pointer serves both directions, so a Give writes over the same memory a Take read from.
    void* system;
    ULONG inputLength;
    ULONG outputLength;
};

// Copies exactly sizeof(T) bytes and ignores any extra input; for example, a 4-byte ULONG sent in
// 8 bytes succeeds.
template <class T> NTSTATUS Take(const Buffers& buffers, T* value) {
    if (buffers.inputLength < sizeof(T))
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(value, buffers.system, sizeof(T));
    return STATUS_SUCCESS;
}

// Sets the byte count only on success, so a failed query reports 0 bytes, the value the dispatcher
// starts with.
template <class T> NTSTATUS Give(const Buffers& buffers, const T& value, ULONG_PTR* information) {
    if (buffers.outputLength < sizeof(T))
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(buffers.system, &value, sizeof(T));
    *information = sizeof(T);
    return STATUS_SUCCESS;
}

// Runs `change` on the port under its lock and applies the line settings.
template <class Change> void ChangeLine(Port& port, Change change) {
    // The lock stays held across ApplyLineSettings, which expects it held.
    SpinLockGuard lock(port.lock);
    change();
    ApplyLineSettings(port);
}

// Returns a copy taken under the lock, so a Give made after release copies a consistent structure.
template <class Read> auto Snapshot(Port& port, Read read) {
    SpinLockGuard lock(port.lock);
    return read();
}

NTSTATUS SetLineControl(Port& port, const Buffers& buffers) {
    SERIAL_LINE_CONTROL line{};
    NTSTATUS status = Take(buffers, &line);
    if (!NT_SUCCESS(status))
        return status;
    // These are the ranges ApplyLineSettings maps; for example, a WordLength of 9 or 4 is refused.
    if (line.WordLength < 5 || line.WordLength > 8 || line.Parity > SPACE_PARITY ||
        line.StopBits > STOP_BITS_2)
        return STATUS_INVALID_PARAMETER;
    // Only reached after validation, so a refused request leaves port.line as it was.
    ChangeLine(port, [&] { port.line = line; });
    return STATUS_SUCCESS;
}

NTSTATUS SetTimeouts(Port& port, const Buffers& buffers) {
    SERIAL_TIMEOUTS timeouts{};
    NTSTATUS status = Take(buffers, &timeouts);
    if (!NT_SUCCESS(status))
        return status;
    // Only all three read fields at kMaxUlong together are refused; write time-outs are not
    // checked.
    if (timeouts.ReadIntervalTimeout == kMaxUlong &&
        timeouts.ReadTotalTimeoutMultiplier == kMaxUlong &&
        timeouts.ReadTotalTimeoutConstant == kMaxUlong)
        return STATUS_INVALID_PARAMETER;
    // Time-outs are only stored for later reads in DispatchRead; Snapshot is used for its lock,
    // and its 0 is discarded.
    Snapshot(port, [&] {
        port.timeouts = timeouts;
        return 0;
    });
    return STATUS_SUCCESS;
}

NTSTATUS SetModemLine(Port& port, ULONG bit, bool on) {
    SpinLockGuard lock(port.lock);
    // Only the given bit changes; for example, clearing RTS from DTR|RTS leaves DTR.
    port.dtrRts = on ? (port.dtrRts | bit) : (port.dtrRts & ~bit);
    ApplyModemLines(port);
    return STATUS_SUCCESS;
}

NTSTATUS Purge(Port& port, const Buffers& buffers) {
    ULONG mask = 0;
    NTSTATUS status = Take(buffers, &mask);
    if (!NT_SUCCESS(status))
        return status;
    if ((mask & ~(SERIAL_PURGE_TXABORT | SERIAL_PURGE_RXABORT | SERIAL_PURGE_TXCLEAR |
                  SERIAL_PURGE_RXCLEAR)) != 0)
        return STATUS_INVALID_PARAMETER;
    // The transmit flags pass the mask check; only the receive flags lead to work below.
    if ((mask & SERIAL_PURGE_RXABORT) != 0)
        CancelReads(port);
    if ((mask & SERIAL_PURGE_RXCLEAR) != 0) {
        Snapshot(port, [&] {
            port.received.clear();
            // Also drops bytes the host device holds that the pump has not read yet; fd is below 0
            // while the port is closed.
            if (port.fd >= 0)
                ::tcflush(port.fd, TCIFLUSH);
            return 0;
        });
    }
    return STATUS_SUCCESS;
}

// A constant answer with no port state; both receive queue sizes report kReceiveCapacity, the
// pump's buffer limit.
SERIAL_COMMPROP Properties() {
    SERIAL_COMMPROP properties{};
    properties.PacketLength = sizeof(SERIAL_COMMPROP);
    properties.PacketVersion = 2;
    properties.ServiceMask = SERIAL_SP_SERIALCOMM;
    properties.MaxTxQueue = 0;
    properties.MaxRxQueue = kReceiveCapacity;
    properties.MaxBaud = SERIAL_BAUD_USER;
    properties.ProvSubType = SERIAL_SP_RS232;
    properties.ProvCapabilities = 0x00FF; // DTR/DSR, RTS/CTS, XON/XOFF, parity check and more
    properties.SettableParams = 0x007F;   // parity, baud, data bits, stop bits, handshake
    properties.SettableBaud = SERIAL_BAUD_USER | 0x0007FFFF;
    properties.SettableData = 0x000F;       // 5 to 8 data bits
    properties.SettableStopParity = 0x1F07; // 1, 1.5, 2 stop bits; none, odd, even, mark, space
    properties.CurrentRxQueue = kReceiveCapacity;
    return properties;
}

} // namespace

NTSTATUS DispatchDeviceControl(Port& port, IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    Buffers buffers{irp->AssociatedIrp.SystemBuffer,
                    stack->Parameters.DeviceIoControl.InputBufferLength,
                    stack->Parameters.DeviceIoControl.OutputBufferLength};
    // Stays 0 unless a Give succeeds.
    ULONG_PTR information = 0;
    NTSTATUS status = STATUS_SUCCESS;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_SERIAL_SET_BAUD_RATE: {
        SERIAL_BAUD_RATE baud{};
        status = Take(buffers, &baud);
        // Any nonzero rate is taken; SpeedOf later rounds it down to a host speed.
        if (NT_SUCCESS(status) && baud.BaudRate == 0)
            status = STATUS_INVALID_PARAMETER;
        if (NT_SUCCESS(status))
            ChangeLine(port, [&] { port.baud = baud; });
        break;
    }
    case IOCTL_SERIAL_GET_BAUD_RATE:
        status = Give(buffers, Snapshot(port, [&] { return port.baud; }), &information);
        break;
    case IOCTL_SERIAL_SET_LINE_CONTROL:
        status = SetLineControl(port, buffers);
        break;
    case IOCTL_SERIAL_GET_LINE_CONTROL:
        status = Give(buffers, Snapshot(port, [&] { return port.line; }), &information);
        break;
    // Not validated; ApplyLineSettings reads only its handshake and flow bits.
    case IOCTL_SERIAL_SET_HANDFLOW: {
        SERIAL_HANDFLOW handflow{};
        status = Take(buffers, &handflow);
        if (NT_SUCCESS(status))
            ChangeLine(port, [&] { port.handflow = handflow; });
        break;
    }
    case IOCTL_SERIAL_GET_HANDFLOW:
        status = Give(buffers, Snapshot(port, [&] { return port.handflow; }), &information);
        break;
    case IOCTL_SERIAL_SET_CHARS: {
        SERIAL_CHARS chars{};
        status = Take(buffers, &chars);
        if (NT_SUCCESS(status))
            ChangeLine(port, [&] { port.chars = chars; });
        break;
    }
    case IOCTL_SERIAL_GET_CHARS:
        status = Give(buffers, Snapshot(port, [&] { return port.chars; }), &information);
        break;
    case IOCTL_SERIAL_SET_TIMEOUTS:
        status = SetTimeouts(port, buffers);
        break;
    case IOCTL_SERIAL_GET_TIMEOUTS:
        status = Give(buffers, Snapshot(port, [&] { return port.timeouts; }), &information);
        break;
    // Only stored and returned on query; nothing here acts on the mask.
    case IOCTL_SERIAL_SET_WAIT_MASK: {
        ULONG mask = 0;
        status = Take(buffers, &mask);
        if (NT_SUCCESS(status))
            Snapshot(port, [&] { return port.waitMask = mask; });
        break;
    }
    case IOCTL_SERIAL_GET_WAIT_MASK:
        status = Give(buffers, Snapshot(port, [&] { return port.waitMask; }), &information);
        break;
    case IOCTL_SERIAL_SET_DTR:
    case IOCTL_SERIAL_CLR_DTR:
        // One routine serves set and clear; the code comparison picks which.
        status =
            SetModemLine(port, SERIAL_DTR_STATE,
                         stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_SERIAL_SET_DTR);
        break;
    case IOCTL_SERIAL_SET_RTS:
    case IOCTL_SERIAL_CLR_RTS:
        status =
            SetModemLine(port, SERIAL_RTS_STATE,
                         stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_SERIAL_SET_RTS);
        break;
    case IOCTL_SERIAL_GET_DTRRTS:
        status = Give(buffers, Snapshot(port, [&] { return port.dtrRts; }), &information);
        break;
    case IOCTL_SERIAL_GET_MODEMSTATUS:
        // ReadModemStatus queries the host device while the lock is held.
        status = Give(buffers, Snapshot(port, [&] { return ReadModemStatus(port); }), &information);
        break;
    case IOCTL_SERIAL_GET_COMMSTATUS: {
        SERIAL_STATUS serialStatus{};
        // Only the queue count is filled; every other field stays zero.
        serialStatus.AmountInInQueue =
            Snapshot(port, [&] { return static_cast<ULONG>(port.received.size()); });
        status = Give(buffers, serialStatus, &information);
        break;
    }
    case IOCTL_SERIAL_GET_PROPERTIES:
        status = Give(buffers, Properties(), &information);
        break;
    case IOCTL_SERIAL_GET_STATS:
        status = Give(buffers, Snapshot(port, [&] { return port.stats; }), &information);
        break;
    case IOCTL_SERIAL_CLEAR_STATS:
        Snapshot(port, [&] { return port.stats = SERIALPERF_STATS{}; });
        break;
    case IOCTL_SERIAL_PURGE:
        status = Purge(port, buffers);
        break;
    case IOCTL_SERIAL_SET_QUEUE_SIZE: {
        SERIAL_QUEUE_SIZE size{};
        // Read only to check the buffer length; the size is not stored.
        status = Take(buffers, &size);
        break;
    }
    case IOCTL_SERIAL_IMMEDIATE_CHAR: {
        UCHAR character = 0;
        // Sent like an ordinary write of one byte; the written count is dropped, so the byte count
        // stays 0.
        status = Take(buffers, &character);
        ULONG written = 0;
        if (NT_SUCCESS(status))
            status = WriteBytes(port, &character, 1, &written);
        break;
    }
    // These codes complete with success and no action.
    case IOCTL_SERIAL_SET_BREAK_ON:
    case IOCTL_SERIAL_SET_BREAK_OFF:
    case IOCTL_SERIAL_SET_XON:
    case IOCTL_SERIAL_SET_XOFF:
    case IOCTL_SERIAL_RESET_DEVICE:
        break;
    case IOCTL_SERIAL_CONFIG_SIZE:
        // Reports a size of 0 with a byte count of 4.
        status = Give(buffers, ULONG{0}, &information);
        break;
    default:
        status = STATUS_INVALID_DEVICE_REQUEST;
        break;
    }
    // Every case ends here, including refused and unknown codes.
    return CompleteRequest(irp, status, information);
}

} // namespace vsp::hostserial
