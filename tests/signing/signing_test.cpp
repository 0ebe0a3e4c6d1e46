// The signing library as the setup program uses it: loaded by name, exports found by name.

#include "platform/win32/debug_output.h"
#include "platform/win32/module.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"
#include "tests/signing/md5_hex.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace vsp::test {
namespace {

using PackageCall = BOOL(WINAPI*)(LPCSTR iniFile);

class SigningTest : public MachineTest {
protected:
    // The library is loaded by file name. The sign entry is found by its stdcall-decorated name,
    // where @4 is the byte size of its one pointer argument, and the verify entry by its plain
    // name.
    void SetUp() override {
        MachineTest::SetUp();
        m_module = LoadLibraryA("nvlsign.dll");
        ASSERT_NE(m_module, nullptr);
        m_sign = reinterpret_cast<PackageCall>(GetProcAddress(m_module, "_SignupSetupPackage@4"));
        m_verify = reinterpret_cast<PackageCall>(GetProcAddress(m_module, "VerifySetupPackage"));
        ASSERT_NE(m_sign, nullptr);
        ASSERT_NE(m_verify, nullptr);
        // Everything the library writes to debug output is collected here. TearDown removes the
        // sink before the library is freed and the fixture goes away.
        SetDebugOutputSink([this](std::string_view text) { m_diagnostics.emplace_back(text); });
        WritePackage();
    }
    // A fresh, unsigned package in C:\Pkg.
    void WritePackage() {
        std::filesystem::remove_all(Folder());
        std::filesystem::create_directories(Folder());
        // Every product value except setupimage and wizardimage goes into the digest as text. For
        // those two, the digest takes the files they name, as the first signing test spells out.
        WriteFile("setup.ini", "[product]\r\ncompanyname=Ombrel\r\ncompanyshortname=OMB\r\n"
                               "companysite=www.ombrel.example\r\nproductname=Virtual Ports\r\n"
                               "setupimageparams=0 0\r\nsetupimage=Setup.bmp\r\n"
                               "wizardimage=wizard.bmp\r\n");
        WriteFile("license.txt", "Licence text.\r\n");
        // The length is given so the embedded NUL bytes stay in the file, which shows that images
        // are hashed as bytes.
        WriteFile("Setup.bmp", std::string("BM\0\1\2", 5));
        WriteFile("wizard.bmp", "BMwizard");
        m_diagnostics.clear();
    }
    void TearDown() override {
        SetDebugOutputSink(nullptr);
        if (m_module != nullptr)
            FreeLibrary(m_module);
        MachineTest::TearDown();
    }

    // C:\Pkg on the machine is this folder under StateFolder(), so kIni and Folder() name the same
    // setup.ini.
    std::filesystem::path Folder() { return StateFolder() / "C" / "Pkg"; }
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(Folder() / name, std::ios::binary) << text;
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(Folder() / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Only the first occurrence is replaced. A text that is not found fails the test through
    // ASSERT.
    void Replace(const std::string& name, const std::string& from, const std::string& to) {
        std::string text = ReadFile(name);
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        WriteFile(name, text.replace(at, from.size(), to));
    }
    // Read through the profile functions, as the library would read it. The default "" means no
    // signature line.
    std::string StoredSignature() {
        char buffer[64];
        GetPrivateProfileStringA("product", "signature", "", buffer, sizeof buffer, kIni);
        return buffer;
    }
    // A line matches only in full, not as part of a longer diagnostic.
    bool Diagnosed(const std::string& text) {
        return std::find(m_diagnostics.begin(), m_diagnostics.end(), text) != m_diagnostics.end();
    }

    static constexpr const char* kIni = "C:\\Pkg\\setup.ini";
    HMODULE m_module = nullptr;
    PackageCall m_sign = nullptr;
    PackageCall m_verify = nullptr;
    std::vector<std::string> m_diagnostics;
};

TEST_F(SigningTest, SignedPackageVerifiesAndTheDigestCoversWhatItShould) {
    ASSERT_TRUE(m_sign(kIni));
    // The digest input is the fixed word, then the values in key order, then the licence, then
    // Setup.bmp and wizard.bmp. Key names, section names, separators and the image file names are
    // left out.
    std::string expected = Md5Hex("OMBREL"
                                  "Ombrel"
                                  "OMB"
                                  "www.ombrel.example"
                                  "Virtual Ports"
                                  "0 0"
                                  "Licence text.\r\n" +
                                  std::string("BM\0\1\2", 5) + "BMwizard");
    EXPECT_EQ(StoredSignature(), expected);
    EXPECT_TRUE(m_verify(kIni));
    // A successful sign and verify write no diagnostics.
    EXPECT_TRUE(m_diagnostics.empty());
}

TEST_F(SigningTest, UpperCaseSignatureVerifies) {
    ASSERT_TRUE(m_sign(kIni));
    std::string upper = StoredSignature();
    // The cast keeps toupper's argument in the unsigned char range.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(WritePrivateProfileStringA("product", "signature", upper.c_str(), kIni));
    EXPECT_TRUE(m_verify(kIni));
}

TEST_F(SigningTest, AnyChangedCharacterBreaksTheSignature) {
    struct Change {
        const char* file;
        const char* from;
        const char* to;
    };
    // The changes touch one INI value and the licence and each image, one character each.
    for (Change change :
         {Change{"setup.ini", "Ombrel\r", "0mbrel\r"},
          Change{"setup.ini", "Virtual Ports", "Virtual Porte"}, Change{"setup.ini", "0 0", "0 1"},
          Change{"license.txt", "text", "tExt"}, Change{"Setup.bmp", "BM", "BN"},
          Change{"wizard.bmp", "wizard", "wizarD"}}) {
        // Each change starts from a freshly signed package, so only that one change can break
        // verification.
        WritePackage();
        ASSERT_TRUE(m_sign(kIni));
        Replace(change.file, change.from, change.to);
        EXPECT_FALSE(m_verify(kIni)) << change.file << " " << change.to;
    }
}

TEST_F(SigningTest, AbsentOrNoneImagesAreLeftOut) {
    // NONE and a missing key both add no bytes. The digest ends with the licence text.
    Replace("setup.ini", "setupimage=Setup.bmp", "setupimage=NONE");
    Replace("setup.ini", "wizardimage=wizard.bmp\r\n", "");
    ASSERT_TRUE(m_sign(kIni));
    EXPECT_EQ(StoredSignature(), Md5Hex("OMBRELOmbrelOMBwww.ombrel.exampleVirtual Ports0 0"
                                        "Licence text.\r\n"));
    EXPECT_TRUE(m_verify(kIni));
}

TEST_F(SigningTest, BadPackagesFailWithTheirDiagnostics) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::vector<std::string> diagnostics;
    };
    // The diagnostic for the step that hashes the INI values. It closes each case where reading
    // setup.ini fails.
    const std::string kKeysStep =
        "HashPrivateProfileKey(hHash, pszIni, SECTION_PRODUCT, apszKeysToHash[i])";
    std::vector<Case> cases = {
        {"empty licence",
         [this] { WriteFile("license.txt", ""); },
         {"C:\\Pkg\\license.txt: is empty", "hMapping", "HashFile(hHash, szPath)"}},
        {"missing licence",
         [this] { std::filesystem::remove(Folder() / "license.txt"); },
         {"C:\\Pkg\\license.txt: no such file", "hFile != INVALID_HANDLE_VALUE",
          "HashFile(hHash, szPath)"}},
        {"licence is a directory",
         [this] {
             // A directory under the licence's name gives an open failure other than "no such
             // file".
             std::filesystem::remove(Folder() / "license.txt");
             std::filesystem::create_directory(Folder() / "license.txt");
         },
         {"C:\\Pkg\\license.txt: is a directory", "hFile != INVALID_HANDLE_VALUE",
          "HashFile(hHash, szPath)"}},
        {"missing image",
         [this] { std::filesystem::remove(Folder() / "wizard.bmp"); },
         {"C:\\Pkg\\wizard.bmp: no such file", "hFile != INVALID_HANDLE_VALUE",
          "HashFile(hHash, szPath)"}},
        // Only the low 32 bits of the size would be hashed: "wizard" edited past 4 GB would
        // still verify.
        {"image of 4 GB and more",
         [this] { std::filesystem::resize_file(Folder() / "wizard.bmp", (4ull << 30) + 8); },
         {"C:\\Pkg\\wizard.bmp: is 4 GB or larger, more than the digest can cover",
          "dwFileSizeHigh == 0", "HashFile(hHash, szPath)"}},
        {"image outside the package",
         [this] { Replace("setup.ini", "wizard.bmp", "..\\Pkg\\wizard.bmp"); },
         {"C:\\Pkg\\setup.ini: the value of wizardimage is not a file name inside the "
          "package's folder",
          "HashFile(hHash, szPath)"}},
        {"absolute image",
         [this] { Replace("setup.ini", "Setup.bmp", "C:\\x.bmp"); },
         {"C:\\Pkg\\setup.ini: the value of setupimage is not a file name inside the "
          "package's folder",
          "HashFile(hHash, szPath)"}},
        {"value too long",
         [this] { Replace("setup.ini", "Virtual Ports", std::string(300, 'v')); },
         {"C:\\Pkg\\setup.ini: the value of productname is longer than 259 characters", kKeysStep}},
        {"missing INI file",
         [this] { std::filesystem::remove(Folder() / "setup.ini"); },
         {"C:\\Pkg\\setup.ini: no such file", kKeysStep}},
        // The profile functions would read no values from it, and the signature would be
        // appended as one-byte text.
        {"INI file in UTF-16",
         [this] {
             // FF FE followed by each byte and a zero byte is the little-endian UTF-16 form of the
             // ASCII text.
             std::string wide = "\xFF\xFE";
             for (char c : ReadFile("setup.ini"))
                 wide += std::string{c, '\0'};
             WriteFile("setup.ini", wide);
         },
         {"C:\\Pkg\\setup.ini: is not text the profile functions can read (UTF-16 or "
          "binary); save it as ANSI text",
          kKeysStep}},
    };
    for (const Case& c : cases) {
        WritePackage();
        c.spoil();
        // The state is taken before signing, so the checks show that a failed sign leaves
        // setup.ini as it was. For a missing file, ReadFile gives "".
        bool iniExists = std::filesystem::exists(Folder() / "setup.ini");
        std::string ini = ReadFile("setup.ini");
        EXPECT_FALSE(m_sign(kIni)) << c.name;
        // The list must match exactly and in order: the file's problem first, then each failed
        // step outward.
        EXPECT_EQ(m_diagnostics, c.diagnostics) << c.name;
        EXPECT_EQ(std::filesystem::exists(Folder() / "setup.ini"), iniExists) << c.name;
        EXPECT_EQ(ReadFile("setup.ini"), ini) << c.name;
        // No signature line was written by the failed sign.
        EXPECT_EQ(StoredSignature(), "") << c.name;
        m_diagnostics.clear();
        EXPECT_FALSE(m_verify(kIni)) << c.name;
    }
}

TEST_F(SigningTest, MissingSectionOrFileOrSignatureNeverVerifies) {
    EXPECT_FALSE(m_verify(kIni)); // not signed yet
    WriteFile("setup.ini", "[other]\r\nx=1\r\n");
    EXPECT_FALSE(m_verify(kIni));
    // Verification reports the missing file through the same diagnostic text as signing.
    EXPECT_FALSE(m_verify("C:\\Nowhere\\setup.ini"));
    EXPECT_TRUE(Diagnosed("C:\\Nowhere\\setup.ini: no such file"));
    EXPECT_FALSE(m_sign("C:\\Nowhere\\setup.ini"));
    // A null or empty path fails rather than naming a file.
    EXPECT_FALSE(m_verify(nullptr));
    EXPECT_FALSE(m_verify(""));
    EXPECT_FALSE(m_sign(""));
}

TEST_F(SigningTest, AFailedVerificationSaysWhy) {
    EXPECT_FALSE(m_verify(kIni));
    // An unsigned package is reported as having no signature, not as a mismatch.
    EXPECT_TRUE(Diagnosed("C:\\Pkg\\setup.ini: has no signature"));
    ASSERT_TRUE(m_sign(kIni));
    Replace("license.txt", "text", "test");
    m_diagnostics.clear();
    EXPECT_FALSE(m_verify(kIni));
    // A mismatch gives exactly one diagnostic and no step trace.
    EXPECT_EQ(m_diagnostics, std::vector<std::string>{
                                 "C:\\Pkg\\setup.ini: the signature does not match the package"});
}

TEST_F(SigningTest, AFailedSignatureWriteIsAFailedSigning) {
    // A directory with the temporary file's name blocks the rewrite, so storing the signature
    // fails.
    std::filesystem::create_directory(Folder() / "setup.ini.tmp"); // the rewrite cannot happen
    EXPECT_FALSE(m_sign(kIni));
    EXPECT_TRUE(Diagnosed(
        "WritePrivateProfileStringA(SECTION_PRODUCT, \"signature\", szSignature, pszIni)"));
}

// The digest word is the same on every computer: a registry value where a word could be looked
// for changes neither the signature nor the verification.
TEST_F(SigningTest, TheDigestWordIsTheSameOnEveryComputer) {
    ASSERT_TRUE(m_sign(kIni));
    const std::string signature = StoredSignature();
    HKEY key = nullptr;
    // This registry value is the one a digest word could be looked up from.
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\nvlsign", &key), ERROR_SUCCESS);
    // Two words, one of a different length. For each, verification still passes and signing again
    // gives the signature taken before.
    for (const char* word : {"Other1", "short"}) {
        RegSetValueExA(key, "DigestWord", 0, REG_SZ, reinterpret_cast<const BYTE*>(word),
                       static_cast<DWORD>(std::strlen(word) + 1));
        EXPECT_TRUE(m_verify(kIni)) << word;
        ASSERT_TRUE(m_sign(kIni)) << word;
        EXPECT_EQ(StoredSignature(), signature) << word;
    }
    RegCloseKey(key);
}

} // namespace
} // namespace vsp::test
