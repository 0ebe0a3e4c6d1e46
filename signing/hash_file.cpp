// One file's whole content into the digest, read through a file mapping.

#include "platform/win32/file_api.h"
#include "platform/win32/format_message.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mapping.h"
#include "signing/signature.h"

namespace nvlsign {

bool HashFile(HCRYPTHASH hHash, LPCSTR pszPath) {
    if (!CheckPackageFile(pszPath)) {
        Diagnostic("hFile != INVALID_HANDLE_VALUE");
        return false;
    }
    HANDLE hFile =
        CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        Explain(pszPath, "cannot be opened: " + vsp::SystemErrorText(GetLastError()));
        Diagnostic("hFile != INVALID_HANDLE_VALUE");
        return false;
    }
    // The digest takes the file's size as one 32-bit count: a file of 4 GB or more would be
    // hashed only in part, so it is refused.
    DWORD dwFileSizeHigh = 0;
    DWORD dwFileSize = GetFileSize(hFile, &dwFileSizeHigh);
    if (dwFileSizeHigh != 0) {
        Explain(pszPath, "is 4 GB or larger, more than the digest can cover");
        Diagnostic("dwFileSizeHigh == 0");
        CloseHandle(hFile);
        return false;
    }
    HANDLE hMapping = CreateFileMappingA(hFile, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (hMapping == nullptr) {
        Explain(pszPath, dwFileSize == 0
                             ? std::string("is empty")
                             : "cannot be mapped: " + vsp::SystemErrorText(GetLastError()));
        Diagnostic("hMapping");
        CloseHandle(hFile);
        return false;
    }
    bool result = false;
    const void* pView = MapViewOfFile(hMapping, FILE_MAP_READ, 0, 0, 0);
    if (pView == nullptr) {
        Explain(pszPath, "cannot be mapped: " + vsp::SystemErrorText(GetLastError()));
        Diagnostic("pView");
    } else {
        result = CryptHashData(hHash, static_cast<const BYTE*>(pView), dwFileSize, 0) != FALSE;
        if (!result)
            Explain(pszPath, "cannot be hashed");
        UnmapViewOfFile(pView);
    }
    CloseHandle(hMapping);
    CloseHandle(hFile);
    return result;
}

} // namespace nvlsign
