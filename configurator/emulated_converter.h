#pragma once
// The emulated converter of `pellport --dsemu IP`: the dsemu program beside pellport, started
// as a converter at IP for the length of the run. Its serial side is a pseudo-terminal, which
// the program cables to one of the machine's serial ports. The emulator is a program of its own
// so that the configurator holds nothing of it: the object owns the process, and stopping it
// (or destroying the object, on every way out of the program) ends it and waits for it.

#include <string>
#include <sys/types.h>

class EmulatedConverter {
public:
    EmulatedConverter() = default;
    ~EmulatedConverter();
    EmulatedConverter(const EmulatedConverter&) = delete;
    EmulatedConverter& operator=(const EmulatedConverter&) = delete;

    // Starts `dsemu --converter --ip IP` from programFolder and waits until it says it is
    // ready. Empty when it runs, else why it does not.
    std::string Start(const std::string& programFolder, const std::string& ip);
    // The host device of its serial side (a pseudo-terminal), once started.
    const std::string& SerialDevicePath() const { return m_serialDevice; }
    // Asks the emulator to end and waits for it (ended outright if it does not end in time).
    void Stop();

private:
    pid_t m_pid = -1;
    int m_output = -1; // the read end of the emulator's standard output
    std::string m_serialDevice;
};
