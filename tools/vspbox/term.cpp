// `vspbox term COMn ...`: an application on a COM port. It opens \\.\COMn through the Win32
// API, applies the line settings with SetCommState, sends, reads until it has N bytes or the
// time is up, and prints what it read. Streaming, it sends a file or standard input as it
// reads it while it writes what the port receives to a file or standard output, so megabytes
// can pass both ways at once.
#include "tools/vspbox/term.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/monitor.h"
#include "tools/vspbox/port.h"
#include "tools/vspbox/printable.h"
#include "tools/vspbox/reach_notes.h"
#include "tools/vspbox/term_server.h"
#include "tools/vspbox/transfer_end.h"
#include "tools/vspbox/transfer_progress.h"

#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/format_message.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace vspbox {

namespace {

// Streaming: bytes per write and per read, and the pause after which a read returns what it
// has; the grace a read gets beyond its own time-out.
constexpr DWORD kStreamChunk = 65536;
constexpr DWORD kStreamPause = 20;
constexpr DWORD kReadGrace = 1000;
// --read limits: bytes printed in one line, bytes in a stream.
constexpr unsigned long kLargestShownRead = 1ul << 24;
constexpr unsigned long kLargestRead = 0x7FFFFFFFul;
// --timeout: an hour at most.
constexpr unsigned long kLongestTimeout = 3600000;

// A baud rate is any the serial API takes (a 32-bit rate; 0 is none). A device server is told
// only the rates its command knows; the port keeps any other without telling it.
constexpr unsigned long kLargestBaudRate = 0xFFFFFFFFul;
const std::vector<std::string> kParities = {"none", "odd", "even", "mark", "space"};

// What went wrong goes to standard error, in one piece: the port monitor may write there too.
void Problem(const std::string& text) {
    std::cerr << "vspbox: " + text + "\n" << std::flush;
}

bool ParseHexText(const std::string& text, std::string* bytes) {
    std::string digits;
    for (char character : text)
        if (!std::isspace(static_cast<unsigned char>(character)) && character != ':')
            digits += character;
    if (digits.size() % 2 != 0 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        *bytes += static_cast<char>(std::stoul(digits.substr(i, 2), nullptr, 16));
    return true;
}

// A decimal count from the command line: digits only, from `least` to `largest`.
bool ParseCount(const std::string& text, unsigned long least, unsigned long largest,
                unsigned long* value) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long number = std::stoull(text);
    if (number < least || number > largest)
        return false;
    *value = static_cast<unsigned long>(number);
    return true;
}

// "a, b or c".
std::string ListOf(const std::vector<std::string>& choices) {
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i)
        text += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
    return text;
}

// The command line of `vspbox term`: the session, and what runs around it.
struct TermArguments {
    TermOptions session;
    std::string deviceServer; // --dsemu
    bool monitor = false;
    bool verbose = false;
};

// What an option takes (nothing, one of a list, a whole number in a range, or any text) and
// where its value goes, once it has been checked.
struct TermOption {
    enum class Kind { Flag, Choice, Count, Text };
    std::string name;
    Kind kind;
    std::vector<std::string> choices;
    unsigned long least = 0;
    unsigned long largest = 0;
    std::function<bool(TermArguments&, const std::string&, std::string*)> store;
};

const std::vector<TermOption>& TermOptionTable() {
    using Kind = TermOption::Kind;
    using Arguments = TermArguments;
    // Values checked already: a number is digits within its range.
    auto number = [](auto TermOptions::*field) {
        return [field](Arguments& a, const std::string& v, std::string*) {
            a.session.*field = static_cast<std::decay_t<decltype(a.session.*field)>>(std::stoul(v));
            return true;
        };
    };
    auto text = [](std::string TermOptions::*field) {
        return [field](Arguments& a, const std::string& v, std::string*) {
            a.session.*field = v;
            return true;
        };
    };
    auto flag = [](bool Arguments::*field) {
        return [field](Arguments& a, const std::string&, std::string*) {
            a.*field = true;
            return true;
        };
    };
    auto hex = [](Arguments& a, const std::string& v, std::string* error) {
        if (ParseHexText(v, &a.session.send))
            return true;
        *error = "--send-hex takes bytes as pairs of hex digits (\"41 42 0d\"), not \"" +
                 Printable(v) + "\"";
        return false;
    };
    auto deviceServer = [](Arguments& a, const std::string& v, std::string* error) {
        a.deviceServer = v;
        DeviceServerSpec spec;
        return ParseDeviceServer(v, &spec, error);
    };
    auto appended = [](Arguments& a, const std::string& v, std::string*) {
        a.session.send += v;
        return true;
    };
    static const std::vector<TermOption> table = {
        {"--baud", Kind::Count, {}, 1, kLargestBaudRate, number(&TermOptions::baud)},
        {"--parity", Kind::Choice, kParities, 0, 0, text(&TermOptions::parity)},
        {"--bits", Kind::Choice, {"7", "8"}, 0, 0, number(&TermOptions::bits)},
        {"--flow", Kind::Choice, {"none", "hw"}, 0, 0, text(&TermOptions::flow)},
        {"--dtr", Kind::Choice, {"on", "off"}, 0, 0, text(&TermOptions::dtr)},
        {"--rts", Kind::Choice, {"on", "off"}, 0, 0, text(&TermOptions::rts)},
        {"--read", Kind::Count, {}, 0, kLargestRead, number(&TermOptions::read)},
        {"--timeout", Kind::Count, {}, 1, kLongestTimeout, number(&TermOptions::timeout)},
        {"--send", Kind::Text, {}, 0, 0, appended},
        {"--send-hex", Kind::Text, {}, 0, 0, hex},
        {"--send-file", Kind::Text, {}, 0, 0, text(&TermOptions::sendFile)},
        {"--out", Kind::Text, {}, 0, 0, text(&TermOptions::outFile)},
        {"--dsemu", Kind::Text, {}, 0, 0, deviceServer},
        {"--hex",
         Kind::Flag,
         {},
         0,
         0,
         [](Arguments& a, const std::string&, std::string*) {
             a.session.hex = true;
             return true;
         }},
        {"--monitor", Kind::Flag, {}, 0, 0, flag(&Arguments::monitor)},
        {"--verbose", Kind::Flag, {}, 0, 0, flag(&Arguments::verbose)},
    };
    return table;
}

// Checks an option's value by its kind; the error says what is wrong and what is allowed.
bool CheckValue(const TermOption& option, const std::string& value, std::string* error) {
    unsigned long number = 0;
    switch (option.kind) {
    case TermOption::Kind::Choice:
        if (std::find(option.choices.begin(), option.choices.end(), value) != option.choices.end())
            return true;
        *error = option.name + (option.choices.size() > 2 ? " takes one of " : " takes ") +
                 ListOf(option.choices) + ", not \"" + Printable(value) + "\"";
        return false;
    case TermOption::Kind::Count:
        if (ParseCount(value, option.least, option.largest, &number))
            return true;
        *error = option.name + " takes a whole number from " + std::to_string(option.least) +
                 " to " + std::to_string(option.largest) + ", not \"" + Printable(value) + "\"";
        return false;
    default:
        return true;
    }
}

bool ParseTermArguments(const std::vector<std::string>& args, TermArguments* arguments,
                        std::string* error) {
    TermOptions& options = arguments->session;
    if (args.empty() || args[0].starts_with("-")) {
        *error = "name the port first: vspbox term COMn [options]";
        return false;
    }
    options.port = args[0];
    const std::vector<TermOption>& table = TermOptionTable();
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& name = args[i];
        auto option = std::find_if(table.begin(), table.end(),
                                   [&](const TermOption& o) { return o.name == name; });
        if (option == table.end()) {
            *error = name.starts_with("-")
                         ? "unknown option " + Printable(name) + " (vspbox term --help lists them)"
                         : "unexpected argument \"" + Printable(name) +
                               "\": the port is named once, and options start with --";
            return false;
        }
        std::string value;
        if (option->kind != TermOption::Kind::Flag) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (!CheckValue(*option, value, error) || !option->store(*arguments, value, error))
            return false;
    }
    if (options.outFile.empty() && options.read > kLargestShownRead) {
        *error = "--read above " + std::to_string(kLargestShownRead) + " bytes needs --out";
        return false;
    }
    if (!options.sendFile.empty() && !options.send.empty()) {
        *error = "--send-file and --send cannot be combined";
        return false;
    }
    if (options.flow == "hw" && !options.rts.empty()) {
        *error = "--rts cannot be combined with --flow hw: the port drives RTS for the flow "
                 "control";
        return false;
    }
    return true;
}

// Unset line settings are 9600 8N1; flow control, DTR and RTS stay as the port has them unless
// given.
bool ApplyLineSettings(HANDLE port, const TermOptions& options, std::string* error) {
    DCB dcb{};
    if (!GetCommState(port, &dcb)) {
        *error = "its settings could not be read: " + vsp::SystemErrorText(GetLastError());
        return false;
    }
    dcb.BaudRate = options.baud;
    std::size_t parity =
        std::find(kParities.begin(), kParities.end(), options.parity) - kParities.begin();
    dcb.Parity = static_cast<BYTE>(parity < kParities.size() ? parity : NOPARITY);
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.ByteSize = options.bits != 0 ? options.bits : 8;
    dcb.StopBits = ONESTOPBIT;
    if (options.flow == "hw") {
        dcb.fOutxCtsFlow = 1;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else if (options.flow == "none") {
        dcb.fOutxCtsFlow = 0;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    }
    if (!options.dtr.empty())
        dcb.fDtrControl = options.dtr == "on" ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    if (!options.rts.empty())
        dcb.fRtsControl = options.rts == "on" ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!SetCommState(port, &dcb)) {
        *error = "the line settings were refused: " + vsp::SystemErrorText(GetLastError());
        return false;
    }
    return true;
}

// The port's line settings as they are now: "9600 baud, 8N1, flow none, DTR on, RTS on".
std::string SettingsText(HANDLE port) {
    DCB dcb{};
    if (!GetCommState(port, &dcb))
        return "settings unknown (" + vsp::SystemErrorText(GetLastError()) + ")";
    static constexpr const char* kStopBits[] = {"1", "1.5", "2"};
    static constexpr const char* kControl[] = {"off", "on", "handshake", "toggle"};
    std::string text = std::to_string(dcb.BaudRate) + " baud, " + std::to_string(dcb.ByteSize);
    text += dcb.Parity < 5 ? "NOEMS"[dcb.Parity] : '?';
    text += dcb.StopBits < 3 ? kStopBits[dcb.StopBits] : "?";
    text += std::string(", flow ") + (dcb.fOutxCtsFlow ? "hw" : "none");
    text += std::string(", DTR ") + kControl[dcb.fDtrControl & 3];
    text += std::string(", RTS ") + kControl[dcb.fRtsControl & 3];
    return text;
}

// How an overlapped request ended: `done` bytes moved; a time-out means it was cancelled when
// the time was up; `error` is the system's reason when it failed.
struct Transferred {
    using End = TransferEnd;
    End end = End::Failed;
    DWORD done = 0;
    DWORD error = 0;
};

// One overlapped request, waited for at most `milliseconds`; cancelled when it is not done.
Transferred Transfer(HANDLE port, bool write, void* buffer, DWORD length, DWORD milliseconds) {
    Transferred result;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = write ? WriteFile(port, buffer, length, nullptr, &overlapped)
                    : ReadFile(port, buffer, length, nullptr, &overlapped);
    if (!ok && GetLastError() != ERROR_IO_PENDING) {
        result.error = GetLastError();
        CloseHandle(overlapped.hEvent);
        return result;
    }
    bool timedOut = WaitForSingleObject(overlapped.hEvent, milliseconds) != 0;
    if (timedOut) {
        CancelIo(port);
        WaitForSingleObject(overlapped.hEvent, INFINITE);
    }
    ok = GetOverlappedResult(port, &overlapped, &result.done, TRUE);
    if (!ok) {
        result.error = GetLastError();
        // A read that did not succeed (a cancelled one) counts the bytes it took, but the
        // system copies none of them into the buffer: nothing of it may be shown or stored.
        if (!write)
            result.done = 0;
    }
    CloseHandle(overlapped.hEvent);
    result.end = EndOfTransfer(timedOut, ok != FALSE);
    return result;
}

// "the write timed out after 500 ms (0 of 2 bytes sent)", or why it failed; empty when all of
// `length` went out.
std::string WriteProblem(const Transferred& write, std::uint64_t length, DWORD timeout) {
    std::string moved =
        " (" + std::to_string(write.done) + " of " + std::to_string(length) + " bytes sent)";
    switch (write.end) {
    case Transferred::End::TimedOut:
        return "the write timed out after " + std::to_string(timeout) + " ms" + moved;
    case Transferred::End::Failed:
        return "the write failed: " + vsp::SystemErrorText(write.error) + moved;
    default:
        // A serial port's write that ends short ended at its write time-out.
        return write.done == length
                   ? ""
                   : "the write timed out after " + std::to_string(timeout) + " ms" + moved;
    }
}

// "read N bytes", or "read N of M bytes (timed out after T ms)" when fewer came than wanted.
std::string ReadCount(std::uint64_t got, std::uint64_t wanted, DWORD timeout) {
    if (got >= wanted)
        return "read " + std::to_string(got) + " bytes";
    return "read " + std::to_string(got) + " of " + std::to_string(wanted) +
           " bytes (timed out after " + std::to_string(timeout) + " ms)";
}

// A read that ended before it had what it asked for.
std::string ShortRead(std::uint64_t got, std::uint64_t wanted, DWORD timeout) {
    return "only " + std::to_string(got) + " of the " + std::to_string(wanted) +
           " bytes asked for came back within " + std::to_string(timeout) + " ms";
}

// "read N bytes: ..." in one piece: the port monitor writes its lines to the same stream from
// its own thread.
std::string ReadLine(const std::string& bytes, std::uint64_t wanted, const TermOptions& options) {
    std::string line = ReadCount(bytes.size(), wanted, options.timeout) + ": ";
    if (!options.hex)
        return line + Printable(bytes);
    for (unsigned char byte : bytes) {
        char text[4];
        std::snprintf(text, sizeof(text), "%02X ", byte);
        line += text;
    }
    return line;
}

// A file of the host, or its standard input or output ("-"), read and written as it comes.
class HostFile {
public:
    HostFile() = default;
    ~HostFile() {
        if (m_descriptor > STDERR_FILENO)
            ::close(m_descriptor);
    }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    bool Open(const std::string& path, bool forWriting) {
        if (path == "-")
            m_descriptor = forWriting ? STDOUT_FILENO : STDIN_FILENO;
        else
            m_descriptor =
                forWriting ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                           : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return m_descriptor >= 0;
    }
    bool IsOpen() const { return m_descriptor >= 0; }
    // What is there, up to `length` bytes; 0 at the end, -1 on an error.
    long Read(char* buffer, std::size_t length) {
        for (;;) {
            ssize_t count = ::read(m_descriptor, buffer, length);
            if (count >= 0 || errno != EINTR)
                return static_cast<long>(count);
        }
    }
    bool WriteAll(const char* bytes, std::size_t length) {
        while (length != 0) {
            ssize_t count = ::write(m_descriptor, bytes, length);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            bytes += count;
            length -= static_cast<std::size_t>(count);
        }
        return true;
    }

private:
    int m_descriptor = -1;
};

// The bytes a streaming session sends, when they are known: --send's and a regular file's.
std::optional<std::uint64_t> BytesToSend(const TermOptions& options) {
    std::uint64_t bytes = options.send.size();
    if (options.sendFile.empty())
        return bytes;
    struct stat file {};
    if (options.sendFile == "-" || ::stat(options.sendFile.c_str(), &file) != 0 ||
        !S_ISREG(file.st_mode))
        return std::nullopt;
    return bytes + static_cast<std::uint64_t>(file.st_size);
}

// The streaming session: a sender thread writes --send's bytes, then the input to the port as
// it reads it, while this thread reads the port into the output (or, without one, into the
// printed line) until it has --read bytes, or, without that, until the sender is done and
// nothing came for the time-out. A write the port has not taken within the time-out ends the
// sending.
int RunStream(HANDLE port, const TermOptions& options, std::ostream& out, std::string* problem,
              bool* writeTaken, const std::function<void()>& tell) {
    HostFile input;
    HostFile output;
    if (!options.sendFile.empty() && !input.Open(options.sendFile, false)) {
        Problem("cannot read " + options.sendFile + ": " + std::strerror(errno));
        return 1;
    }
    if (!options.outFile.empty() && !output.Open(options.outFile, true)) {
        Problem("cannot write " + options.outFile + ": " + std::strerror(errno));
        return 1;
    }
    // A read ends kStreamPause ms after the last byte while data pause, or after the time-out
    // when none come, or when its buffer is full.
    // A write may take the time-out too: the port ends it then, and its close may take as long
    // to send what was written.
    COMMTIMEOUTS timeouts{kStreamPause, 0, options.timeout, 0, options.timeout};
    SetCommTimeouts(port, &timeouts);

    // --send's bytes go first, then the file's.
    bool sends = input.IsOpen() || !options.send.empty();
    // Ctrl-C cancels what the port is doing: the loops below see it and end.
    TransferProgress progress(BytesToSend(options), ::isatty(STDERR_FILENO) != 0, [port] {
        PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    });
    std::atomic<bool> sending = sends;
    std::uint64_t sent = 0;    // the sender's until it is joined
    std::string sendProblem;   // the sender's until it is joined
    bool sendTimedOut = false; // the sender's until it is joined
    std::thread sender;
    if (sends) {
        sender = std::thread([&] {
            if (!options.send.empty()) {
                std::string text = options.send;
                Transferred write = Transfer(port, true, text.data(),
                                             static_cast<DWORD>(text.size()), options.timeout);
                sent += write.done;
                progress.AddSent(write.done);
                sendProblem = WriteProblem(write, text.size(), options.timeout);
                sendTimedOut = !sendProblem.empty() && write.end != Transferred::End::Failed;
            }
            std::vector<char> chunk(kStreamChunk);
            while (input.IsOpen() && sendProblem.empty() && !progress.Interrupted()) {
                long count = input.Read(chunk.data(), chunk.size());
                if (count <= 0) {
                    if (count < 0)
                        sendProblem =
                            "cannot read " + options.sendFile + ": " + std::strerror(errno);
                    break;
                }
                Transferred write =
                    Transfer(port, true, chunk.data(), static_cast<DWORD>(count), options.timeout);
                sent += write.done;
                progress.AddSent(write.done);
                sendProblem =
                    WriteProblem(write, static_cast<std::uint64_t>(count), options.timeout);
                sendTimedOut = !sendProblem.empty() && write.end != Transferred::End::Failed;
                if (!sendProblem.empty())
                    break;
            }
            sending = false;
        });
    }

    std::uint64_t received = 0;
    std::string readProblem;
    std::string shown;
    std::vector<char> buffer(kStreamChunk);
    bool reading = output.IsOpen() || options.read != 0;
    while (reading && !progress.Interrupted()) {
        DWORD wanted = kStreamChunk;
        if (options.read != 0)
            wanted = static_cast<DWORD>(std::min<std::uint64_t>(wanted, options.read - received));
        // Sampled before the read: one that then brings nothing came after the last byte sent.
        bool senderDone = !sending.load();
        Transferred read =
            Transfer(port, false, buffer.data(), wanted, options.timeout + kReadGrace);
        progress.AddReceived(read.done);
        if (progress.Interrupted())
            break;
        if (read.end == Transferred::End::Failed) {
            readProblem = "the read failed: " + vsp::SystemErrorText(read.error);
            break;
        }
        if (!output.IsOpen()) {
            shown.append(buffer.data(), read.done);
        } else if (!output.WriteAll(buffer.data(), read.done)) {
            readProblem = "cannot write " + options.outFile + ": " + std::strerror(errno);
            break;
        }
        received += read.done;
        if (options.read != 0 && received >= options.read)
            break;
        if (read.done == 0 && senderDone)
            break;
    }
    if (sender.joinable())
        sender.join();
    progress.Finish();
    if (progress.Interrupted()) {
        // The port's close would wait for the device server to confirm what it was sent, and
        // the machine's shutdown after it: the person asked for the end now. The process ends
        // as Ctrl-C ends one, with the registry on disk as it was before the session (the
        // session's changes to it are undone at a shutdown anyway), after saying how far it got.
        Problem(progress.InterruptedLine());
        std::cout.flush();
        std::_Exit(kInterruptedExit);
    }

    int result = 0;
    if (sends) {
        out << "sent " + std::to_string(sent) + " bytes\n";
        if (!sendProblem.empty()) {
            *problem = sendProblem;
            *writeTaken = !sendTimedOut;
            // The write's end is said before the read's, as they happened.
            tell();
            result = 1;
        }
    }
    if (reading) {
        std::uint64_t wanted = options.read != 0 ? options.read : received;
        out << (output.IsOpen() ? ReadCount(received, wanted, options.timeout)
                                : ReadLine(shown, wanted, options)) +
                   "\n";
        if (problem->empty() && !readProblem.empty())
            *problem = readProblem;
        if (problem->empty() && received < options.read)
            *problem = ShortRead(received, options.read, options.timeout);
        if (!readProblem.empty() || received < options.read)
            result = 1;
    }
    return result;
}

// The classic session: --send's bytes in one write, then one read of --read bytes.
int RunOnce(HANDLE port, const TermOptions& options, std::ostream& out, std::string* problem,
            bool* writeTaken, const std::function<void()>& tell) {
    // The write and the read share one deadline, --timeout from now: a write that takes time
    // leaves the read what is left of it. Reads return what has come when the time is up; so
    // do writes, and the port's close may take as long to send what was written.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout);
    COMMTIMEOUTS timeouts{0, 0, options.timeout, 0, options.timeout};
    SetCommTimeouts(port, &timeouts);

    int result = 0;
    if (!options.send.empty()) {
        std::string bytes = options.send;
        Transferred write =
            Transfer(port, true, bytes.data(), static_cast<DWORD>(bytes.size()), options.timeout);
        *problem = WriteProblem(write, bytes.size(), options.timeout);
        *writeTaken = write.end != Transferred::End::TimedOut && write.done == bytes.size();
        if (problem->empty())
            out << "sent " + std::to_string(write.done) + " bytes\n";
        else
            result = 1;
        // Said when it happened, before the read that follows.
        tell();
    }
    if (options.read != 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto readTime = static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0));
        // With no time left the read takes what has come and returns at once (a read with no
        // time-out at all would wait for ever).
        timeouts.ReadIntervalTimeout = readTime == 0 ? 0xFFFFFFFF : 0;
        timeouts.ReadTotalTimeoutConstant = readTime;
        SetCommTimeouts(port, &timeouts);
        std::string buffer(options.read, '\0');
        Transferred read =
            Transfer(port, false, buffer.data(), options.read, readTime + kReadGrace);
        buffer.resize(read.done);
        out << ReadLine(buffer, options.read, options) + "\n";
        if (!problem->empty()) {
            // What the write said covers the read that followed it.
        } else if (read.end == Transferred::End::Failed) {
            *problem = "the read failed: " + vsp::SystemErrorText(read.error);
        } else if (read.done < options.read) {
            *problem = ShortRead(read.done, options.read, options.timeout);
        }
        if (read.done < options.read)
            result = 1;
    }
    return result;
}

} // namespace

std::ostream& TermMessages(const TermOptions& options) {
    return options.outFile == "-" ? std::cerr : std::cout;
}

// The port's report of its close, read from the monitor: what did not reach the device server.
bool ReportUndelivered(PortMonitor& monitor, const TermOptions& options) {
    monitor.Collect();
    std::optional<PortMonitor::Undelivered> lost = monitor.TakeUndelivered(options.port);
    if (!lost)
        return false;
    if (lost->notSent != 0)
        Problem(options.port + ": " + std::to_string(lost->notSent) +
                " bytes written to the port did not leave it before it closed");
    if (lost->unconfirmed != 0)
        Problem(options.port + ": the device server had not confirmed the " +
                std::to_string(lost->unconfirmed) +
                " bytes it was sent when the port's close ran out of time; the connection was "
                "reset, and what it had not taken yet is lost");
    // Sums over every connection that ended so, however many there were.
    if (lost->resetByPeer != 0)
        Problem(options.port + ": the device server reset connections; up to " +
                std::to_string(lost->resetByPeer) +
                " bytes sent on them may not have reached it");
    if (lost->givenUp != 0)
        Problem(options.port + ": TCP gave connections up; up to " +
                std::to_string(lost->givenUp) +
                " bytes sent on them may not have reached the device server");
    return true;
}

int RunTerminal(const TermOptions& options, std::ostream& out, PortMonitor* monitor,
                const std::function<std::string()>& destination,
                const std::function<std::string()>& notStarted) {
    std::string path = "\\\\.\\" + options.port;
    std::u16string widePath(path.begin(), path.end());
    HANDLE port = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, 3,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        std::string why = error == ERROR_FILE_NOT_FOUND && notStarted ? notStarted() : "";
        if (!why.empty())
            Problem(why);
        else if (error == ERROR_FILE_NOT_FOUND)
            Problem("there is no port " + Printable(options.port) +
                    " (vspbox port list lists the ports; vspbox port add " +
                    Printable(options.port) + " makes one)");
        else
            Problem("cannot open " + Printable(options.port) + ": " + vsp::SystemErrorText(error));
        return 1;
    }
    std::string error;
    if (!ApplyLineSettings(port, options, &error)) {
        Problem(options.port + ": " + error);
        CloseHandle(port);
        return 1;
    }
    out << options.port + ": " + SettingsText(port) + "\n";
    bool streaming = !options.sendFile.empty() || !options.outFile.empty();
    std::string problem;
    bool writeTaken = true;
    // The first problem, said once: as soon as it is known, or after the close.
    bool told = false;
    auto tell = [&] {
        if (told || problem.empty())
            return;
        told = true;
        // A port that does not take what is written waits for its device server (its
        // connection, or the replies to its on-the-fly commands): named, terminal or not.
        std::string waited = !writeTaken && destination ? destination() : "";
        out << std::flush;
        Problem(options.port + ": " + problem +
                (waited.empty() ? "" : ": the port waits for its device server at " + waited));
    };
    int result = streaming ? RunStream(port, options, out, &problem, &writeTaken, tell)
                           : RunOnce(port, options, out, &problem, &writeTaken, tell);
    // Received bytes the port had no room for are lost; the application hears of it here.
    DWORD errors = 0;
    if (ClearCommError(port, &errors, nullptr) && (errors & CE_RXOVER) != 0) {
        Problem(options.port + ": receive overrun, received data were lost");
        result = 1;
    }
    // The close waits, as a serial port's does, for what was written to go out (within its
    // bound); what did not go, the port reports.
    CloseHandle(port);
    tell();
    if (monitor != nullptr && ReportUndelivered(*monitor, options))
        result = 1;
    return result;
}

void AddTermCommands(std::vector<Command>& table) {
    table.push_back(
        {"term",
         "term COMn [--baud RATE] [--parity none|odd|even|mark|space] [--bits 7|8] "
         "[--flow none|hw] [--dtr on|off] [--rts on|off] [--send TEXT] [--send-hex HEX] "
         "[--send-file FILE|-] [--out FILE|-] [--read N] [--timeout MS] [--hex] [--monitor] "
         "[--dsemu IP[,echo][,tcp][,inband][,port=N] [--verbose]]",
         "an application on a COM port: settings (9600 8N1 unless told otherwise; the settings "
         "applied are printed), data out, data back within --timeout ms (2000 unless told "
         "otherwise). --send-file streams a file or standard input to the port while --out "
         "streams what comes back to a file or standard output; --monitor shows the port's "
         "monitor records; --dsemu starts an emulated device server in this process and points "
         "the port at it for the session (UDP unless tcp; --verbose shows its frame log)",
         [](Context& context, const std::vector<std::string>& args) {
             TermArguments arguments;
             std::string error;
             if (!ParseTermArguments(args, &arguments, &error)) {
                 std::cerr << "vspbox: " << error << "\n";
                 return 2;
             }
             const TermOptions& options = arguments.session;
             Context session = context;
             session.showMonitor = context.showMonitor || arguments.monitor;
             // Standard output carries the data read: everything else goes to standard error.
             session.monitorOnStandardError = options.outFile == "-";
             // On a terminal, a port waiting for its device server says so as it waits (on
             // standard error, with the other problems).
             session.showProblems = !session.showMonitor && ::isatty(STDERR_FILENO) != 0;
             // What the port could not deliver at its close makes the session fail.
             session.watchDelivery = true;
             std::unique_ptr<dsemu::Emulator> emulator;
             if (!arguments.deviceServer.empty()) {
                 emulator = StartDeviceServer(arguments.deviceServer, arguments.verbose, &error);
                 if (!emulator) {
                     std::cerr << "vspbox: the device server did not start: " << error << "\n";
                     return 1;
                 }
             }
             BootedMachine machine(session);
             std::ostream& out = TermMessages(options);
             int result = 1;
             // A destination the network policy refuses is named with the policy: nothing was
             // sent there, and no device server is to blame.
             auto destination = [&machine, &options, &context] {
                 std::string where = PortDestination(machine, options.port);
                 std::string note = UnreachableNote(context.networkMode, where);
                 return note.empty() ? where : where + "; " + note;
             };
             auto notStarted = [&machine, &options] {
                 return PortNotStarted(machine, options.port);
             };
             if (!emulator) {
                 result = RunTerminal(options, out, machine.Monitor(), destination, notStarted);
                 // A read of a port that wrote nothing: it may never have connected.
                 bool wroteNothing = options.send.empty() && options.sendFile.empty();
                 if (result != 0 && wroteNothing && options.read != 0)
                     if (std::string note = ConnectsOnDataNote(machine, options.port);
                         !note.empty())
                         std::cerr << "vspbox: " << note << "\n";
             } else if (PortPointer pointer(machine, options.port, *emulator, &error);
                        pointer.Pointed()) {
                 out << pointer.Description() + "\n";
                 result = RunTerminal(options, out, machine.Monitor(), destination, notStarted);
             } else {
                 std::cerr << "vspbox: " << error << "\n";
             }
             if (!machine.Shutdown())
                 result = 1;
             return result;
         }});
}

} // namespace vspbox
