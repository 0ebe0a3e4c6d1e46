#include "applet/common/sdf_line.h"

#include "platform/win32/crt32.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool IsBlank(char character) {
    return character == ' ' || character == '\t';
}

std::string_view SkipBlanks(std::string_view text) {
    // Only leading spaces and tabs are skipped, so trailing blanks stay part of a value.
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

LONG ToNumber(const std::string& text) {
    return crt32::atol(text.c_str());
}

// Text split at every "/".
std::vector<std::string> SplitAtSlashes(std::string_view text) {
    // There is always at least one part: "a//b" gives "a", "", "b", and "" gives a single empty
    // part.
    std::vector<std::string> parts;
    for (;;) {
        size_t slash = text.find('/');
        parts.emplace_back(text.substr(0, slash));
        if (slash == std::string_view::npos)
            return parts;
        text.remove_prefix(slash + 1);
    }
}

bool ReadEditor(CConfigItem& item, const std::map<std::string, std::string>& pairs,
                const std::string& editorText) {
    static const struct {
        const char* name;
        CfgEditor editor;
    } kEditors[] = {
        {"NULL", CfgEditor::None},
        {"STATIC", CfgEditor::Static},
        {"EDIT", CfgEditor::Edit},
        {"IPCTRL", CfgEditor::IpAddress},
        {"ETHERNETCTRL", CfgEditor::Ethernet},
    };
    std::string_view text(editorText);
    size_t slash = text.find('/');
    // The editor name is everything before the first "/", compared exactly and with case.
    std::string_view name = text.substr(0, slash);
    const auto* found = std::find_if(std::begin(kEditors), std::end(kEditors),
                                     [&](const auto& entry) { return name == entry.name; });
    if (found == std::end(kEditors))
        return false;
    item.SetEditor(found->editor);
    // MAXLEN is read only here, so without a C key it is ignored.
    if (auto maxLength = pairs.find("MAXLEN"); maxLength != pairs.end())
        item.SetMaxLength(ToNumber(maxLength->second));

    if (slash == std::string_view::npos)
        return true;
    // The rest keeps its leading "/" so it can be matched against "/SPIN".
    std::string_view rest = text.substr(slash);
    constexpr std::string_view kSpin = "/SPIN";
    // Only the first five characters are compared, ignoring case. "/SPINX" passes; its leftover
    // "X" does not start with "/", so it gets the default step.
    if (rest.size() < kSpin.size() ||
        CompareAnsiNoCase(std::string(rest.substr(0, kSpin.size())).c_str(), kSpin.data()) != 0)
        return true; // any other text after the editor name is ignored
    rest.remove_prefix(kSpin.size());
    std::vector<UDACCEL> steps;
    if (rest.empty() || rest.front() != '/') {
        // Step {0, 1}: from 0 seconds on, an increment of 1.
        steps.push_back({0, 1});
    } else {
        std::vector<std::string> numbers = SplitAtSlashes(rest.substr(1));
        // Numbers are taken in pairs, and an odd last number is dropped: "/SPIN/0/1/2/5" gives
        // {0,1} and {2,5}. "/SPIN/" yields one empty part and no pairs, so an empty step list is
        // set.
        for (size_t index = 0; index + 1 < numbers.size(); index += 2) {
            UDACCEL step{static_cast<UINT>(ToNumber(numbers[index])),
                         static_cast<UINT>(ToNumber(numbers[index + 1]))};
            // Only a zero increment rejects the line; a zero seconds value is accepted, and
            // negative numbers are cast to UINT.
            if (step.nInc == 0)
                return false;
            steps.push_back(step);
        }
    }
    item.SetSpin(std::move(steps));
    return true;
}

bool ReadChoices(CConfigItem& item, std::string_view text) {
    // Choices are enabled before parsing, so an empty O value still enables choices, with none in
    // the list.
    item.EnableChoices();
    while (!text.empty()) {
        size_t nameEnd = text.find('/');
        if (nameEnd == std::string_view::npos)
            break; // a trailing name without its value
        std::string name(text.substr(0, nameEnd));
        // Blanks are skipped before a value, not before a name.
        std::string_view rest = SkipBlanks(text.substr(nameEnd + 1));
        size_t valueEnd = rest.find('/');
        std::string valueText(rest.substr(0, valueEnd));
        // Each value comes from the item's own CreateValue, so it parses by the item's type; one
        // bad value rejects the whole line.
        std::unique_ptr<CConfigValue> value = item.CreateValue();
        if (!value || !value->FromString(valueText.c_str()))
            return false;
        item.AddChoice(name.c_str(), std::move(value));
        if (valueEnd == std::string_view::npos)
            break;
        text = rest.substr(valueEnd + 1);
    }
    return true;
}

bool ReadMethod(CConfigItem& item, const std::string& name) {
    static const struct {
        const char* name;
        CfgMethod method;
    } kMethods[] = {
        {"CHARDLG", CfgMethod::CharDialog},
        {"NBITMASK", CfgMethod::NotifyBitmask},
        {"HEXDLG", CfgMethod::HexDialog},
    };
    for (const auto& entry : kMethods) {
        // Exact, case-sensitive match against the three method names.
        if (name == entry.name) {
            item.SetMethod(entry.method);
            return true;
        }
    }
    return false;
}

} // namespace

// The key is taken verbatim. "T=LONG; I=Speed" gives the keys "T" and " I", so the second pair is
// not found as "I".
std::map<std::string, std::string> SplitDescriptionLine(std::string_view line) {
    std::map<std::string, std::string> pairs;
    while (!line.empty()) {
        size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            break;
        std::string key(line.substr(0, equals));
        std::string_view rest = SkipBlanks(line.substr(equals + 1));
        size_t end = rest.find(';');
        // A later pair with the same key overwrites the earlier one.
        pairs[key] = std::string(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        line = rest.substr(end + 1);
    }
    return pairs;
}

std::unique_ptr<CConfigItem> ParseDescriptionLine(std::string_view line) {
    std::map<std::string, std::string> pairs = SplitDescriptionLine(line);
    auto text = [&](const char* key) -> const std::string* {
        auto found = pairs.find(key);
        return found == pairs.end() ? nullptr : &found->second;
    };

    const std::string* typeName = text("T");
    // A missing T, or a name that CfgTypeFromName maps to 0, rejects the line.
    CfgType type = typeName != nullptr ? CfgTypeFromName(typeName->c_str()) : 0;
    if (type == 0)
        return nullptr;
    const std::string* name = text("I");
    if (name == nullptr && type != CFG_GROUP)
        return nullptr;
    std::unique_ptr<CConfigItem> item =
        CConfigItem::Create(name != nullptr ? name->c_str() : "", type);
    if (!item)
        return nullptr;
    if (const std::string* description = text("D"))
        item->SetDescription(description->c_str());
    if (const std::string* status = text("S"))
        item->SetStatusExpression(status->c_str());
    if (const std::string* validator = text("V"))
        item->SetValidatorExpression(validator->c_str());
    if (const std::string* markers = text("F"))
        item->SetMarkers(markers->c_str());
    // Groups return before E, X, C, O and M are read.
    if (type == CFG_GROUP)
        return item;

    if (const std::string* indent = text("E"))
        item->SetIndent(ToNumber(*indent));
    // FromString's result is ignored, so an initial text that does not parse leaves the value as
    // created.
    if (const std::string* initial = text("X"))
        item->GetValue()->FromString(initial->c_str());
    // C is applied before O and M; any one of them failing drops the item already built.
    if (const std::string* editor = text("C");
        editor != nullptr && !ReadEditor(*item, pairs, *editor))
        return nullptr;
    if (const std::string* choices = text("O"); choices != nullptr && !ReadChoices(*item, *choices))
        return nullptr;
    if (const std::string* method = text("M"); method != nullptr && !ReadMethod(*item, *method))
        return nullptr;
    return item;
}
