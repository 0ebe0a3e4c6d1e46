/*
 * Scans each UTF-16 unit once and refuses the name at the first separator, control or blank unit;
 * an empty name is refused before the scan.
 */
#include "driver/mirel/port_name.h"

bool IsAcceptablePortName(std::u16string_view name) {
    if (name.empty())
        return false;
    for (char16_t character : name) {
        bool separator = character == u'\\' || character == u'/';
        bool control = character < 0x20 || character == 0x7F;
        bool blank = character == u' ' || character == 0xA0;
        if (separator || control || blank)
            return false;
    }
    return true;
}
