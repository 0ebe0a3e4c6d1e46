// `vspbox term COMn ...`: an application on a COM port. It opens \\.\COMn through the Win32
// API, applies the line settings with SetCommState, sends, reads until it has N bytes or the
// time is up, and prints what it read. Streaming, it sends a file or standard input as it
// reads it while it writes what the port receives to a file or standard output, so megabytes
// can pass both ways at once.
#include "tools/vspbox/term.h"
#include "tools/dsemu/dsemu.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/printable.h"

#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/format_message.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

namespace vspbox {

namespace {

// Streaming: bytes per write and per read, the pause after which a read returns what it has,
// the longest wait for one write (the port takes writes as its worker sends them), and the
// grace beyond a read's own time-out.
constexpr DWORD kStreamChunk = 65536;
constexpr DWORD kStreamPause = 20;
constexpr DWORD kStreamWriteLimit = 60000;
constexpr DWORD kReadGrace = 1000;
// --read limits: bytes printed in one line, bytes in a stream.
constexpr unsigned long kLargestShownRead = 1ul << 24;
constexpr unsigned long kLargestRead = 0x7FFFFFFFul;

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

// A decimal count from the command line: digits only, at most `largest`.
bool ParseCount(const std::string& text, unsigned long largest, unsigned long* value) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long number = std::stoull(text);
    if (number > largest)
        return false;
    *value = static_cast<unsigned long>(number);
    return true;
}

bool ParseTermArguments(const std::vector<std::string>& args, TermOptions* options,
                        std::string* error) {
    if (args.empty()) {
        *error = "no port named";
        return false;
    }
    options->port = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& name = args[i];
        bool flag = name == "--hex";
        if (flag) {
            options->hex = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            *error = "missing value for " + name;
            return false;
        }
        const std::string& value = args[++i];
        // Numbers by option: the largest value each takes.
        static const std::map<std::string, unsigned long> kCounts = {{"--baud", 0xFFFFFFFFul},
                                                                     {"--bits", 8},
                                                                     {"--read", kLargestRead},
                                                                     {"--timeout", 0xFFFFFFFEul}};
        if (auto count = kCounts.find(name); count != kCounts.end()) {
            unsigned long number = 0;
            if (!ParseCount(value, count->second, &number)) {
                *error = "not a number from 0 to " + std::to_string(count->second) + " for " +
                         name + ": " + value;
                return false;
            }
            if (name == "--baud")
                options->baud = static_cast<DWORD>(number);
            else if (name == "--bits")
                options->bits = static_cast<BYTE>(number);
            else if (name == "--read")
                options->read = static_cast<DWORD>(number);
            else
                options->timeout = static_cast<DWORD>(number);
        } else if (name == "--parity") {
            options->parity = value;
        } else if (name == "--flow") {
            options->flow = value;
        } else if (name == "--dtr") {
            options->dtr = value;
        } else if (name == "--rts") {
            options->rts = value;
        } else if (name == "--send") {
            options->send += value;
        } else if (name == "--send-hex") {
            if (!ParseHexText(value, &options->send)) {
                *error = "not hex bytes: " + value;
                return false;
            }
        } else if (name == "--send-file" || name == "--out") {
            (name == "--out" ? options->outFile : options->sendFile) = value;
        } else {
            *error = "unknown option " + name;
            return false;
        }
    }
    if (options->outFile.empty() && options->read > kLargestShownRead) {
        *error = "--read above " + std::to_string(kLargestShownRead) + " bytes needs --out";
        return false;
    }
    if (!options->sendFile.empty() && !options->send.empty()) {
        *error = "--send-file and --send cannot be combined";
        return false;
    }
    return true;
}

bool ApplyLineSettings(HANDLE port, const TermOptions& options, std::string* error) {
    DCB dcb{};
    if (!GetCommState(port, &dcb)) {
        *error = "GetCommState failed";
        return false;
    }
    static const std::map<std::string, BYTE> kParities = {{"none", NOPARITY},
                                                          {"odd", ODDPARITY},
                                                          {"even", EVENPARITY},
                                                          {"mark", MARKPARITY},
                                                          {"space", SPACEPARITY}};
    if (options.baud != 0)
        dcb.BaudRate = options.baud;
    if (!options.parity.empty()) {
        auto found = kParities.find(options.parity);
        if (found == kParities.end()) {
            *error = "unknown parity " + options.parity;
            return false;
        }
        dcb.Parity = found->second;
    }
    if (options.bits != 0)
        dcb.ByteSize = options.bits;
    if (options.flow == "hw") {
        dcb.fOutxCtsFlow = 1;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else if (options.flow == "none") {
        dcb.fOutxCtsFlow = 0;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    }
    if (!options.dtr.empty())
        dcb.fDtrControl = options.dtr == "on" ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    if (!options.rts.empty() && options.flow != "hw")
        dcb.fRtsControl = options.rts == "on" ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!SetCommState(port, &dcb)) {
        *error = "SetCommState failed: " + vsp::SystemErrorText(GetLastError());
        return false;
    }
    return true;
}

// One overlapped request, waited for at most `milliseconds`; cancelled when it is not done.
bool Transfer(HANDLE port, bool write, void* buffer, DWORD length, DWORD milliseconds,
              DWORD* done) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = write ? WriteFile(port, buffer, length, nullptr, &overlapped)
                    : ReadFile(port, buffer, length, nullptr, &overlapped);
    if (!ok && GetLastError() != ERROR_IO_PENDING) {
        CloseHandle(overlapped.hEvent);
        return false;
    }
    if (WaitForSingleObject(overlapped.hEvent, milliseconds) != 0) {
        CancelIo(port);
        WaitForSingleObject(overlapped.hEvent, INFINITE);
    }
    ok = GetOverlappedResult(port, &overlapped, done, TRUE);
    CloseHandle(overlapped.hEvent);
    return ok != FALSE || *done != 0;
}

// "read N bytes: ..." in one piece: the port monitor writes its lines to the same stream from
// its own thread.
std::string ReadLine(const std::string& bytes, bool hex) {
    std::string line = "read " + std::to_string(bytes.size()) + " bytes: ";
    if (!hex)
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

// The streaming session: a sender thread writes the input to the port as it reads it, while
// this thread reads the port into the output (or, without one, into the printed line) until
// it has --read bytes, or, without that, until the sender is done and nothing came for the
// time-out.
int RunStream(HANDLE port, const TermOptions& options, std::ostream& out) {
    HostFile input;
    HostFile output;
    if (!options.sendFile.empty() && !input.Open(options.sendFile, false)) {
        out << "cannot read " + options.sendFile + ": " + std::strerror(errno) + "\n";
        return 1;
    }
    if (!options.outFile.empty() && !output.Open(options.outFile, true)) {
        out << "cannot write " + options.outFile + ": " + std::strerror(errno) + "\n";
        return 1;
    }
    // A read ends kStreamPause ms after the last byte while data pause, or after the time-out
    // when none come, or when its buffer is full.
    COMMTIMEOUTS timeouts{kStreamPause, 0, options.timeout, 0, 0};
    SetCommTimeouts(port, &timeouts);

    std::atomic<bool> sending = input.IsOpen();
    std::uint64_t sent = 0;  // the sender's until it is joined
    bool sendFailed = false; // the sender's until it is joined
    std::thread sender;
    if (input.IsOpen()) {
        sender = std::thread([&] {
            std::vector<char> chunk(kStreamChunk);
            for (;;) {
                long count = input.Read(chunk.data(), chunk.size());
                if (count <= 0) {
                    sendFailed = count < 0;
                    break;
                }
                DWORD written = 0;
                if (!Transfer(port, true, chunk.data(), static_cast<DWORD>(count),
                              kStreamWriteLimit, &written) ||
                    written != static_cast<DWORD>(count)) {
                    sendFailed = true;
                    break;
                }
                sent += written;
            }
            sending = false;
        });
    }

    std::uint64_t received = 0;
    bool readFailed = false;
    std::string shown;
    std::vector<char> buffer(kStreamChunk);
    bool reading = output.IsOpen() || options.read != 0;
    while (reading) {
        DWORD wanted = kStreamChunk;
        if (options.read != 0)
            wanted = static_cast<DWORD>(std::min<std::uint64_t>(wanted, options.read - received));
        // Sampled before the read: one that then brings nothing came after the last byte sent.
        bool senderDone = !sending.load();
        DWORD got = 0;
        if (!Transfer(port, false, buffer.data(), wanted, options.timeout + kReadGrace, &got)) {
            readFailed = true;
            break;
        }
        if (!output.IsOpen()) {
            shown.append(buffer.data(), got);
        } else if (!output.WriteAll(buffer.data(), got)) {
            out << "cannot write " + options.outFile + ": " + std::strerror(errno) + "\n";
            readFailed = true;
            break;
        }
        received += got;
        if (options.read != 0 && received >= options.read)
            break;
        if (got == 0 && senderDone)
            break;
    }
    if (sender.joinable())
        sender.join();

    int result = 0;
    if (input.IsOpen()) {
        out << "sent " + std::to_string(sent) + " bytes\n";
        if (sendFailed) {
            out << options.port + ": the write did not complete\n";
            result = 1;
        }
    }
    if (reading) {
        out << (output.IsOpen() ? "read " + std::to_string(received) + " bytes\n"
                                : ReadLine(shown, options.hex) + "\n");
        if (readFailed || received < options.read)
            result = 1;
    }
    return result;
}

// The classic session: --send's bytes in one write, then one read of --read bytes.
int RunOnce(HANDLE port, const TermOptions& options, std::ostream& out) {
    // Reads return what has come when the time is up.
    COMMTIMEOUTS timeouts{0, 0, options.timeout, 0, 0};
    SetCommTimeouts(port, &timeouts);

    int result = 0;
    if (!options.send.empty()) {
        DWORD written = 0;
        std::string bytes = options.send;
        if (!Transfer(port, true, bytes.data(), static_cast<DWORD>(bytes.size()), options.timeout,
                      &written) ||
            written != bytes.size()) {
            out << options.port + ": the write did not complete\n";
            result = 1;
        } else {
            out << "sent " + std::to_string(written) + " bytes\n";
        }
    }
    if (options.read != 0) {
        std::string buffer(options.read, '\0');
        DWORD got = 0;
        Transfer(port, false, buffer.data(), options.read, options.timeout + kReadGrace, &got);
        buffer.resize(got);
        out << ReadLine(buffer, options.hex) + "\n";
        if (got < options.read)
            result = 1;
    }
    return result;
}

} // namespace

std::ostream& TermMessages(const TermOptions& options) {
    return options.outFile == "-" ? std::cerr : std::cout;
}

int RunTerminal(const TermOptions& options, std::ostream& out) {
    std::string path = "\\\\.\\" + options.port;
    std::u16string widePath(path.begin(), path.end());
    HANDLE port = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, 3,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        out << "cannot open " + options.port + ": " + vsp::SystemErrorText(GetLastError()) + "\n";
        return 1;
    }
    std::string error;
    if (!ApplyLineSettings(port, options, &error)) {
        out << options.port + ": " + error + "\n";
        CloseHandle(port);
        return 1;
    }
    bool streaming = !options.sendFile.empty() || !options.outFile.empty();
    int result = streaming ? RunStream(port, options, out) : RunOnce(port, options, out);
    // Received bytes the port had no room for are lost; the application hears of it here.
    DWORD errors = 0;
    if (ClearCommError(port, &errors, nullptr) && (errors & CE_RXOVER) != 0)
        out << options.port + ": receive overrun, received data were lost\n";
    CloseHandle(port);
    return result;
}

std::unique_ptr<dsemu::Emulator> StartDeviceServer(const std::string& spec, std::string* error) {
    dsemu::Config config;
    bool echo = false;
    std::size_t start = 0;
    for (bool first = true; start <= spec.size(); first = false) {
        std::size_t comma = spec.find(',', start);
        std::string item = spec.substr(start, comma == std::string::npos ? comma : comma - start);
        start = comma == std::string::npos ? spec.size() + 1 : comma + 1;
        if (first) {
            config.ip = item;
        } else if (item == "echo") {
            echo = true;
        } else if (item == "tcp") {
            config.transport = dsemu::Transport::Tcp;
        } else if (item == "inband") {
            config.inband = true;
        } else if (item.rfind("port=", 0) == 0 &&
                   item.find_first_not_of("0123456789", 5) == std::string::npos &&
                   item.size() > 5 && item.size() <= 10 && std::stoul(item.substr(5)) <= 65535) {
            config.dataPort = static_cast<std::uint16_t>(std::stoul(item.substr(5)));
        } else {
            *error = "unknown device-server option \"" + item + "\"";
            return nullptr;
        }
    }
    config.verbose = true;
    auto emulator = std::make_unique<dsemu::Emulator>(config);
    if (!emulator->Start(error))
        return nullptr;
    dsemu::Knobs knobs = emulator->GetKnobs();
    knobs.echoData = echo;
    emulator->SetKnobs(knobs);
    return emulator;
}

void AddTermCommands(std::vector<Command>& table) {
    table.push_back(
        {"term",
         "term COMn [--baud N] [--parity none|odd|even|mark|space] [--bits 7|8] [--flow none|hw] "
         "[--dtr on|off] [--rts on|off] [--send TEXT] [--send-hex HEX] [--send-file FILE|-] "
         "[--out FILE|-] [--read N] [--timeout MS] [--hex] [--monitor] "
         "[--dsemu IP[,echo][,tcp][,inband][,port=N]]",
         "an application on a COM port: settings, data out, data back (--send-file streams a "
         "file or standard input to the port while --out streams what comes back to a file or "
         "standard output; with --monitor the port's monitor records; with --dsemu an emulated "
         "device server in this process)",
         [](Context& context, const std::vector<std::string>& args) {
             std::vector<std::string> rest;
             std::string dsemuSpec;
             Context session = context;
             for (std::size_t i = 0; i < args.size(); ++i) {
                 if (args[i] == "--dsemu" && i + 1 < args.size())
                     dsemuSpec = args[++i];
                 else if (args[i] == "--monitor")
                     session.showMonitor = true;
                 else
                     rest.push_back(args[i]);
             }
             TermOptions options;
             std::string error;
             if (!ParseTermArguments(rest, &options, &error)) {
                 std::cerr << "vspbox: " << error << "\n";
                 return 2;
             }
             // Standard output carries the data read: everything else goes to standard error.
             session.monitorOnStandardError = options.outFile == "-";
             std::unique_ptr<dsemu::Emulator> emulator;
             if (!dsemuSpec.empty()) {
                 emulator = StartDeviceServer(dsemuSpec, &error);
                 if (!emulator) {
                     std::cerr << "vspbox: the device server did not start: " << error << "\n";
                     return 1;
                 }
             }
             BootedMachine machine(session);
             int result = RunTerminal(options, TermMessages(options));
             if (!machine.Shutdown())
                 result = 1;
             return result;
         }});
}

} // namespace vspbox
