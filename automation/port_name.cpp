#include "automation/port_name.h"

#include "platform/base/text.h"
#include "platform/com/variant.h"

namespace portman {

namespace {

// The same reading as the index of Item and Remove, whose first try is a number.
bool ReadsAsPosition(std::u16string_view name) {
    vsp::com::Variant text(name);
    vsp::com::Variant number;
    return SUCCEEDED(VariantChangeType(number.Receive(), text.Get(), 0, VT_I4));
}

} // namespace

bool IsValidPortName(std::u16string_view name) {
    for (char16_t c : name) {
        if (c <= u' ' || c == 0x7F)
            return false;
        switch (c) {
        case u'\\':
        case u'/':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
            return false;
        default:
            break;
        }
    }
    return name.empty() || !ReadsAsPosition(name);
}

bool IsValidPortName(std::string_view ansiName) {
    return IsValidPortName(vsp::FromAnsi(ansiName));
}

} // namespace portman
