// `vspbox sign` and `vspbox verify` as the outside setup program runs them: a package in a host
// folder whose image is named the Windows way, and a signature that is the same on every
// computer whatever its registry holds.

#include "tests/signing/md5_hex.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vsp::test {
namespace {

std::string WholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A package whose setup image lies in a subfolder, named with "\" as setup packages name it.
void WritePackage(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "img");
    std::ofstream(folder / "setup.ini", std::ios::binary)
        << "[product]\r\ncompanyname=Ombrel\r\nproductname=Ports\r\nsetupimage=img\\setup.bmp\r\n";
    std::ofstream(folder / "license.txt", std::ios::binary) << "Licence text.\r\n";
    std::ofstream(folder / "img" / "setup.bmp", std::ios::binary) << "BMimage";
}

// The signature line of a signed setup.ini.
std::string SignatureOf(const std::filesystem::path& ini) {
    std::string text = WholeFile(ini);
    std::size_t at = text.find("signature=");
    return at == std::string::npos ? "" : text.substr(at + 10, 32);
}

TEST(SignCommandTest, AnImageNamedWithBackslashesSignsFromAHostFolderAsFromTheComputersDrive) {
    TempFolder state;
    TempFolder host;
    WritePackage(host.Path());
    WritePackage(state.Path() / "C" / "Pkg");
    vsp::test::ProgramResult fromHost =
        vsp::test::RunVspbox(state.Path(), {"sign", (host.Path() / "setup.ini").string()});
    ASSERT_EQ(fromHost.exitCode, 0) << fromHost.errors;
    vsp::test::ProgramResult fromDrive =
        vsp::test::RunVspbox(state.Path(), {"sign", "C:\\Pkg\\setup.ini"});
    ASSERT_EQ(fromDrive.exitCode, 0) << fromDrive.errors;
    // The fixed word, the two values given, the licence text and the image, nothing between.
    const std::string expected = Md5Hex("OMBREL"
                                        "Ombrel"
                                        "Ports"
                                        "Licence text.\r\n"
                                        "BMimage");
    EXPECT_EQ(SignatureOf(host.Path() / "setup.ini"), expected);
    EXPECT_EQ(SignatureOf(state.Path() / "C" / "Pkg" / "setup.ini"), expected);
}

// A computer's registry has no say in the digest: a package signed elsewhere verifies on a
// computer that holds a value where a word could be looked for.
TEST(SignCommandTest, ASignedPackageVerifiesWhateverTheComputersRegistryHolds) {
    TempFolder state;
    TempFolder host;
    WritePackage(host.Path());
    const std::string ini = (host.Path() / "setup.ini").string();
    ASSERT_EQ(vsp::test::RunVspbox(state.Path(), {"sign", ini}).exitCode, 0);
    std::ofstream(host.Path() / "word.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OMBREL\\nvlsign]\r\n\"DigestWord\"=\"Other1\"\r\n\r\n";
    ASSERT_EQ(
        vsp::test::RunVspbox(state.Path(), {"reg", "import", (host.Path() / "word.reg").string()})
            .exitCode,
        0);
    vsp::test::ProgramResult verified = vsp::test::RunVspbox(state.Path(), {"verify", ini});
    EXPECT_EQ(verified.exitCode, 0) << verified.output << verified.errors;
    const std::string before = SignatureOf(ini);
    ASSERT_EQ(vsp::test::RunVspbox(state.Path(), {"sign", ini}).exitCode, 0);
    EXPECT_EQ(SignatureOf(ini), before);
}

} // namespace
} // namespace vsp::test
