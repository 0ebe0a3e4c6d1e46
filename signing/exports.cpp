// The library's exports, found by name by the setup program: signing, verifying, and the
// entry point.

#include "platform/win32/format_message.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/profile.h"
#include "signing/signature.h"

#include <strings.h>

extern "C" {

// Each export is given the exact name the setup program looks it up by.
BOOL WINAPI SignupSetupPackage(LPCSTR pszIni) VSP_EXPORT_AS("_SignupSetupPackage$4");
BOOL WINAPI VerifySetupPackage(LPCSTR pszIni) VSP_EXPORT_AS("VerifySetupPackage");
BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved)
    VSP_EXPORT_AS("DllMain");

BOOL WINAPI SignupSetupPackage(LPCSTR pszIni) {
    if (!nvlsign::IsNamed(pszIni))
        return FALSE;
    // The signature value is not among the hashed keys, so writing it leaves the digest unchanged,
    // and a later verification recomputes the same digits.
    char szSignature[nvlsign::kPathSize];
    if (!nvlsign::ComputeSignature(pszIni, szSignature, sizeof szSignature))
        return FALSE;
    // A signature that could not be written is a failed signing, not a signed package.
    if (!WritePrivateProfileStringA(nvlsign::SECTION_PRODUCT, nvlsign::kSignatureKey, szSignature,
                                    pszIni)) {
        nvlsign::Explain(pszIni, "the signature cannot be written: " +
                                     vsp::SystemErrorText(GetLastError()));
        nvlsign::Diagnostic(
            "WritePrivateProfileStringA(SECTION_PRODUCT, \"signature\", szSignature, pszIni)");
        return FALSE;
    }
    return TRUE;
}

// Recomputes the digest and compares it with the stored signature value; strcasecmp lets stored
// upper-case digits match. A package changed since signing fails, and so does one that cannot be
// read.
BOOL WINAPI VerifySetupPackage(LPCSTR pszIni) {
    if (!nvlsign::IsNamed(pszIni))
        return FALSE;
    char szSignature[nvlsign::kPathSize];
    if (!nvlsign::ComputeSignature(pszIni, szSignature, sizeof szSignature))
        return FALSE;
    char szStored[nvlsign::kPathSize];
    DWORD length = GetPrivateProfileStringA(nvlsign::SECTION_PRODUCT, nvlsign::kSignatureKey, "",
                                            szStored, sizeof szStored, pszIni);
    // An absent or empty signature reads as length 0 through the empty default.
    if (length == 0) {
        nvlsign::Explain(pszIni, "has no signature");
        return FALSE;
    }
    if (::strcasecmp(szSignature, szStored) != 0) {
        nvlsign::Explain(pszIni, "the signature does not match the package");
        return FALSE;
    }
    return TRUE;
}

// Nothing is set up per process or thread; returning TRUE lets every load succeed.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

} // extern "C"
