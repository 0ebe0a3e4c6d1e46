// A host serial port's line settings as the host device's terminal settings and modem lines.
// A pseudo-terminal takes the character format and ignores the rest; failures are ignored, as
// the port's own settings stay what the application set.

#include "platform/kernel/host_serial_port.h"

#include <sys/ioctl.h>
#include <termios.h>

namespace vsp::hostserial {

namespace {

// Carries the port's baud, character format, handshake and flow characters into the host device's
// termios flags, and its DTR and RTS state into modem-line requests; modem status comes back the
// other way. Each routine returns without effect while the port has no descriptor.
// ApplyLineSettings starts from the device's current termios, so flags it does not clear survive.
// The callers in this program hold the port lock.
speed_t SpeedOf(ULONG baud) {
    static const std::pair<ULONG, speed_t> kSpeeds[] = {
        {50, B50},       {75, B75},         {110, B110},      {134, B134},     {150, B150},
        {200, B200},     {300, B300},       {600, B600},      {1200, B1200},   {1800, B1800},
        {2400, B2400},   {4800, B4800},     {9600, B9600},    {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}};
    // The table is ascending, so the last rate not above the baud wins: 1000 gives B600, 300000
    // gives B230400, and anything below 50 keeps B9600.
    speed_t best = B9600;
    for (const auto& [rate, speed] : kSpeeds)
        if (rate <= baud)
            best = speed;
    return best;
}

} // namespace

void ApplyLineSettings(Port& port) {
    if (port.fd < 0)
        return;
    termios settings{};
    if (::tcgetattr(port.fd, &settings) != 0)
        return;
    ::cfsetispeed(&settings, SpeedOf(port.baud.BaudRate));
    ::cfsetospeed(&settings, SpeedOf(port.baud.BaudRate));
    // Cleared first so that bits left from an earlier setting cannot combine with the new ones.
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    UCHAR length = port.line.WordLength;
    // WordLength 7 picks index 2, CS7; a length outside 5 to 8 falls back to CS8.
    settings.c_cflag |= kSizes[length >= 5 && length <= 8 ? length - 5 : 3];
    switch (port.line.Parity) {
    case ODD_PARITY:
        settings.c_cflag |= PARENB | PARODD;
        break;
    case EVEN_PARITY:
        settings.c_cflag |= PARENB;
        break;
    case MARK_PARITY:
        settings.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case SPACE_PARITY:
        settings.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // Both 1.5 and 2 stop bits map to CSTOPB, the only other termios choice.
    if (port.line.StopBits != STOP_BIT_1)
        settings.c_cflag |= CSTOPB;
    // RTS/CTS flow needs both the CTS handshake bit and the RTS field set to handshake mode.
    if ((port.handflow.ControlHandShake & SERIAL_CTS_HANDSHAKE) != 0 &&
        (port.handflow.FlowReplace & SERIAL_RTS_MASK) == SERIAL_RTS_HANDSHAKE)
        settings.c_cflag |= CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF);
    if ((port.handflow.FlowReplace & SERIAL_AUTO_TRANSMIT) != 0)
        settings.c_iflag |= IXON;
    if ((port.handflow.FlowReplace & SERIAL_AUTO_RECEIVE) != 0)
        settings.c_iflag |= IXOFF;
    // The flow characters are copied whether or not IXON or IXOFF are set.
    settings.c_cc[VSTART] = static_cast<cc_t>(port.chars.XonChar);
    settings.c_cc[VSTOP] = static_cast<cc_t>(port.chars.XoffChar);
    ::tcsetattr(port.fd, TCSANOW, &settings);
}

void ApplyModemLines(Port& port) {
    if (port.fd < 0)
        return;
    // Each line lands in exactly one of the two masks; with only DTR on, DTR is raised and RTS
    // dropped.
    int on = 0;
    int off = 0;
    ((port.dtrRts & SERIAL_DTR_STATE) != 0 ? on : off) |= TIOCM_DTR;
    ((port.dtrRts & SERIAL_RTS_STATE) != 0 ? on : off) |= TIOCM_RTS;
    ::ioctl(port.fd, TIOCMBIS, &on);
    ::ioctl(port.fd, TIOCMBIC, &off);
}

ULONG ReadModemStatus(Port& port) {
    int lines = 0;
    if (port.fd < 0 || ::ioctl(port.fd, TIOCMGET, &lines) != 0)
        // A device without modem lines (a pseudo-terminal) reads as a cable with the lines up.
        return SERIAL_CTS_STATE | SERIAL_DSR_STATE | SERIAL_DCD_STATE;
    // Ring is reported only when the device shows it; the fallback above never includes it.
    ULONG status = 0;
    if ((lines & TIOCM_CTS) != 0)
        status |= SERIAL_CTS_STATE;
    if ((lines & TIOCM_DSR) != 0)
        status |= SERIAL_DSR_STATE;
    if ((lines & TIOCM_RI) != 0)
        status |= SERIAL_RI_STATE;
    if ((lines & TIOCM_CD) != 0)
        status |= SERIAL_DCD_STATE;
    return status;
}

} // namespace vsp::hostserial
