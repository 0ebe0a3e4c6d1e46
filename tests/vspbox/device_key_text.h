#pragma once
// A port's device key as `vspbox reg export` prints it, compared before and after a command:
// the status that every start of the port writes is left out.

#include <sstream>
#include <string>

namespace vspbox_test {

inline std::string WithoutStatus(const std::string& exported) {
    std::istringstream lines(exported);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("\"LastError\""))
            kept += line + "\n";
    return kept;
}

} // namespace vspbox_test
