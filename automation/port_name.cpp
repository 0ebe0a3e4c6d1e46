#include "automation/port_name.h"

#include "platform/base/text.h"

namespace portman {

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
    return true;
}

bool IsValidPortName(std::string_view ansiName) {
    return IsValidPortName(vsp::FromAnsi(ansiName));
}

} // namespace portman
