// The serial I/O-control codes that change the port: line settings (forwarded to the device
// server by NotifySettingsChanged), time-outs, special characters, the wait mask, purge, the
// XOFF counter and the immediate character.
#include "driver/core/pipeline/connection.h"
#include "driver/mirel/ioctl_buffers.h"
#include "driver/mirel/port_device.h"

namespace {

// Runs in the worker. The byte arrives as the argument's pointer value, so nothing must outlive
// the request. Without a connection it is dropped.
void SendImmediateCharItem(CConnection* connection, void* argument) {
    if (connection == nullptr)
        return;
    // The post widened a single byte, so this narrowing gives it back unchanged.
    auto byte = static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(argument));
    connection->Write(std::span<const std::uint8_t>(&byte, 1));
}

} // namespace

// Handles the codes that change the port; other codes set *handled false for the next group. Line
// settings are stored first and then go through NotifySettingsChanged, whose status, pending
// included, becomes the request's. The remaining stores complete at once.
NTSTATUS CPortDevice::HandleLineControl(IRP* irp, ULONG code, ULONG_PTR* information,
                                        bool* handled) {
    IoctlBuffers buffers(irp);
    *information = 0;
    *handled = true;
    // Stores under the port lock.
    auto store = [this](auto&& change) {
        // Each change runs wholly under the spin lock, so HandleQueries never copies out a
        // structure that is half changed.
        CSpinLockGuard port(m_portLock);
        change(m_serial);
    };

    switch (code) {
    case IOCTL_SERIAL_SET_BAUD_RATE: {
        if (!buffers.InputHolds(sizeof(SERIAL_BAUD_RATE)))
            return STATUS_BUFFER_TOO_SMALL;
        // The state is updated before the change is forwarded.
        ULONG rate = buffers.Input<SERIAL_BAUD_RATE>().BaudRate;
        store([rate](SerialState& serial) { serial.baudRate = rate; });
        return NotifySettingsChanged(irp);
    }
    case IOCTL_SERIAL_SET_LINE_CONTROL: {
        if (!buffers.InputHolds(sizeof(SERIAL_LINE_CONTROL)))
            return STATUS_BUFFER_TOO_SMALL;
        SERIAL_LINE_CONTROL line = buffers.Input<SERIAL_LINE_CONTROL>();
        // The data mask is 0xFF shifted by (8 - WordLength): other lengths have no mask.
        if (line.WordLength < 5 || line.WordLength > 8)
            return STATUS_INVALID_PARAMETER;
        store([line](SerialState& serial) {
            serial.lineControl = line;
            // WordLength 7 gives 0xFF >> 1 = 0x7F; WordLength 5 gives 0xFF >> 3 = 0x1F.
            serial.dataMask = static_cast<UCHAR>(0xFF >> (8 - line.WordLength));
        });
        return NotifySettingsChanged(irp);
    }
    case IOCTL_SERIAL_SET_HANDFLOW: {
        if (!buffers.InputHolds(sizeof(SERIAL_HANDFLOW)))
            return STATUS_BUFFER_TOO_SMALL;
        SERIAL_HANDFLOW handflow = buffers.Input<SERIAL_HANDFLOW>();
        store([handflow](SerialState& serial) { serial.handflow = handflow; });
        return NotifySettingsChanged(irp);
    }
    case IOCTL_SERIAL_SET_DTR:
    case IOCTL_SERIAL_CLR_DTR:
    case IOCTL_SERIAL_SET_RTS:
    case IOCTL_SERIAL_CLR_RTS: {
        // DTR and RTS share one word. The code picks the bit and whether to set or clear it; for
        // example, CLR_RTS clears SERIAL_RTS_STATE and leaves DTR as it was.
        bool dtr = code == IOCTL_SERIAL_SET_DTR || code == IOCTL_SERIAL_CLR_DTR;
        bool on = code == IOCTL_SERIAL_SET_DTR || code == IOCTL_SERIAL_SET_RTS;
        ULONG bit = dtr ? SERIAL_DTR_STATE : SERIAL_RTS_STATE;
        store([bit, on](SerialState& serial) {
            serial.dtrRts = on ? serial.dtrRts | bit : serial.dtrRts & ~bit;
        });
        return NotifySettingsChanged(irp);
    }
    // These codes succeed without changing any state or reaching the device server.
    case IOCTL_SERIAL_SET_QUEUE_SIZE:
    case IOCTL_SERIAL_SET_BREAK_ON:
    case IOCTL_SERIAL_SET_BREAK_OFF:
    case IOCTL_SERIAL_RESET_DEVICE:
    case IOCTL_SERIAL_SET_XOFF:
    case IOCTL_SERIAL_SET_XON:
        return STATUS_SUCCESS;
    case IOCTL_SERIAL_IMMEDIATE_CHAR: {
        if (!buffers.InputHolds(1))
            return STATUS_BUFFER_TOO_SMALL;
        // Success is returned before the worker has written the byte.
        auto byte = static_cast<std::uintptr_t>(buffers.Input<UCHAR>());
        PostWorkItem(*this, &SendImmediateCharItem, reinterpret_cast<void*>(byte));
        return STATUS_SUCCESS;
    }
    case IOCTL_SERIAL_SET_TIMEOUTS: {
        if (!buffers.InputHolds(sizeof(SERIAL_TIMEOUTS)))
            return STATUS_BUFFER_TOO_SMALL;
        SERIAL_TIMEOUTS timeouts = buffers.Input<SERIAL_TIMEOUTS>();
        // Time-outs are not forwarded to the device server; CloseDrainTime reads the write
        // constant from them when the port closes.
        store([timeouts](SerialState& serial) { serial.timeouts = timeouts; });
        return STATUS_SUCCESS;
    }
    case IOCTL_SERIAL_SET_CHARS: {
        if (!buffers.InputHolds(sizeof(SERIAL_CHARS)))
            return STATUS_BUFFER_TOO_SMALL;
        SERIAL_CHARS chars = buffers.Input<SERIAL_CHARS>();
        store([chars](SerialState& serial) { serial.chars = chars; });
        return STATUS_SUCCESS;
    }
    case IOCTL_SERIAL_LSRMST_INSERT: {
        if (!buffers.InputHolds(1))
            return STATUS_BUFFER_TOO_SMALL;
        UCHAR escape = buffers.Input<UCHAR>();
        NTSTATUS status = STATUS_SUCCESS;
        // The check and the store share one lock hold, so the comparison uses the XON and XOFF
        // characters current at that moment. An escape of 0 is always stored.
        store([escape, &status](SerialState& serial) {
            if (escape != 0 && (escape == serial.chars.XonChar || escape == serial.chars.XoffChar))
                status = STATUS_INVALID_PARAMETER;
            else
                serial.escapeChar = escape;
        });
        // The status was set inside the lambda while the lock was held.
        return status;
    }
    case IOCTL_SERIAL_CLEAR_STATS:
        store([](SerialState& serial) { serial.statistics = SERIALPERF_STATS{}; });
        return STATUS_SUCCESS;
    case IOCTL_SERIAL_SET_WAIT_MASK: {
        if (!buffers.InputHolds(sizeof(ULONG)))
            return STATUS_BUFFER_TOO_SMALL;
        ULONG mask = buffers.Input<ULONG>();
        // A refused mask leaves the current wait mask unchanged.
        if (mask >= 0x2000)
            return STATUS_INVALID_PARAMETER;
        SetWaitMask(mask);
        return STATUS_SUCCESS;
    }
    case IOCTL_SERIAL_WAIT_ON_MASK:
        // Only the output length is checked here. The dispatcher returns STATUS_PENDING from
        // WaitOnMask as it is, without completing the request.
        if (!buffers.OutputHolds(sizeof(ULONG)))
            return STATUS_BUFFER_TOO_SMALL;
        return WaitOnMask(irp, information);
    case IOCTL_SERIAL_PURGE: {
        if (!buffers.InputHolds(sizeof(ULONG)))
            return STATUS_BUFFER_TOO_SMALL;
        ULONG mask = buffers.Input<ULONG>();
        // Purge receives the mask as given once it is below 16.
        if (mask >= 16)
            return STATUS_INVALID_PARAMETER;
        Purge(mask);
        return STATUS_SUCCESS;
    }
    case IOCTL_SERIAL_XOFF_COUNTER: {
        if (!buffers.InputHolds(sizeof(SERIAL_XOFF_COUNTER)))
            return STATUS_BUFFER_TOO_SMALL;
        // A counter of zero or less is refused before XoffCounter sees the request.
        if (buffers.Input<SERIAL_XOFF_COUNTER>().Counter <= 0)
            return STATUS_INVALID_PARAMETER;
        return XoffCounter(irp);
    }
    // Unknown codes fall through to the query and private handlers.
    default:
        *handled = false;
        return STATUS_INVALID_PARAMETER;
    }
}
