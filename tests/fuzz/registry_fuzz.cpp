#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

#include "platform/registry/registry.h"

#include <string>
#include <string_view>

namespace vsp::fuzz {
namespace {

void Check(bool condition, const char* what) {
    fuzz::Check(condition, "registry text", what);
}

} // namespace

int FuzzRegistryText(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Registry registry;
    const std::string before = registry.Export();
    try {
        registry.Import(text, "fuzz.reg");
    } catch (const RegistryFileError& error) {
        Check(std::string_view(error.what()).find("fuzz.reg") != std::string_view::npos,
              "a refusal does not name the file");
        Check(registry.Export() == before, "a refused text changed the tree");
        return 0;
    }

    // What was imported goes out and comes back as it was, as at every shutdown and boot:
    // its text imports into a fresh registry, and importing it over itself changes nothing.
    const std::string exported = registry.Export();
    Registry fresh;
    try {
        fresh.Import(exported, "exported.reg");
        registry.Import(exported, "exported.reg");
    } catch (const RegistryFileError&) {
        Check(false, "an exported tree does not import");
    }
    Check(registry.Export() == exported, "a tree changed on its way through its text");
    return 0;
}

} // namespace vsp::fuzz
