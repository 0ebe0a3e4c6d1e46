// Every input that once crashed or hung a settings fuzz target, run again through the target's
// body: tests/settings/regressions/<target>/<input>.

#include "applet/common/fuzz/fuzz_entries.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vsp::test {
namespace {

using FuzzEntry = int (*)(const std::uint8_t*, std::size_t);

// Pairs a folder under the regressions root with the fuzz entry that receives each file in that
// folder.
struct Target {
    const char* folder;
    FuzzEntry entry;
};

void PrintTo(const Target& target, std::ostream* out) {
    *out << target.folder;
}

class SettingsRegressionTest : public MachineTest, public ::testing::WithParamInterface<Target> {};

TEST_P(SettingsRegressionTest, EarlierFindingsStayFixed) {
    std::filesystem::path folder =
        std::filesystem::path(VSP_SETTINGS_REGRESSIONS) / GetParam().folder;
    std::vector<std::filesystem::path> inputs;
    // A missing folder yields no inputs, and the test then passes without running anything.
    if (std::filesystem::is_directory(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            inputs.push_back(entry.path());
    }
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.string());
        std::ifstream file(input, std::ios::binary);
        // Reads the whole file as raw bytes. Binary mode keeps CR and NUL bytes exactly as the
        // fuzzer produced them.
        std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Each entry must return 0 for every stored input, and SCOPED_TRACE names the file whose
        // input fails.
        EXPECT_EQ(GetParam().entry(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                  0);
    }
}

// Test names come from the folder strings, which are plain identifiers.
INSTANTIATE_TEST_SUITE_P(Targets, SettingsRegressionTest,
                         ::testing::Values(Target{"sdf", fuzz::FuzzSdfLoader},
                                           Target{"expression", fuzz::FuzzExpression},
                                           Target{"value_text", fuzz::FuzzValueText},
                                           Target{"ini", fuzz::FuzzIniReader}),
                         [](const auto& info) { return std::string(info.param.folder); });

} // namespace
} // namespace vsp::test
