// Opening and closing a host serial port's host device.

#include "platform/kernel/host_serial_port.h"

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace vsp::hostserial {

namespace {

NTSTATUS StatusOfOpenError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
        return STATUS_ACCESS_DENIED;
    default:
        return STATUS_NO_SUCH_DEVICE;
    }
}

} // namespace

NTSTATUS OpenHostDevice(Port& port) {
    // The device is exclusive: the I/O manager lets one open through at a time.
    int fd = port.ptyMaster >= 0
                 ? ::fcntl(port.ptyMaster, F_DUPFD_CLOEXEC, 0)
                 : ::open(port.hostPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return StatusOfOpenError(errno);
    // What the other program sent while the port was closed went nowhere, as on a cable.
    if (port.ptyMaster >= 0)
        ::tcflush(fd, TCIOFLUSH);
    termios settings{};
    if (::tcgetattr(fd, &settings) == 0) {
        // Raw bytes both ways: no echo, no line editing, no translation.
        ::cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    {
        SpinLockGuard lock(port.lock);
        port.fd = fd;
        port.received.clear();
        port.timeouts = SERIAL_TIMEOUTS{};
        port.waitMask = 0;
        ApplyLineSettings(port);
        ApplyModemLines(port);
    }
    StartPump(port);
    return STATUS_SUCCESS;
}

void CloseHostDevice(Port& port) {
    StopPump(port);
    int fd = -1;
    {
        SpinLockGuard lock(port.lock);
        fd = std::exchange(port.fd, -1);
        port.received.clear();
    }
    if (fd >= 0)
        ::close(fd);
}

} // namespace vsp::hostserial
