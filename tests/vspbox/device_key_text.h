#pragma once
// A port's device key as `vspbox reg export` prints it, and the port list, compared before and
// after a command: the status that every start of the port writes is left out.

#include "tests/support/vspbox_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vspbox_test {

inline std::string WithoutStatus(const std::string& exported) {
    std::istringstream lines(exported);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("\"LastError\""))
            kept += line + "\n";
    return kept;
}

// What is stored, as vspbox shows it, through `run` (a fixture's way of running vspbox: words
// in, a ProgramResult out): `vspbox port list`, and the device key of the port device
// `instance` (0000 for the first port added) without its status.
template <typename Run> std::string ListedPorts(Run&& run) {
    vsp::test::ProgramResult listed = run(std::vector<std::string>{"port", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    return listed.output;
}
template <typename Run> std::string DeviceKeyText(Run&& run, const std::string& instance) {
    vsp::test::ProgramResult exported = run(std::vector<std::string>{
        "reg", "export",
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\" + instance +
            "\\Device Parameters"});
    EXPECT_EQ(exported.exitCode, 0) << exported.errors;
    return WithoutStatus(exported.output);
}

} // namespace vspbox_test
