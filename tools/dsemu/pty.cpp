/*
 * Opens a pseudo-terminal pair, sets the slave end to raw mode at 38400 baud with 8 data bits, no
 * parity and one stop bit, makes the master non-blocking, and can publish the slave's path through
 * a symbolic link. Open begins by calling Close, and every failure path calls Close too. A
 * half-opened pair is therefore never left behind, and the object can be opened again. The
 * destructor relies on the same Close.
 */
#include "tools/dsemu/pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace dsemu {

PseudoTerminal::~PseudoTerminal() {
    Close();
}

bool PseudoTerminal::Open(const std::string& linkPath, std::string& error) {
    Close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        Close();
        return false;
    }
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        Close();
        return false;
    }
    m_devicePath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        error = "cannot open " + m_devicePath + ": " + std::strerror(errno);
        Close();
        return false;
    }
    termios line{};
    // When the attributes cannot be read, the terminal stays as opened and Open still succeeds.
    if (::tcgetattr(m_slave, &line) == 0) {
        ::cfmakeraw(&line);
        ::cfsetispeed(&line, B38400);
        ::cfsetospeed(&line, B38400);
        line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
        line.c_cflag |= CS8 | CLOCAL | CREAD;
        ::tcsetattr(m_slave, TCSANOW, &line);
    }
    // On a non-blocking master, reads and writes return at once instead of stalling the loop when
    // there is nothing to read or the terminal is full.
    int flags = ::fcntl(m_master, F_GETFL);
    ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK);

    if (!linkPath.empty()) {
        struct stat existing {};
        // symlink fails on an existing path, so an old link is unlinked first; anything that is
        // not a link is never removed.
        if (::lstat(linkPath.c_str(), &existing) == 0) {
            if (!S_ISLNK(existing.st_mode)) {
                error = linkPath + " exists and is not a symbolic link";
                Close();
                return false;
            }
            ::unlink(linkPath.c_str());
        }
        if (::symlink(m_devicePath.c_str(), linkPath.c_str()) != 0) {
            error = "cannot link " + linkPath + ": " + std::strerror(errno);
            Close();
            return false;
        }
        m_linkPath = linkPath;
    }
    return true;
}

void PseudoTerminal::Close() {
    // The link is removed only when this object made it, since m_linkPath is set only after a
    // successful symlink.
    if (!m_linkPath.empty())
        ::unlink(m_linkPath.c_str());
    m_linkPath.clear();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = -1;
    m_master = -1;
    m_devicePath.clear();
}

} // namespace dsemu
