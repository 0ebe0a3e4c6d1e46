/*
 * Sends each failure report to the debugger output. Diagnostic passes on the failed step's text,
 * and Explain puts the file's path and a colon before a cause. The checks for a named INI file and
 * for a regular package file report through both.
 */
#include "platform/win32/debug_output.h"
#include "signing/signature.h"

#include <string>

namespace nvlsign {

void Diagnostic(const char* text) {
    OutputDebugStringA(text);
}

void Explain(LPCSTR pszPath, const std::string& cause) {
    OutputDebugStringA((std::string(pszPath != nullptr ? pszPath : "") + ": " + cause).c_str());
}

bool IsNamed(LPCSTR pszIni) {
    if (pszIni != nullptr && *pszIni != '\0')
        return true;
    Diagnostic("no INI file named");
    Diagnostic("pszIni");
    return false;
}

bool CheckPackageFile(LPCSTR pszPath) {
    DWORD attributes = GetFileAttributesA(pszPath);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        Explain(pszPath, "no such file");
        return false;
    }
    if (attributes == FILE_ATTRIBUTE_DIRECTORY) {
        Explain(pszPath, "is a directory");
        return false;
    }
    if (attributes != FILE_ATTRIBUTE_NORMAL) {
        Explain(pszPath, "is not a regular file");
        return false;
    }
    return true;
}

} // namespace nvlsign
