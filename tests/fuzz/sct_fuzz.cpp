/*
 * Fuzz target for the configurator settings table. The first input byte picks a setting and the
 * remaining bytes become its text value, which is stored into a fresh TConfigOmbrel record. If the
 * value is refused, the record must still equal a default one. If it is accepted, the setting must
 * print back, store again into an equal record, and print the same text a second time.
 */
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

#include "configurator/sct/config_ombrel.h"
#include "configurator/sct/sct_protocol.h"

#include <string>

namespace vsp::fuzz {
namespace {

// Puts every failure under the "configurator settings" subject for fuzz::Check.
void Check(bool condition, const char* what) {
    fuzz::Check(condition, "configurator settings", what);
}

} // namespace

int FuzzSctSettings(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::vector<sct::FieldSetting>& settings = sct::FieldSettings();
    // The first byte taken modulo the table size picks the entry. For example, with 10 settings
    // the byte 23 selects entry 3.
    const std::string name = settings[data[0] % settings.size()].setting;
    // The value is the remaining size - 1 bytes, so a one-byte input stores an empty value.
    const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);

    TConfigOmbrel record;
    if (!sct::StoreSetting(record, name, value)) {
        Check(record == TConfigOmbrel{}, "a refused value changed the record");
        return 0;
    }
    // What was read is written back as the converter takes it, and reads back the same.
    std::optional<std::string> printed = sct::SettingValue(record, name);
    Check(printed.has_value(), "a value read from a converter cannot be written back");
    TConfigOmbrel again;
    Check(sct::StoreSetting(again, name, *printed), "a written value does not read back");
    Check(again == record, "a value changed on its way to the converter and back");
    Check(sct::SettingValue(again, name) == printed, "a value prints two ways");
    return 0;
}

} // namespace vsp::fuzz
