#pragma once
// Runs the vspbox program (from the test program's folder) as a person would, with a state
// folder of the test's, and takes what it printed; or runs it with pipes to its standard input
// and output, for a test that streams data through it while it runs. The other programs of the
// build run the same way.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vsp::test {

struct ProgramResult {
    int exitCode = -1; // -1: it did not end by itself in time (it was killed)
    std::string output;
    std::string errors;
};

// A program of the build (vspbox, pellport, dsemu) from the test program's folder, started
// as a person starts it: by its full path, or by its bare name from a folder on PATH (the
// folder `onPath`, which holds the program or a link to it, first on PATH), with variables
// added to its environment ("NAME=VALUE", each in place of an inherited one of its name).
struct Launch {
    std::string program = "vspbox";
    std::filesystem::path onPath;
    std::vector<std::string> environment;
};

ProgramResult RunVspbox(const std::filesystem::path& stateFolder,
                        const std::vector<std::string>& arguments,
                        std::chrono::seconds limit = std::chrono::seconds(90));
// The same with the arguments alone, no state folder given.
ProgramResult RunVspboxWithWords(const std::vector<std::string>& arguments,
                                 std::chrono::seconds limit = std::chrono::seconds(90));
// A person's session at one of vspbox's windows, read from a script: `lines` go to the state
// folder's session.txt, which vspbox runs as `<command...> --script <file> <more...>` (the
// command with any options before it: {"--os", "98", "panel"}).
ProgramResult RunVspboxScript(const std::filesystem::path& stateFolder,
                              const std::vector<std::string>& command, const std::string& lines,
                              const std::vector<std::string>& more = {},
                              std::chrono::seconds limit = std::chrono::seconds(90));
// The tuning (a file for `vspbox reg import`) that lets the device-server manager and the
// exchanges broadcast from any free port, so that tests run side by side and the usual port
// may be taken.
inline constexpr char kAnyBroadcastPortTuning[] =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OMBREL\\Scoutel]\r\n"
    "\"BroadcastPort\"=dword:00000000\r\n\r\n";
// Imports that tuning into the state folder's computer; false when it failed.
bool UseAnyBroadcastPort(const std::filesystem::path& stateFolder);
// Any program of the build, with its standard input at its end at once.
ProgramResult RunProgram(const Launch& launch, const std::vector<std::string>& arguments,
                         std::chrono::seconds limit = std::chrono::seconds(90));

// vspbox running with its standard input, output and error on pipes of the test. Every call
// waits a bounded time; standard error is collected while the test reads.
class VspboxProcess {
public:
    // Its standard output and error: pipes, or one pseudo-terminal for both, as a person's
    // terminal, for what it shows only there (the test then reads "\r\n" line ends, and the
    // errors among the output).
    enum class Output { Pipe, Terminal };

    VspboxProcess(const std::filesystem::path& stateFolder,
                  const std::vector<std::string>& arguments, Output output = Output::Pipe);
    // With the arguments alone, no state folder given.
    explicit VspboxProcess(const std::vector<std::string>& arguments, Output output = Output::Pipe);
    // Another program of the build, or one started through PATH.
    VspboxProcess(const Launch& launch, const std::vector<std::string>& arguments,
                  Output output = Output::Pipe);
    // Kills the program when it still runs.
    ~VspboxProcess();
    VspboxProcess(const VspboxProcess&) = delete;
    VspboxProcess& operator=(const VspboxProcess&) = delete;

    bool Started() const { return m_child > 0; }
    // Its process id, for a signal a person would send it (kill -USR1).
    int ProcessId() const { return m_child; }
    // Writes all of `bytes` to its standard input; false when it could not within `timeout`.
    bool Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);
    // Reads `count` bytes of its standard output; fewer when it ended or `timeout` passed.
    std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds timeout);
    // Reads its standard output up to the end of a line; what came when it ended or `timeout`
    // passed first.
    std::string ReadLine(std::chrono::milliseconds timeout);
    // Writes `bytes` to its standard input while it reads `count` bytes of its standard
    // output, both as the program takes and gives them.
    std::vector<std::uint8_t> Exchange(std::span<const std::uint8_t> bytes, std::size_t count,
                                       std::chrono::milliseconds timeout);
    // Ends its standard input.
    void CloseInput();
    // Sends it a signal (SIGINT: Ctrl-C at its terminal).
    void Signal(int number);
    // Closes its input, waits for its end (killing it after `limit`) and takes the rest of
    // what it printed.
    ProgramResult Finish(std::chrono::seconds limit);

private:
    // Waits up to `timeout` for one of the pipes to be ready and serves it: standard error is
    // appended to the errors, standard output to `output` (up to `wanted` bytes), standard
    // input takes from `input`. False when nothing could happen any more.
    bool Serve(std::span<const std::uint8_t>* input, std::vector<std::uint8_t>* output,
               std::size_t wanted, std::chrono::milliseconds timeout);

    int m_child = -1;
    int m_input = -1;
    int m_output = -1;
    int m_errorOutput = -1;
    std::size_t m_unwritten = 0; // what the last Exchange could not write
    std::string m_errors;
};

} // namespace vsp::test
