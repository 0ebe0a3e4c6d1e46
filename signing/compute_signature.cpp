// The whole digest of a setup package.

#include "platform/win32/last_error.h"
#include "signing/signature.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace nvlsign {

namespace {

// Releases the hash object and the provider context on every path.
class CryptScope {
public:
    // Holds the provider context and the hash, both zero until acquired; the destructor destroys a
    // nonzero hash before releasing a nonzero context, so each early return of ComputeSignature
    // frees whatever was acquired.
    CryptScope() = default;
    ~CryptScope() {
        if (m_hash != 0)
            CryptDestroyHash(m_hash);
        if (m_provider != 0)
            CryptReleaseContext(m_provider, 0);
    }
    // Copying is deleted so that two scopes never free the same handles.
    CryptScope(const CryptScope&) = delete;
    CryptScope& operator=(const CryptScope&) = delete;
    // The accessors return references so that CryptAcquireContextA and CryptCreateHash write their
    // handles straight into the members the destructor frees.
    HCRYPTPROV& Provider() { return m_provider; }
    HCRYPTHASH& Hash() { return m_hash; }

private:
    HCRYPTPROV m_provider = 0;
    HCRYPTHASH m_hash = 0;
};

// Drive and folder of a path, as _splitpath gives them joined: everything up to the last
// folder separator, or the drive alone ("C:setup.ini" -> "C:").
std::string FolderOf(std::string_view path) {
    // Example: "C:\Pkg\setup.ini" gives "C:\Pkg\" with the separator kept, so a file name can be
    // appended directly; a bare "setup.ini" gives an empty folder.
    size_t separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos)
        return std::string(path.substr(0, separator + 1));
    if (path.size() >= 2 && path[1] == ':')
        return std::string(path.substr(0, 2));
    return {};
}

// An image name may only name a file inside the package's folder.
bool IsPlainRelativeName(std::string_view name) {
    // Rejects names that start at a root or contain any colon, then splits on either separator and
    // rejects a segment that is exactly ".."; "img\..\x.bmp" fails and "img\x.bmp" passes.
    if (name.starts_with('\\') || name.starts_with('/') || name.find(':') != std::string_view::npos)
        return false;
    size_t start = 0;
    // The loop runs once past the last separator, so the final segment is checked too; a trailing
    // separator yields an empty segment, which passes.
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

BOOL ComputeSignature(LPCSTR pszIni, LPSTR pszSignature, DWORD dwBufferSize) {
    CryptScope crypt;
    HCRYPTPROV& hCSP = crypt.Provider();
    BOOL bResult = CryptAcquireContextA(&hCSP, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, 0);
    // A missing default keyset makes the first call fail with NTE_BAD_KEYSET; the retry creates
    // it.
    if (!bResult && GetLastError() == NTE_BAD_KEYSET)
        bResult =
            CryptAcquireContextA(&hCSP, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET);
    if (!bResult) {
        Explain(pszIni, "the digest cannot be computed: the MD5 provider is not available");
        Diagnostic("bResult");
        return FALSE;
    }
    HCRYPTHASH& hHash = crypt.Hash();
    if (!CryptCreateHash(hCSP, CALG_MD5, 0, 0, &hHash)) {
        Explain(pszIni, "the digest cannot be computed: no MD5 hash could be made");
        Diagnostic("CryptCreateHash(hCSP, CALG_MD5, 0, 0, &hHash)");
        return FALSE;
    }

    // The digest word goes in first. The order of everything fed to the hash is part of the
    // signature, so reordering any step makes every signed package fail verification.
    if (!CryptHashData(hHash, reinterpret_cast<const BYTE*>(kDigestWord), kDigestWordLength, 0)) {
        Explain(pszIni, "the digest cannot be computed: the digest word could not be hashed");
        Diagnostic("CryptHashData(hHash, (PBYTE) szDigestWord, 6, 0)");
        return FALSE;
    }

    // A file the profile functions cannot read would hash as empty values, and signing would
    // append to it.
    if (!CheckIniFile(pszIni)) {
        Diagnostic("HashPrivateProfileKey(hHash, pszIni, SECTION_PRODUCT, apszKeysToHash[i])");
        return FALSE;
    }
    for (LPCSTR key : apszKeysToHash) {
        if (!HashPrivateProfileKey(hHash, pszIni, SECTION_PRODUCT, key)) {
            Diagnostic("HashPrivateProfileKey(hHash, pszIni, SECTION_PRODUCT, apszKeysToHash[i])");
            return FALSE;
        }
    }

    char szPath[kPathSize];
    std::string folder = FolderOf(pszIni);
    // The folder, the licence name and a NUL must fit in szPath; this also keeps kPathSize -
    // folder.size() positive for the image loop below.
    if (folder.size() + std::strlen(kLicenceFileName) >= kPathSize) {
        Explain(pszIni, "the package's folder name is too long");
        Diagnostic("HashFile(hHash, szPath)");
        return FALSE;
    }
    std::snprintf(szPath, sizeof szPath, "%s%s", folder.c_str(), kLicenceFileName);
    if (!HashFile(hHash, szPath)) {
        Diagnostic("HashFile(hHash, szPath)");
        return FALSE;
    }

    for (LPCSTR key : kImageKeys) {
        // Each pass puts the folder back at the front of szPath and reads the image name straight
        // after it, so szPath holds the joined path.
        std::memcpy(szPath, folder.data(), folder.size());
        char* pszName = szPath + folder.size();
        DWORD length = 0;
        if (!ReadWholeValue(pszIni, SECTION_PRODUCT, key, pszName,
                            kPathSize - static_cast<DWORD>(folder.size()), length)) {
            Diagnostic("HashFile(hHash, szPath)");
            return FALSE;
        }
        // An image key that is empty, absent or "none" in any letter case adds nothing to the
        // digest.
        if (length == 0 || ::strcasecmp(pszName, "none") == 0)
            continue;
        if (!IsPlainRelativeName(pszName)) {
            Explain(pszIni, std::string("the value of ") + key +
                                " is not a file name inside the package's folder");
            Diagnostic("HashFile(hHash, szPath)");
            return FALSE;
        }
        if (!HashFile(hHash, szPath)) {
            Diagnostic("HashFile(hHash, szPath)");
            return FALSE;
        }
    }

    DWORD dwHashSize = 0;
    DWORD dwSize = sizeof dwHashSize;
    if (!CryptGetHashParam(hHash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&dwHashSize), &dwSize, 0)) {
        Explain(pszIni, "the digest cannot be computed: the digest could not be read");
        Diagnostic("CryptGetHashParam(hHash, HP_HASHSIZE, (PBYTE) &dwHashSize, &dwSize, 0)");
        return FALSE;
    }
    dwSize = dwHashSize;
    // Two hexadecimal digits per hash byte plus a NUL: MD5's 16 bytes need 33.
    if (dwBufferSize < (dwSize * 2 + 1) * sizeof(CHAR)) {
        Explain(pszIni, "the digest cannot be computed: the digest does not fit its buffer");
        Diagnostic("dwBufferSize >= (dwSize * 2 + 1) * sizeof(CHAR)");
        return FALSE;
    }
    std::vector<BYTE> pbHash(dwHashSize);
    if (!CryptGetHashParam(hHash, HP_HASHVAL, pbHash.data(), &dwSize, 0)) {
        Explain(pszIni, "the digest cannot be computed: the digest could not be read");
        Diagnostic("CryptGetHashParam(hHash, HP_HASHVAL, pbHash, &dwSize, 0)");
        return FALSE;
    }
    // Each snprintf writes two digits and a NUL that the next pair overwrites; the final NUL is
    // written explicitly below.
    for (DWORD i = 0; i < dwSize; ++i)
        std::snprintf(pszSignature + i * 2, 3, "%02x", pbHash[i]);
    pszSignature[dwSize * 2] = '\0';
    return TRUE;
}

} // namespace nvlsign
