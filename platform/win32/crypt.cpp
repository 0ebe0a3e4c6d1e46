// CryptoAPI hashing over OpenSSL's libcrypto.

#include "platform/win32/crypt.h"

#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"

#include <openssl/evp.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Each container is a subkey of this path, named after the container. Only whether that key exists
// is used.
constexpr const char* kContainersKey = "Software\\Microsoft\\Cryptography\\Containers";
// Used for both a null and an empty container name, so both reach the same subkey.
constexpr const char* kDefaultContainer = "Default";

// Lets unique_ptr free the OpenSSL digest state, so erasing a Hash from g_hashes, or dropping a
// local one, releases it.
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Per-handle hash state. The first HP_HASHVAL read with a buffer finalises the context into
// `value`. From then on, later reads return those stored bytes.
struct Hash {
    ALG_ID algorithm = 0;
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context;
    bool finished = false; // the value was read: no more data
    std::vector<unsigned char> value;
};

// Guards both tables and the handle counter; any thread may call.
std::mutex g_lock;
// The name is empty for a CRYPT_VERIFYCONTEXT context. A provider's presence here is checked only
// when a hash is created on it.
std::map<HCRYPTPROV, std::string> g_providers; // handle -> container
std::map<HCRYPTHASH, Hash> g_hashes;
// Provider and hash handles come from this one counter, stepping by 4. Example: the first two
// handles are 0x100 and 0x104, so a provider handle never equals a hash handle.
ULONG_PTR g_nextHandle = 0x100;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The container's registry key exists (or, with `create`, is made); false when it does not.
bool ContainerExists(const std::string& name, bool machine, bool create) {
    HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    std::string path = std::string(kContainersKey) + "\\" + name;
    HKEY key = nullptr;
    // With `create` the key is made; without it, only a read open is tried.
    LONG result = create ? RegCreateKeyA(root, path.c_str(), &key)
                         : RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS)
        return false;
    // Closed at once: only the success of the open or create matters.
    RegCloseKey(key);
    return true;
}

} // namespace

BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR pszContainer, LPCSTR pszProvider,
                          DWORD dwProvType, DWORD dwFlags) {
    if (phProv == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    *phProv = 0;
    if (dwProvType != PROV_RSA_FULL)
        return Fail(NTE_PROV_TYPE_NOT_DEF);
    // The name is compared with strcmp, so it must match MS_DEF_PROV_A exactly, letter case
    // included.
    if (pszProvider != nullptr && std::strcmp(pszProvider, MS_DEF_PROV_A) != 0)
        return Fail(NTE_KEYSET_NOT_DEF);
    // CRYPT_SILENT is accepted but changes nothing below.
    constexpr DWORD kKnownFlags = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET |
                                  CRYPT_MACHINE_KEYSET | CRYPT_SILENT;
    if ((dwFlags & ~kKnownFlags) != 0)
        return Fail(NTE_BAD_FLAGS);
    std::string container = pszContainer && *pszContainer ? pszContainer : kDefaultContainer;
    // A backslash would add a level to the registry path built from the name ("a\b" names subkey b
    // of a), so such names are refused, as are CR and LF.
    if (container.find_first_of("\\\r\n") != std::string::npos)
        return Fail(NTE_BAD_KEYSET);
    bool machine = (dwFlags & CRYPT_MACHINE_KEYSET) != 0;
    // CRYPT_VERIFYCONTEXT is four bits (0xF0000000), and all of them must be set. Example:
    // 0x10000000 alone is not a verify context and goes on to the container checks. Because this
    // test comes first, a verify context that also carries CRYPT_DELETEKEYSET or CRYPT_NEWKEYSET
    // touches no registry key.
    if ((dwFlags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT) {
        container.clear();
    } else if (dwFlags & CRYPT_DELETEKEYSET) {
        HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        std::string path = std::string(kContainersKey) + "\\" + container;
        if (RegDeleteKeyA(root, path.c_str()) != ERROR_SUCCESS)
            return Fail(NTE_BAD_KEYSET);
        SetLastError(ERROR_SUCCESS);
        // *phProv stays 0 after a delete.
        return TRUE; // no context is returned
    } else if (dwFlags & CRYPT_NEWKEYSET) {
        if (ContainerExists(container, machine, false))
            return Fail(NTE_EXISTS);
        if (!ContainerExists(container, machine, true))
            return Fail(NTE_BAD_KEYSET);
    } else if (!ContainerExists(container, machine, false)) {
        return Fail(NTE_BAD_KEYSET);
    }
    // The registry work above runs without the lock; only the table and the counter need it.
    std::lock_guard lock(g_lock);
    HCRYPTPROV handle = g_nextHandle;
    g_nextHandle += 4;
    g_providers.emplace(handle, container);
    *phProv = handle;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    std::lock_guard lock(g_lock);
    // Hashes made on this provider are left in g_hashes until CryptDestroyHash.
    if (g_providers.erase(hProv) == 0)
        return Fail(NTE_BAD_UID);
    return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                     HCRYPTHASH* phHash) {
    if (phHash == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    *phHash = 0;
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    const EVP_MD* digest = Algid == CALG_MD5    ? EVP_md5()
                           : Algid == CALG_SHA1 ? EVP_sha1()
                                                : nullptr;
    if (digest == nullptr)
        return Fail(NTE_BAD_ALGID);
    // Checked after the algorithm, so an unknown Algid with a key reports NTE_BAD_ALGID.
    if (hKey != 0)
        return Fail(NTE_BAD_KEY); // plain hashes take no key
    // The digest context is set up before the lock is taken. If the provider check below fails,
    // the Hash's destructor frees the context.
    Hash hash;
    hash.algorithm = Algid;
    hash.context.reset(EVP_MD_CTX_new());
    if (!hash.context || EVP_DigestInit_ex(hash.context.get(), digest, nullptr) != 1)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::lock_guard lock(g_lock);
    if (g_providers.count(hProv) == 0)
        return Fail(NTE_BAD_UID);
    HCRYPTHASH handle = g_nextHandle;
    g_nextHandle += 4;
    g_hashes.emplace(handle, std::move(hash));
    *phHash = handle;
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags) {
    // Null data with length 0 is accepted and hashes nothing.
    if (pbData == nullptr && dwDataLen != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(g_lock);
    auto found = g_hashes.find(hHash);
    if (found == g_hashes.end())
        return Fail(NTE_BAD_HASH);
    if (found->second.finished)
        return Fail(NTE_BAD_HASH_STATE);
    if (dwDataLen != 0 && EVP_DigestUpdate(found->second.context.get(), pbData, dwDataLen) != 1)
        return Fail(NTE_BAD_HASH);
    return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                       DWORD dwFlags) {
    if (pdwDataLen == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    std::lock_guard lock(g_lock);
    auto found = g_hashes.find(hHash);
    if (found == g_hashes.end())
        return Fail(NTE_BAD_HASH);
    Hash& hash = found->second;
    // 16 bytes for MD5, 20 for SHA-1.
    auto size = static_cast<DWORD>(EVP_MD_CTX_get_size(hash.context.get()));
    std::vector<unsigned char> answer;
    switch (dwParam) {
    // The ALG_ID's bytes are copied in host byte order.
    case HP_ALGID:
        answer.resize(sizeof(ALG_ID));
        std::memcpy(answer.data(), &hash.algorithm, sizeof(ALG_ID));
        break;
    case HP_HASHSIZE:
        answer.resize(sizeof(DWORD));
        std::memcpy(answer.data(), &size, sizeof(DWORD));
        break;
    case HP_HASHVAL:
        // A short buffer fails before finalising, so after ERROR_MORE_DATA the hash still takes
        // data.
        if (pbData != nullptr && *pdwDataLen < size) {
            *pdwDataLen = size;
            return Fail(ERROR_MORE_DATA);
        }
        // Only a call with a buffer finalises. A size query leaves the hash open.
        if (pbData != nullptr && !hash.finished) {
            hash.value.resize(size);
            unsigned int written = 0;
            if (EVP_DigestFinal_ex(hash.context.get(), hash.value.data(), &written) != 1)
                return Fail(NTE_BAD_HASH);
            hash.finished = true;
        }
        // Before finalising, a size query gets `size` zero bytes; only their count is used.
        answer = hash.finished ? hash.value : std::vector<unsigned char>(size);
        break;
    default:
        return Fail(NTE_BAD_TYPE);
    }
    auto needed = static_cast<DWORD>(answer.size());
    if (pbData == nullptr) {
        *pdwDataLen = needed;
        return TRUE;
    }
    // Example: HP_HASHSIZE with *pdwDataLen of 2 fails with ERROR_MORE_DATA and sets it to 4.
    if (*pdwDataLen < needed) {
        *pdwDataLen = needed;
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(pbData, answer.data(), needed);
    *pdwDataLen = needed;
    return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH hHash) {
    std::lock_guard lock(g_lock);
    // Erasing the entry frees its digest context. The provider is not consulted.
    if (g_hashes.erase(hHash) == 0)
        return Fail(NTE_BAD_HASH);
    return TRUE;
}
