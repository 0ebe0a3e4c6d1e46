#pragma once
// The setup-package digest: MD5 over a digest word, the five product values of the package's
// INI file, its licence text and the two images it names. Every failure is reported once
// through OutputDebugStringA with the text of the failed step.

#include "platform/win32/crypt.h"
#include "platform/win32/file_api.h"
#include "platform/win32/types.h"

#include <string>

namespace nvlsign {

inline constexpr const char* SECTION_PRODUCT = "product";
inline constexpr const char* kSignatureKey = "signature";
inline constexpr const char* kLicenceFileName = "license.txt";
// The product values hashed as text, in this order.
inline constexpr const char* apszKeysToHash[] = {"companyname", "companyshortname", "companysite",
                                                 "productname", "setupimageparams"};
// The images hashed by content, in this order; empty or "none" names no image.
inline constexpr const char* kImageKeys[] = {"setupimage", "wizardimage"};
// Buffers of file names and values, as the platform's MAX_PATH.
constexpr DWORD kPathSize = 260;
// Characters of the digest word.
constexpr DWORD kDigestWordLength = 6;

// Runs the whole digest; writes 2 lower-case hexadecimal digits per byte and a NUL.
BOOL ComputeSignature(LPCSTR pszIni, LPSTR pszSignature, DWORD dwBufferSize);
// Hashes one value of the INI file; an absent or empty value adds nothing.
bool HashPrivateProfileKey(HCRYPTHASH hHash, LPCSTR pszIni, LPCSTR pszSection, LPCSTR pszKey);
// Hashes the whole content of a file; an empty file cannot be mapped and fails.
bool HashFile(HCRYPTHASH hHash, LPCSTR pszPath);
// The digest word: the maker's word that ties a digest to this system's packages. It is the
// same on every computer, so that a package signed on one verifies on every other.
inline constexpr char kDigestWord[kDigestWordLength + 1] = "OMBREL";

// The value of a key as read into `size` bytes; false (with a diagnostic) when the value
// would not fit, so that nothing shorter is hashed in its place.
bool ReadWholeValue(LPCSTR pszIni, LPCSTR pszSection, LPCSTR pszKey, LPSTR buffer, DWORD size,
                    DWORD& length);

// The diagnostics go to the debug output. A failure first says in words what failed, with the
// file when a file is the cause ("C:\Pkg\license.txt: no such file"); the text of the failed
// step follows.
void Diagnostic(const char* text);
void Explain(LPCSTR pszPath, const std::string& cause);
// The export's argument names a file; false with a diagnostic.
bool IsNamed(LPCSTR pszIni);
// A file of the package exists and is a regular file; false with an explanation.
bool CheckPackageFile(LPCSTR pszPath);
// The INI file exists and the profile functions can read it (one-byte text of a bounded size,
// not UTF-16): signing never appends to a file it cannot read. False with an explanation.
bool CheckIniFile(LPCSTR pszIni);

} // namespace nvlsign
