#pragma once
// Runs the vspbox program (from the test program's folder) as a person would, with a state
// folder of the test's, and takes what it printed.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace mirel_e2e {

struct ProgramResult {
    int exitCode = -1; // -1: it did not end by itself in time (it was killed)
    std::string output;
    std::string errors;
};

ProgramResult RunVspbox(const std::filesystem::path& stateFolder,
                        const std::vector<std::string>& arguments,
                        std::chrono::seconds limit = std::chrono::seconds(90));

} // namespace mirel_e2e
