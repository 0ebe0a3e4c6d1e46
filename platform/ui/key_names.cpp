// Key names of scripts.

#include "platform/ui/key_names.h"

#include "platform/ui/messages.h"
#include "platform/ui/user_session.h"

#include <cctype>
#include <string>

namespace vsp::ui {

namespace {

// Lowers byte by byte through the C locale's tolower, casting to unsigned char first so bytes
// above 0x7F do not pass a negative value.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Looks up the table first, then a single letter or digit, then "f" with one or two digits.
std::optional<UINT> KeyOfName(const std::string& name) {
    struct Named {
        const char* name;
        UINT key;
    };
    static constexpr Named kNamed[] = {
        {"enter", VK_RETURN},  {"return", VK_RETURN}, {"escape", VK_ESCAPE},  {"esc", VK_ESCAPE},
        {"tab", VK_TAB},       {"space", VK_SPACE},   {"backspace", VK_BACK}, {"insert", VK_INSERT},
        {"delete", VK_DELETE}, {"home", VK_HOME},     {"end", VK_END},        {"pageup", VK_PRIOR},
        {"pagedown", VK_NEXT}, {"up", VK_UP},         {"down", VK_DOWN},      {"left", VK_LEFT},
        {"right", VK_RIGHT},
    };
    for (const Named& named : kNamed)
        if (name == named.name)
            return named.key;
    // A lone letter or digit is its own upper-case code: "s" gives 'S' (0x53), "0" gives '0'; a
    // lone "f" lands here too and gives 'F'.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])) != 0)
        return static_cast<UINT>(std::toupper(static_cast<unsigned char>(name[0])));
    // The digit checks keep stoi from throwing; "f10" gives VK_F1 + 9, while "f0" and "f13" fall
    // through to nullopt.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        std::isdigit(static_cast<unsigned char>(name[1])) != 0 &&
        (name.size() == 2 || std::isdigit(static_cast<unsigned char>(name[2])) != 0)) {
        int number = std::stoi(name.substr(1));
        if (number >= 1 && number <= 12)
            return VK_F1 + static_cast<UINT>(number - 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<KeyChord> ParseKeyName(std::string_view name) {
    std::string rest = Lower(name);
    KeyChord chord;
    // "ctrl++" is no key here: a plus is typed with `type`.
    for (int held = 0; held < 2; ++held) {
        // Each modifier is stripped at most once, in either order; in "ctrl+ctrl+s" the second
        // "ctrl+" stays, so KeyOfName sees "ctrl+s" and fails.
        if (rest.rfind("ctrl+", 0) == 0 && (chord.modifiers & kControl) == 0) {
            chord.modifiers |= kControl;
            rest.erase(0, 5);
        } else if (rest.rfind("shift+", 0) == 0 && (chord.modifiers & kShift) == 0) {
            chord.modifiers |= kShift;
            rest.erase(0, 6);
        }
    }
    std::optional<UINT> key = KeyOfName(rest);
    if (!key)
        return std::nullopt;
    chord.key = *key;
    return chord;
}

} // namespace vsp::ui
