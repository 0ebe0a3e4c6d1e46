// The version-information reader.

#include "applet/common/version_info.h"

#include <cstdio>

BOOL CVersionInfo::Load(LPCSTR fileName) {
    Free();
    char program[260];
    // A null or empty name reads the version resource of the running executable itself.
    if (fileName == nullptr || *fileName == '\0') {
        if (GetModuleFileNameA(nullptr, program, sizeof(program)) == 0)
            return FALSE;
        fileName = program;
    }
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(fileName, &handle);
    // A size of 0 means the file has no version resource or cannot be read.
    if (size == 0)
        return FALSE;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(fileName, handle, size, block.data()))
        return FALSE;
    LPVOID translation = nullptr;
    UINT length = 0;
    // Only the first translation entry is used, and it must be a full four bytes.
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &translation, &length) ||
        length < sizeof(DWORD))
        return FALSE;
    const auto* words = static_cast<const WORD*>(translation);
    // The resource holds the language first and the code page second.
    m_translation = static_cast<DWORD>(words[0]) << 16 | words[1];
    // The block is kept only on success. Free has already emptied it, so a failed Load leaves
    // Query returning empty text.
    m_block = std::move(block);
    return TRUE;
}

CString CVersionInfo::Query(LPCSTR name) const {
    if (m_block.empty() || name == nullptr)
        return CString();
    char path[256];
    std::snprintf(path, sizeof(path), "\\StringFileInfo\\%08x\\%s", m_translation, name);
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(m_block.data(), path, &value, &length) || value == nullptr)
        return CString();
    return CString(static_cast<LPCSTR>(value));
}

void CVersionInfo::Free() {
    m_block.clear();
    m_translation = 0;
}
