#pragma once
// An application's session on a COM port, shared by `vspbox term` and `vspbox demo`.

#include "platform/win32/file_api.h"

#include <functional>
#include <ostream>
#include <string>

namespace vspbox {

struct TermOptions {
    std::string port;
    DWORD baud = 9600;
    // Unset (empty, 0): no parity, 8 data bits; one stop bit always.
    std::string parity;
    BYTE bits = 0;
    std::string flow;
    std::string dtr;
    std::string rts;
    std::string send; // the bytes to send
    DWORD read = 0;
    DWORD timeout = 2000;
    bool hex = false;
    // Streaming: the bytes of a file ("-": standard input) go to the port as they are read, and
    // what the port receives goes to a file ("-": standard output) as it comes.
    std::string sendFile;
    std::string outFile;
};

class PortMonitor;

// Runs the session in the current machine, printing its messages to `out`; 0 when everything
// asked for happened. With the machine's monitor, what the port reports it could not deliver
// at its close is told too and fails the session.
// A write the port did not take names the device server the port waits for, as
// `destination` tells it ("127.0.0.5:1001 over UDP").
// A port that is set up but has no device to open says why, as `notStarted` tells it.
int RunTerminal(const TermOptions& options, std::ostream& out, PortMonitor* monitor = nullptr,
                const std::function<std::string()>& destination = {},
                const std::function<std::string()>& notStarted = {});
// The stream that a session's messages go to: standard error when standard output carries the
// data read, else standard output.
std::ostream& TermMessages(const TermOptions& options);

} // namespace vspbox
