/*
 * Checks the CryptoAPI calls used for MD5 hashing against known digests and against the error
 * codes the tests expect. The fixture's Acquire opens the default provider's default key container
 * and makes that container first when it is absent. Md5Hex chains create, hash, read, destroy and
 * release into one hex string. The container test relies on each test starting from a user who has
 * no container, and on Reboot keeping one once it is made. The last test walks a single hash
 * object through its states: sized, read, finished and destroyed.
 */
#include "platform/win32/crypt.h"
#include "platform/win32/last_error.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace vsp::test {
namespace {

class CryptTest : public MachineTest {
protected:
    // Tries the existing default container first and asks for CRYPT_NEWKEYSET only when that
    // fails, so a fresh state and a reused one both end with an open provider; if the second call
    // also fails, it is recorded as a test failure and provider stays 0.
    HCRYPTPROV Acquire() {
        HCRYPTPROV provider = 0;
        if (!CryptAcquireContextA(&provider, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, 0)) {
            EXPECT_TRUE(CryptAcquireContextA(&provider, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL,
                                             CRYPT_NEWKEYSET));
        }
        return provider;
    }
    // Hashes the whole text in one CryptHashData call and formats all 16 bytes as two lowercase
    // hex digits each, so the result is always 32 characters; the hash is destroyed before its
    // provider is released.
    std::string Md5Hex(const std::string& text) {
        HCRYPTPROV provider = Acquire();
        HCRYPTHASH hash = 0;
        EXPECT_TRUE(CryptCreateHash(provider, CALG_MD5, 0, 0, &hash));
        EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(text.data()),
                                  static_cast<DWORD>(text.size()), 0));
        BYTE value[16];
        DWORD size = sizeof value;
        EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
        std::string hex;
        for (BYTE byte : value) {
            char digits[3];
            // digits holds two characters plus the NUL that snprintf writes; byte 0x0c gives "0c",
            // and the leading zero keeps every byte two characters wide.
            std::snprintf(digits, sizeof digits, "%02x", byte);
            hex += digits;
        }
        CryptDestroyHash(hash);
        CryptReleaseContext(provider, 0);
        return hex;
    }
};

// The empty string covers hashing zero bytes, and the 62- and 80-character inputs are too long to
// fit with padding in one 64-byte MD5 block, so the step into a second block is exercised.
TEST_F(CryptTest, Md5MatchesTheReferenceVectors) {
    struct Case {
        const char* text;
        const char* digest;
    };
    for (Case c : {
             Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
             Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
             Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
             Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
             Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
             Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                  "d174ab98d277d9f5a5611c2c9f419d9f"},
             Case{"1234567890123456789012345678901234567890123456789012345678901234567890123456"
                  "7890",
                  "57edf4a22be3c955ac49da2e2107b67a"},
         })
        EXPECT_EQ(Md5Hex(c.text), c.digest) << c.text;
}

// Needs a user with no default container yet: opening without flags fails with NTE_BAD_KEYSET,
// creating succeeds once, and a second create fails with NTE_EXISTS.
TEST_F(CryptTest, AFreshUserHasNoDefaultContainerUntilItIsMade) {
    HCRYPTPROV provider = 0;
    EXPECT_FALSE(CryptAcquireContextA(&provider, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
    ASSERT_TRUE(
        CryptAcquireContextA(&provider, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    CryptReleaseContext(provider, 0);
    EXPECT_FALSE(
        CryptAcquireContextA(&provider, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_EQ(GetLastError(), NTE_EXISTS);
    Reboot(); // the container is kept
    ASSERT_TRUE(CryptAcquireContextA(&provider, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, 0));
    CryptReleaseContext(provider, 0);
    // A provider name other than MS_DEF_PROV_A, or a type other than PROV_RSA_FULL, is refused;
    // only the result is checked, not the error code.
    EXPECT_FALSE(CryptAcquireContextA(&provider, nullptr, "Other Provider", PROV_RSA_FULL, 0));
    EXPECT_FALSE(CryptAcquireContextA(&provider, nullptr, MS_DEF_PROV_A, 24, 0));
}

// An algorithm id the provider does not know is refused with NTE_BAD_ALGID; HP_HASHSIZE then
// reports 16, and HP_HASHVAL with a null buffer returns only the size.
TEST_F(CryptTest, HashParametersAndStates) {
    HCRYPTPROV provider = Acquire();
    HCRYPTHASH hash = 0;
    EXPECT_FALSE(CryptCreateHash(provider, 0x6610, 0, 0, &hash));
    EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
    ASSERT_TRUE(CryptCreateHash(provider, CALG_MD5, 0, 0, &hash));
    DWORD hashSize = 0;
    DWORD size = sizeof hashSize;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&hashSize), &size, 0));
    EXPECT_EQ(hashSize, 16u);
    size = 0;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0));
    EXPECT_EQ(size, 16u);
    BYTE small[8];
    size = sizeof small;
    // An 8-byte buffer is too small, so the call fails with ERROR_MORE_DATA and still writes the
    // needed 16 into size.
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, small, &size, 0));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(size, 16u);
    BYTE value[16];
    size = sizeof value;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
    // Reading HP_HASHVAL finishes the hash, so adding data after it fails with NTE_BAD_HASH_STATE.
    EXPECT_FALSE(CryptHashData(hash, value, 1, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
    EXPECT_TRUE(CryptDestroyHash(hash));
    // The handle is invalid once it is destroyed, so a second destroy fails.
    EXPECT_FALSE(CryptDestroyHash(hash));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

} // namespace
} // namespace vsp::test
