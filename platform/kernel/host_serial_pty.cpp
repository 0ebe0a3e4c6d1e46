// A host serial port's own pseudo-terminal: the machine's side is the master, the other side
// is for a program of the host, found through a link that names it at every boot.

#include "platform/kernel/host_serial.h"
#include "platform/kernel/host_serial_port.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vsp::hostserial {

namespace {

std::string Failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Makes `link` a symbolic link to `target`; an earlier link there (a machine that ended
// without its shutdown) is replaced, any other file is left alone and refused.
bool MakeLink(const std::string& link, const std::string& target, std::string& error) {
    struct stat existing {};
    if (::lstat(link.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            error = link + " exists and is not a symbolic link";
            return false;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        error = Failed("cannot link " + link);
        return false;
    }
    return true;
}

} // namespace

bool OpenPseudoTerminal(Port& port, std::string& devicePath, std::string& error) {
    ClosePseudoTerminal(port);
    port.ptyMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[128];
    if (port.ptyMaster < 0 || ::grantpt(port.ptyMaster) != 0 || ::unlockpt(port.ptyMaster) != 0 ||
        ::ptsname_r(port.ptyMaster, name, sizeof name) != 0) {
        error = Failed("cannot open a pseudo-terminal");
        ClosePseudoTerminal(port);
        return false;
    }
    port.ptyOther = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (port.ptyOther < 0) {
        error = Failed(std::string("cannot open ") + name);
        ClosePseudoTerminal(port);
        return false;
    }
    // Raw until the other program sets its own terms: no echo of the port's bytes back to it.
    termios line{};
    if (::tcgetattr(port.ptyOther, &line) == 0) {
        ::cfmakeraw(&line);
        line.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(port.ptyOther, TCSANOW, &line);
    }
    std::string link = port.hostPath.substr(kPseudoTerminalPath.size());
    if (!link.empty()) {
        if (!MakeLink(link, name, error)) {
            ClosePseudoTerminal(port);
            return false;
        }
        port.ptyLink = link;
    }
    devicePath = name;
    return true;
}

void ClosePseudoTerminal(Port& port) {
    if (!port.ptyLink.empty())
        ::unlink(port.ptyLink.c_str());
    port.ptyLink.clear();
    for (int* fd : {&port.ptyOther, &port.ptyMaster}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

} // namespace vsp::hostserial
