// Every seed of the fuzz targets and every input that once crashed or hung one, run again
// through the target's body: tests/fuzz/seeds/<target>/ and tests/fuzz/regressions/<target>/,
// and for the settings language applet/common/fuzz/seeds/<target>/ and
// tests/settings/regressions/<target>/. A parser change that fails on a known input fails here.

#include "applet/common/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace vsp::test {
namespace {

// One parameter of the suite: the name that labels the case and its folders, the body to call, and
// the folders that hold its inputs.
struct Target {
    const char* name;
    fuzz::FuzzEntry entry;
    // Seeds, then earlier findings; relative to the source tree.
    std::vector<std::string> folders;
};

// For example, the name "wizard_state" gives tests/fuzz/seeds/wizard_state and
// tests/fuzz/regressions/wizard_state.
Target Parser(const char* name, fuzz::FuzzEntry entry) {
    return {
        name,
        entry,
        {std::string("tests/fuzz/seeds/") + name, std::string("tests/fuzz/regressions/") + name}};
}

// The settings-language targets keep their seeds under applet/common/fuzz and their findings under
// tests/settings/regressions.
Target Settings(const char* name, fuzz::FuzzEntry entry) {
    return {name,
            entry,
            {std::string("applet/common/fuzz/seeds/") + name,
             std::string("tests/settings/regressions/") + name}};
}

// GoogleTest calls this to print a parameter, so failure messages show the target's name instead
// of the struct's bytes.
void PrintTo(const Target& target, std::ostream* out) {
    *out << target.name;
}

class FuzzRegressionTest : public MachineTest, public ::testing::WithParamInterface<Target> {};

// Gathers the inputs from both folders, then calls the target's body on each input in turn.
TEST_P(FuzzRegressionTest, SeedsAndEarlierFindingsPass) {
    std::vector<std::filesystem::path> inputs;
    for (const std::string& relative : GetParam().folders) {
        std::filesystem::path folder = std::filesystem::path(VSP_SOURCE_TREE) / relative;
        // A missing folder is skipped, not an error, so a target may have seeds but no recorded
        // findings.
        if (std::filesystem::is_directory(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                inputs.push_back(entry.path());
        }
    }
    // The suite fails only when both folders are empty; this check does not stop the test, and the
    // loop below then runs zero times.
    EXPECT_FALSE(inputs.empty()) << "a target without seeds";
    for (const auto& input : inputs) {
        // Names the input file in any failed expectation below.
        SCOPED_TRACE(input.string());
        std::ifstream file(input, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Every body returns 0 whether the input was accepted or refused; a broken invariant
        // aborts the test program through Check instead of failing this expectation.
        EXPECT_EQ(GetParam().entry(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                  0);
    }
}

// The name generator turns each Target into its name, so a case reads as, for example,
// Targets/FuzzRegressionTest.SeedsAndEarlierFindingsPass/wizard_state.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest,
                         ::testing::Values(Parser("registry_text", fuzz::FuzzRegistryText),
                                           Parser("status_fields", fuzz::FuzzStatusFields),
                                           Parser("device_reply", fuzz::FuzzDeviceReply),
                                           Parser("reply_frames", fuzz::FuzzReplyFrames),
                                           Parser("exchange_reply", fuzz::FuzzExchangeReply),
                                           Parser("xmodem_loader", fuzz::FuzzXmodemLoader),
                                           Parser("inband_stream", fuzz::FuzzInbandStream),
                                           Parser("sct_settings", fuzz::FuzzSctSettings),
                                           Parser("port_settings_file", fuzz::FuzzPortSettingsFile),
                                           Parser("wizard_state", fuzz::FuzzWizardState),
                                           Parser("ds_script", fuzz::FuzzDsScript),
                                           Parser("firmware_file", fuzz::FuzzFirmwareFile),
                                           Parser("address_book", fuzz::FuzzAddressBook),
                                           Settings("sdf", fuzz::FuzzSdfLoader),
                                           Settings("expression", fuzz::FuzzExpression),
                                           Settings("value_text", fuzz::FuzzValueText),
                                           Settings("ini", fuzz::FuzzIniReader)),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vsp::test
