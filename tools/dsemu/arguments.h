#pragma once
// The dsemu program's command line.

#include "tools/dsemu/dsemu.h"

#include <string>
#include <vector>

namespace dsemu {

struct ProgramOptions {
    // The program reads no frames back: --log writes them to a file.
    Config config{.keepFrames = false};
    bool help = false;
    bool version = false;
    // Write a firmware image file of config.firmware there, and start nothing.
    std::string firmwareFile;
    // The setup button held at the start (--setup-button): pressed, the serial side starts in
    // the serial programming mode; held at power-up, in the serial firmware loader.
    enum class SetupButton { None, Press, PowerUp };
    SetupButton setupButton = SetupButton::None;
};

// Reads the arguments (without the program name); false with a message for the user when
// one is unknown, lacks its value or has a value the emulator cannot take.
bool ParseArguments(const std::vector<std::string>& arguments, ProgramOptions& options,
                    std::string& error);
std::string Usage();

} // namespace dsemu
