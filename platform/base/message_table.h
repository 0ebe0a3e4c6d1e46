#pragma once
// A module's message table, the resource of type MESSAGETABLE: for one language, each message
// id with its ANSI text. A module carries its table as an exported data symbol named
// "vsp_message_table_<language>" (the language id in decimal, 1033 for US English), which the
// readers of message tables (FormatMessage with FORMAT_MESSAGE_FROM_HMODULE) find through the
// module's handle as they would find its resource. Kernel images and user-mode modules alike.

#include "platform/base/types.h"

#include <string>

struct MESSAGE_TABLE_ENTRY {
    ULONG id;
    const char* text;
};

struct MESSAGE_TABLE {
    const MESSAGE_TABLE_ENTRY* entries;
    ULONG count;
};

// Defines the module's table of a language: VSP_MESSAGE_TABLE(1033) = {entries, count};
#define VSP_MESSAGE_TABLE(language)                                                                \
    extern "C" __attribute__((visibility("default"))) const MESSAGE_TABLE                         \
        vsp_message_table_##language;                                                              \
    extern "C" __attribute__((visibility("default"))) const MESSAGE_TABLE                         \
        vsp_message_table_##language

namespace vsp {

inline std::string MessageTableSymbol(ULONG language) {
    return "vsp_message_table_" + std::to_string(language);
}

// The text of a message of the table, or null.
inline const char* FindMessageText(const MESSAGE_TABLE& table, ULONG id) {
    for (ULONG index = 0; index < table.count; ++index)
        if (table.entries[index].id == id)
            return table.entries[index].text;
    return nullptr;
}

} // namespace vsp
