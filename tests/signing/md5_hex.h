#pragma once
// The MD5 digest of bytes as 32 lower-case hexadecimal digits, computed apart from the signing
// library, so that the tests' expected signatures are not the library's own.

#include <openssl/evp.h>

#include <cstdio>
#include <string>

namespace vsp::test {

inline std::string Md5Hex(const std::string& input) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", digest[i]);
        hex += digits;
    }
    return hex;
}

} // namespace vsp::test
