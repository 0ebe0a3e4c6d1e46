#pragma once
// The INI exchange: settings as keys of one section of an INI file (the base section), groups
// as the sections "<base>.<group>". Every value is text, whatever its storage form: numbers by
// the settings text rules, strings unchanged, binary values as hexadecimal text.
//
// A missing key leaves its value unchanged and is no failure; a text that does not parse fails
// the value. Texts are read whole, however long. A string that the profile reader would change
// (blanks at an end, or enclosed in quotes) is written inside quotes, so it loads back as it
// was. A section without keys counts as absent. The file is opened and closed by each profile
// call; a name without a folder is in the machine's Windows folder.

#include "applet/common/config_object.h"

class CIniExchange : public CConfigExchange {
    DECLARE_DYNAMIC(CIniExchange)
public:
    CIniExchange(BOOL store, LPCSTR file, LPCSTR section, BOOL fail);

    const CString& GetFileName() const { return m_file; }
    const CString& GetCurrentSection() const { return m_currentSection; }

    // TRUE for a null or empty name (the base section); otherwise the group's section holds at
    // least one key.
    BOOL GroupExists(LPCSTR name) override;
    // Makes the group's section current; FALSE when create is FALSE and it does not exist.
    // Nothing is written by opening.
    BOOL OpenGroup(LPCSTR name, BOOL create) override;
    // Removes the keys of an existing group's section (its header stays).
    BOOL DeleteGroup(LPCSTR name) override;
    BOOL ExchangeValue(LPCSTR name, void* data, CfgType type, CConfigValue* value) override;

private:
    CString SectionOf(LPCSTR group) const;

    CString m_file;
    CString m_baseSection;
    CString m_currentSection;
};
