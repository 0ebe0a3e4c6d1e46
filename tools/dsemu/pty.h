#pragma once
// The serial side's cable: a pseudo-terminal in raw mode at 38400 baud, 8 data bits, no
// parity, one stop bit. The emulator keeps the master; the system opens the device path. The
// emulator also holds the other end open, so the line stays up between the system's opens.

#include <optional>
#include <string>

namespace dsemu {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens the pair; `linkPath`, when given, becomes a symbolic link to the device (an
    // existing link there is replaced, any other file is refused).
    bool Open(const std::string& linkPath, std::string& error);
    void Close();

    int MasterDescriptor() const { return m_master; }
    const std::string& DevicePath() const { return m_devicePath; }
    // The path the system should open: the link when one was made.
    std::string PublicPath() const { return m_linkPath.empty() ? m_devicePath : m_linkPath; }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_devicePath;
    std::string m_linkPath;
};

} // namespace dsemu
