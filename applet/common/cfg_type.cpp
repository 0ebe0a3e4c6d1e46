/*
 * Classifies settings type words by their 16-bit code alone, ignoring the storage form and text
 * flags, and maps description-file names to codes. For example, CFG_HEX | CFG_WORD counts as an
 * integer of size 2.
 */
#include "applet/common/cfg_type.h"

#include <cstring>

bool CfgIsIntegerCode(CfgType type) {
    switch (CfgTypeCode(type)) {
    case CFG_BYTE:
    case CFG_CHAR:
    case CFG_WORD:
    case CFG_SHORT:
    case CFG_DWORD:
    case CFG_LONG:
    case CFG_INT:
    case CFG_UINT:
        return true;
    default:
        return false;
    }
}

bool CfgIsFloatingCode(CfgType type) {
    CfgType code = CfgTypeCode(type);
    return code == CFG_FLOAT || code == CFG_DOUBLE;
}

int CfgNumberSize(CfgType type) {
    switch (CfgTypeCode(type)) {
    case CFG_BYTE:
    case CFG_CHAR:
        return 1;
    case CFG_WORD:
    case CFG_SHORT:
        return 2;
    case CFG_DWORD:
    case CFG_LONG:
    case CFG_INT:
    case CFG_UINT:
    // CFG_FLOAT is counted as 4 bytes, although its width byte says 6.
    case CFG_FLOAT:
        return 4;
    case CFG_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

CfgType CfgTypeFromName(LPCSTR name) {
    static const struct {
        const char* name;
        CfgType code;
    } kNames[] = {
        {"CHAR", CFG_CHAR},     {"BYTE", CFG_BYTE},   {"SHORT", CFG_SHORT}, {"WORD", CFG_WORD},
        {"LONG", CFG_LONG},     {"INT", CFG_INT},     {"DWORD", CFG_DWORD}, {"STRING", CFG_STRING},
        {"BINARY", CFG_BINARY}, {"GROUP", CFG_GROUP},
    };
    // A null or unknown name gives 0, which matches no code. FLOAT, DOUBLE and UINT are not in the
    // table, so they also give 0.
    if (name == nullptr)
        return 0;
    for (const auto& entry : kNames) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.code;
    }
    return 0;
}
