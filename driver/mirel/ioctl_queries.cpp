// The serial I/O-control codes that only read the port's state.
#include "driver/mirel/ioctl_buffers.h"
#include "driver/mirel/port_device.h"

// Answers the read-only codes. Any other code sets *handled false, so the dispatcher tries the
// next group. On success *information holds the bytes written.
NTSTATUS CPortDevice::HandleQueries(IRP* irp, ULONG code, ULONG_PTR* information, bool* handled) {
    IoctlBuffers buffers(irp);
    *information = 0;
    *handled = true;

    // Copies a part of the serial state out, taken under the port lock.
    auto answer = [&](ULONG size, auto&& read) {
        // A short output buffer fails before the lock is taken, with *information left at 0.
        if (!buffers.OutputHolds(size))
            return STATUS_BUFFER_TOO_SMALL;
        // The immediately invoked lambda holds the spin lock only while the value is copied out of
        // m_serial; the copy into the caller's buffer happens after release.
        auto value = [&] {
            CSpinLockGuard port(m_portLock);
            return read(m_serial);
        }();
        buffers.Output(value, size);
        *information = size;
        return STATUS_SUCCESS;
    };

    switch (code) {
    case IOCTL_SERIAL_GET_TIMEOUTS:
        return answer(sizeof(SERIAL_TIMEOUTS), [](SerialState& s) { return s.timeouts; });
    case IOCTL_SERIAL_GET_WAIT_MASK:
        return answer(sizeof(ULONG), [](SerialState& s) { return s.waitMask; });
    case IOCTL_SERIAL_GET_BAUD_RATE:
        return answer(sizeof(ULONG), [](SerialState& s) { return s.baudRate; });
    case IOCTL_SERIAL_GET_LINE_CONTROL:
        return answer(sizeof(SERIAL_LINE_CONTROL), [](SerialState& s) { return s.lineControl; });
    case IOCTL_SERIAL_GET_CHARS:
        return answer(sizeof(SERIAL_CHARS), [](SerialState& s) { return s.chars; });
    case IOCTL_SERIAL_GET_HANDFLOW:
        return answer(sizeof(SERIAL_HANDFLOW), [](SerialState& s) { return s.handflow; });
    case IOCTL_SERIAL_GET_MODEMSTATUS:
        return answer(sizeof(ULONG), [](SerialState& s) { return s.modemStatus; });
    case IOCTL_SERIAL_GET_PROPERTIES:
        return answer(sizeof(SERIAL_COMMPROP), [](SerialState& s) { return s.properties; });
    case IOCTL_SERIAL_GET_DTRRTS:
        // Only the DTR and RTS bits are reported; any other bits kept in dtrRts are masked off.
        return answer(sizeof(ULONG), [](SerialState& s) {
            return s.dtrRts & (SERIAL_DTR_STATE | SERIAL_RTS_STATE);
        });
    case IOCTL_SERIAL_GET_STATS:
        return answer(sizeof(SERIALPERF_STATS), [](SerialState& s) { return s.statistics; });
    case IOCTL_SERIAL_CONFIG_SIZE:
        // No configuration is kept, so the size answered is always 0.
        return answer(sizeof(ULONG), [](SerialState&) { return ULONG{0}; });
    case IOCTL_SERIAL_GET_COMMSTATUS: {
        if (!buffers.OutputHolds(sizeof(SERIAL_STATUS)))
            return STATUS_BUFFER_TOO_SMALL;
        // The errors are reported once and then cleared, as a serial port reports an overrun
        // to the next ClearCommError.
        SERIAL_STATUS status{};
        {
            CSpinLockGuard port(m_portLock);
            // Taking and zeroing happen in one lock hold, so two callers never both receive the
            // same errors.
            status.Errors = std::exchange(m_serial.commStatus.Errors, 0);
        }
        // The ring count is read after the lock is released, so it is not taken at the same
        // instant as the errors.
        status.AmountInInQueue = BytesInRing();
        buffers.Output(status);
        *information = sizeof(SERIAL_STATUS);
        return STATUS_SUCCESS;
    }
    // Unknown codes keep *information at 0 and leave the answer to the next handler group.
    default:
        *handled = false;
        return STATUS_INVALID_PARAMETER;
    }
}
