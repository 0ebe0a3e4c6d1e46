// One value of the package's INI file into the digest.

#include "platform/win32/profile.h"
#include "signing/signature.h"

#include <string>
#include <vector>

namespace nvlsign {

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
    std::string message = std::string("the value of ") + pszKey + " is too long";
    Diagnostic(message.c_str());
    return false;
}

bool HashPrivateProfileKey(HCRYPTHASH hHash, LPCSTR pszIni, LPCSTR pszSection, LPCSTR pszKey) {
    char szValue[kPathSize];
    DWORD length = 0;
    if (!ReadWholeValue(pszIni, pszSection, pszKey, szValue, kPathSize, length))
        return false;
    if (length == 0)
        return true;
    return CryptHashData(hHash, reinterpret_cast<const BYTE*>(szValue), length, 0) != FALSE;
}

} // namespace nvlsign
