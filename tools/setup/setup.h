#pragma once
// The setup of the tools on the emulated computer, as the product's setup program does it: the
// install folder ("C:\Program Files\Ombrel") with the tools' files, and its path under the
// product's App Paths key, where the tools look for it.
//
// Runs on any thread of a booted machine, before the tools that need the files start.

#include <string>
#include <vector>

namespace vsp::setup {

constexpr const char* kInstallFolder = "C:\\Program Files\\Ombrel";

struct InstalledFile {
    const char* relativePath; // below the install folder, backslashes
    const char* text;
};

// The files the setup puts in the install folder.
const std::vector<InstalledFile>& InstalledFiles();

// Writes the files (replacing older ones) and the install path; false with the reason when
// a file or the registry value cannot be written.
bool InstallTools(std::string* error);

} // namespace vsp::setup
