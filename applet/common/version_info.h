#pragma once
// CVersionInfo: a copy of a file's version resource and its first translation, for reading
// its strings (ProductVersion and the like). Empty when loading failed; never throws.

#include "platform/ui/afxwin.h"

#include <vector>

class CVersionInfo {
public:
    // Loads the version resource of a file; an empty name means the program's own file.
    BOOL Load(LPCSTR fileName);
    // The string "\StringFileInfo\<translation>\<name>", empty when absent or not loaded.
    CString Query(LPCSTR name) const;
    void Free();
    BOOL IsLoaded() const { return !m_block.empty(); }
    // Language in the high word, code page in the low word.
    DWORD GetTranslation() const { return m_translation; }

private:
    std::vector<BYTE> m_block;
    DWORD m_translation = 0;
};
