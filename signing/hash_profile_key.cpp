// One value of the package's INI file into the digest.

#include "platform/win32/format_message.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"
#include "signing/signature.h"

#include <string>
#include <vector>

namespace nvlsign {

bool CheckIniFile(LPCSTR pszIni) {
    if (!CheckPackageFile(pszIni))
        return false;
    // Reading the section names reads the whole file; the profile functions leave a reason as
    // the last error when they cannot read it.
    char names[2];
    GetPrivateProfileSectionNamesA(names, sizeof names, pszIni);
    switch (DWORD error = GetLastError()) {
    case ERROR_SUCCESS:
        return true;
    case ERROR_INVALID_DATA:
        Explain(pszIni, "is not text the profile functions can read (UTF-16 or binary); "
                        "save it as ANSI text");
        return false;
    case ERROR_FILE_TOO_LARGE:
        Explain(pszIni, "is too large for an INI file");
        return false;
    default:
        Explain(pszIni, "cannot be read: " + vsp::SystemErrorText(error));
        return false;
    }
}

bool ReadWholeValue(LPCSTR pszIni, LPCSTR pszSection, LPCSTR pszKey, LPSTR buffer, DWORD size,
                    DWORD& length) {
    length = GetPrivateProfileStringA(pszSection, pszKey, "", buffer, size, pszIni);
    if (size == 0 || length + 1 < size)
        return true;
    // The value filled the buffer: read it again with room to spare to see whether it was cut.
    std::vector<char> whole(size + 2);
    DWORD wholeLength = GetPrivateProfileStringA(pszSection, pszKey, "", whole.data(),
                                                 static_cast<DWORD>(whole.size()), pszIni);
    if (wholeLength == length)
        return true;
    Explain(pszIni, std::string("the value of ") + pszKey + " is longer than " +
                        std::to_string(size - 1) + " characters");
    return false;
}

bool HashPrivateProfileKey(HCRYPTHASH hHash, LPCSTR pszIni, LPCSTR pszSection, LPCSTR pszKey) {
    char szValue[kPathSize];
    DWORD length = 0;
    if (!ReadWholeValue(pszIni, pszSection, pszKey, szValue, kPathSize, length))
        return false;
    if (length == 0)
        return true;
    if (!CryptHashData(hHash, reinterpret_cast<const BYTE*>(szValue), length, 0)) {
        Explain(pszIni, std::string("the value of ") + pszKey + " could not be hashed");
        return false;
    }
    return true;
}

} // namespace nvlsign
