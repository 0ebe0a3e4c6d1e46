/*
 * Turns "COMn" or "COMn=DEVICE" into a StandardSerialPort, or gives nullopt and a problem line. No
 * device, or "pty", yields an empty device, which stands for a pseudo-terminal.
 */
#include "tools/vspbox/serial_names.h"

#include "tools/vspbox/printable.h"


namespace vspbox {

namespace {

// A device path longer than this is no device of the host.
constexpr std::size_t kMaxDevicePath = 4095;

} // namespace

std::optional<StandardSerialPort> ParseStandardSerialPort(const std::string& words,
                                                          std::string& problem) {
    std::size_t equals = words.find('=');
    // With no '=' the find gives npos, and substr(0, npos) takes the whole word as the name.
    std::string name = CanonicalComName(words.substr(0, equals));
    if (name.empty()) {
        problem = "\"" + Printable(words.substr(0, equals)) + "\" is no COM port name (COM1 to COM256)";
        return std::nullopt;
    }
    std::string device = equals == std::string::npos ? "pty" : words.substr(equals + 1);
    if (device == "pty")
        return StandardSerialPort{name, ""};
    bool printable = true;
    // The byte is cast to unsigned so that bytes of 0x80 and above pass, while control characters
    // and DEL are refused.
    for (char c : device)
        printable = printable && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    if (device.empty() || device[0] != '/' || device.size() > kMaxDevicePath || !printable) {
        problem = name + " takes pty or the absolute path of a host device, not \"" +
                  Printable(device) + "\"";
        return std::nullopt;
    }
    return StandardSerialPort{name, device};
}

} // namespace vspbox
