/*
 * Fuzz target bodies for the files and stored state that reach the applet from outside: port
 * settings files, the connection wizard's state file, device-server configuration scripts,
 * firmware image files and the address book in the registry. Each body writes the input where the
 * loader looks, either a file in the machine's Windows folder or registry keys built from the
 * input. It then runs the same load call the applet makes and checks through Check two things: a
 * refusal gives a reason and leaves the settings untouched, and what loads saves, reloads and
 * saves again to identical bytes. Those round trips use the three paths from WriteInputFile, so
 * the second load reads the copy that the first save wrote. The firmware body works on the input
 * in memory and checks how the accepted file is padded and split instead.
 */
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_targets.h"

#include "applet/ds/ds_config.h"
#include "applet/ds/ds_list.h"
#include "applet/ds/ds_upgrade.h"
#include "applet/ports/port_config.h"
#include "applet/wizard/conwiz_config.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vsp::fuzz {
namespace {

// Every file path goes through Machine::Get(), so a machine must be running before any target here
// is called.
std::filesystem::path InWindowsFolder(const char* name) {
    return Machine::Get().WindowsFolder() / name;
}

// The file is truncated first, so a longer earlier input leaves no tail behind the current one.
void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string and is
// compared like any other text.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The input written as the file a person hands in, and beside it the paths of what is saved
// from it and saved again after loading that: fuzz<extension>, fuzz-copy<extension> and
// fuzz-again<extension>.
struct RoundTripFiles {
    std::filesystem::path file;
    std::filesystem::path copy;
    std::filesystem::path again;
};

// Builds the three paths from the extension and writes the input only to the first; for example
// ".vsp" gives fuzz.vsp, fuzz-copy.vsp and fuzz-again.vsp.
RoundTripFiles WriteInputFile(const std::string& extension, const std::uint8_t* data,
                              std::size_t size) {
    RoundTripFiles files{InWindowsFolder(("fuzz" + extension).c_str()),
                         InWindowsFolder(("fuzz-copy" + extension).c_str()),
                         InWindowsFolder(("fuzz-again" + extension).c_str())};
    WriteFile(files.file, data, size);
    // Each input starts from no saved files: the fuzzer runs an input again in one process
    // (to look for leaks), and a save into the last input's copy would keep its other keys.
    std::error_code ignored;
    std::filesystem::remove(files.copy, ignored);
    std::filesystem::remove(files.again, ignored);
    return files;
}

// The description of the newest firmware the installation knows, as a script's settings.
const std::string& ScriptDescription() {
    // Read once, on the first call, and kept for the process, so every script is loaded over the
    // same description.
    static const std::string text = ReadFile(VSP_FUZZ_SCRIPT_DESCRIPTION);
    return text;
}

} // namespace

// A refused file must give a reason and leave the defaults as they were; an accepted file must
// save, load and save again to the same bytes.
int FuzzPortSettingsFile(const std::uint8_t* data, std::size_t size) {
    const char* kTarget = "port settings file";
    const auto [file, copy, again] = WriteInputFile(".vsp", data, size);

    // A port of a name the tools give, so that the defaults are settings a file can hold.
    CPortConfig config;
    config.PortName = "COM5";
    CString why;
    Check(SavePortConfigFile(config, copy.string().c_str(), &why) == TRUE, kTarget,
          "the defaults do not save");
    // The saved text of the defaults is the baseline that a refused load is compared against.
    const std::string defaults = ReadFile(copy);
    // After a refusal the config is saved over the copy again; if the loader wrote any field
    // before refusing, the saved text differs from the defaults.
    if (!LoadPortConfigFile(&config, file.string().c_str(), &why)) {
        Check(!why.IsEmpty(), kTarget, "a refused file gave no reason");
        Check(SavePortConfigFile(config, copy.string().c_str(), &why) == TRUE, kTarget,
              "the defaults do not save");
        Check(ReadFile(copy) == defaults, kTarget, "a refused file changed the settings");
        return 0;
    }
    // The first save normalises whatever the input held, so comparing it with a save of a fresh
    // reload checks that load and save are inverse for every value the format keeps.
    Check(SavePortConfigFile(config, copy.string().c_str(), &why) == TRUE, kTarget,
          "loaded settings do not save");
    CPortConfig reloaded;
    Check(LoadPortConfigFile(&reloaded, copy.string().c_str(), &why) == TRUE, kTarget,
          "a saved file does not load");
    Check(SavePortConfigFile(reloaded, again.string().c_str(), &why) == TRUE, kTarget,
          "reloaded settings do not save");
    Check(ReadFile(again) == ReadFile(copy), kTarget,
          "settings changed on their way through a file");
    return 0;
}

int FuzzWizardState(const std::uint8_t* data, std::size_t size) {
    const char* kTarget = "wizard state";
    // The wizard reads and writes one fixed file name, so the input goes there and each save
    // overwrites it.
    const std::filesystem::path file = InWindowsFolder(kWizardStateFile);
    WriteFile(file, data, size);
    std::string saved;
    {
        CConWizConfig wizard;
        // The first load's result is not checked: whatever it leaves, refused or not, must still
        // save.
        wizard.LoadState();
        Check(wizard.SaveState() == TRUE, kTarget, "the state does not save");
        // The block destroys this wizard before the second one is built, so the second one reads
        // only the saved file.
        saved = ReadFile(file);
    }
    CConWizConfig wizard;
    Check(wizard.LoadState() == TRUE, kTarget, "a saved state does not load");
    Check(wizard.SaveState() == TRUE, kTarget, "the state does not save");
    // The second save goes to the same path, so matching the first save's text shows that loading
    // and saving again is stable.
    Check(ReadFile(file) == saved, kTarget, "the state changed on its way through its file");
    return 0;
}

int FuzzDsScript(const std::uint8_t* data, std::size_t size) {
    const char* kTarget = "configuration script";
    const auto [file, copy, again] = WriteInputFile(".ds", data, size);

    // The settings come from the description first; ExchangeIni then writes them (TRUE) or reads
    // them (FALSE) under the section "main".
    CDSConfig settings;
    Check(settings.LoadText(ScriptDescription(), nullptr) == TRUE, kTarget,
          "the description does not load");
    // Reading the input is not checked: whatever it leaves in the settings must still save and
    // survive the round trip.
    settings.ExchangeIni(FALSE, file.string().c_str(), "main", TRUE);
    Check(settings.ExchangeIni(TRUE, copy.string().c_str(), "main", TRUE) == TRUE, kTarget,
          "a script does not save");
    CDSConfig reloaded;
    // Starting the reload from the same description means any difference after reading the copy
    // comes from the script alone.
    reloaded.LoadText(ScriptDescription(), nullptr);
    Check(reloaded.ExchangeIni(FALSE, copy.string().c_str(), "main", TRUE) == TRUE, kTarget,
          "a saved script does not load");
    Check(reloaded.ExchangeIni(TRUE, again.string().c_str(), "main", TRUE) == TRUE, kTarget,
          "a script does not save");
    Check(ReadFile(again) == ReadFile(copy), kTarget,
          "settings changed on their way through a script");
    return 0;
}

int FuzzFirmwareFile(const std::uint8_t* data, std::size_t size) {
    const char* kTarget = "firmware file";
    // The checker takes a byte vector, so the input is copied into one.
    std::vector<BYTE> bytes(data, data + size);
    FirmwareImages images;
    CString reason;
    if (!CheckFirmwareFile(bytes, &images, &reason)) {
        Check(!reason.IsEmpty(), kTarget, "a refused file gave no reason");
        return 0;
    }
    // The file's bytes, then zeros to the end of its last block.
    Check(images.file.size() % kFirmwareBlockSize == 0 &&
              images.file.size() - bytes.size() < kFirmwareBlockSize &&
              std::equal(bytes.begin(), bytes.end(), images.file.begin()) &&
              std::all_of(images.file.begin() + static_cast<long>(bytes.size()), images.file.end(),
                          [](BYTE byte) { return byte == 0; }),
          kTarget, "the file's bytes changed");
    // Only a file of at least one byte and at most kMaxFirmwareSize bytes may be accepted.
    Check(!bytes.empty() && bytes.size() <= kMaxFirmwareSize, kTarget, "a file of no fitting size");
    // For example, with a block size of 128 a 300-byte file pads to 384 bytes, which must split
    // into whole-block images such as 128 and 256.
    Check(images.loaderLength + images.firmwareLength == images.file.size(), kTarget,
          "the images do not make up the padded file");
    Check(images.loaderLength % kFirmwareBlockSize == 0 &&
              images.firmwareLength % kFirmwareBlockSize == 0,
          kTarget, "an image of a part block");
    return 0;
}

// Rebuilds the address book's key from nothing, fills it from the input, then checks that the list
// loaded from it dumps the same after a save and a reload.
int FuzzAddressBook(const std::uint8_t* data, std::size_t size) {
    const char* kTarget = "address book";
    Registry& registry = Machine::Get().GetRegistry();
    Registry::KeyPtr book;
    // Deleting the whole tree drops the entries a previous input left, since the fuzzer runs many
    // inputs in one process.
    if (registry.OpenPath(u"HKEY_LOCAL_MACHINE\\Software\\OMBREL\\Scoutel", book) ==
        RegistryStatus::Success)
        registry.DeleteTree(book);
    Check(registry.CreatePath(u"HKEY_LOCAL_MACHINE\\Software\\OMBREL\\Scoutel", book) ==
              RegistryStatus::Success,
          kTarget, "the book's key cannot be made");

    // Entries whose values have any type and any bytes, as a hand-edited registry holds them.
    static const char16_t* const kValues[] = {u"DestinationIp", u"Access", u"Port", u"Comment"};
    static const ULONG kTypes[] = {REG_DWORD,     REG_SZ,       REG_BINARY,
                                   REG_EXPAND_SZ, REG_MULTI_SZ, REG_NONE};
    FuzzInput input(data, size);
    // Zero to three entries, named DS0 to DS2, so an empty book is tried too.
    std::size_t entries = input.Choice(4);
    for (std::size_t index = 0; index < entries; ++index) {
        Registry::KeyPtr entry;
        std::u16string name = u"DS" + std::u16string(1, static_cast<char16_t>(u'0' + index));
        Check(registry.CreateKey(book, name, entry) == RegistryStatus::Success, kTarget,
              "an entry's key cannot be made");
        // Each of the four values is present only when the next input bit is set, with a type from
        // kTypes and 0 to 23 bytes of any content, whether or not they fit the type.
        for (const char16_t* value : kValues) {
            if (!input.Flag())
                continue;
            RegistryValue stored;
            stored.type = kTypes[input.Choice(std::size(kTypes))];
            std::size_t length = input.Choice(24);
            for (std::size_t i = 0; i < length; ++i)
                stored.data.push_back(input.Byte());
            registry.SetValue(entry, value, stored);
        }
    }

    // The entries are compared through their dumps, each numbered by its place in the book.
    auto dump = [](const CDSList& list) {
        std::string text;
        int index = 0;
        for (const DSListEntry& entry : list.AddressBook())
            text += std::string(entry.Dump(index++));
        return text;
    };
    std::string first;
    {
        // The constructor loads what the registry holds; with save-on-destruction set, leaving the
        // block writes it back, so the second list reads what the first one saved.
        CDSList list;
        first = dump(list);
        list.SetSaveOnDestruction(TRUE);
    }
    CDSList reloaded;
    Check(dump(reloaded) == first, kTarget, "entries changed on their way through the registry");
    return 0;
}

} // namespace vsp::fuzz
