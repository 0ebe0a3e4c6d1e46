// One file's whole content into the digest, read through a file mapping.

#include "platform/win32/file_api.h"
#include "platform/win32/mapping.h"
#include "signing/signature.h"

namespace nvlsign {

bool HashFile(HCRYPTHASH hHash, LPCSTR pszPath) {
    HANDLE hFile =
        CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        Diagnostic("hFile != INVALID_HANDLE_VALUE");
        return false;
    }
    HANDLE hMapping = CreateFileMappingA(hFile, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (hMapping == nullptr) {
        Diagnostic("hMapping");
        CloseHandle(hFile);
        return false;
    }
    bool result = false;
    const void* pView = MapViewOfFile(hMapping, FILE_MAP_READ, 0, 0, 0);
    if (pView == nullptr) {
        Diagnostic("pView");
    } else {
        DWORD dwFileSize = GetFileSize(hFile, nullptr);
        result = CryptHashData(hHash, static_cast<const BYTE*>(pView), dwFileSize, 0) != FALSE;
        UnmapViewOfFile(pView);
    }
    CloseHandle(hMapping);
    CloseHandle(hFile);
    return result;
}

} // namespace nvlsign
