#pragma once
// The automation interfaces of Sct, the configurator's discovery component (module "Sct.dll",
// class "Sct.SCT"): its class, its default dual interface ISCT and its event interface. The
// operations stand in slot order after IDispatch's seven; slots the configurator never calls
// are kept free so that the others keep their places. Texts cross as BSTR, results as
// VARIANT_BOOL; the configuration record crosses as the program's own record
// (config_ombrel.h), which the component and the configurator are built with.

#include "configurator/sct/config_ombrel.h"
#include "platform/com/dispatch.h"

inline constexpr CLSID CLSID_SCT = {
    0x5C7A2E41, 0x91D3, 0x4B6F, {0x8E, 0x12, 0x3F, 0x0A, 0x6C, 0x9D, 0x2B, 0x71}};
inline constexpr IID DIID_ISCTEvents = {
    0x5C7A2E43, 0x91D3, 0x4B6F, {0x8E, 0x12, 0x3F, 0x0A, 0x6C, 0x9D, 0x2B, 0x71}};

// The events' dispatch identifiers.
// OnBroadItem(MAC, IP, owner, device: BSTR; ID: LONG; valid: VARIANT_BOOL), one per converter.
inline constexpr DISPID kDispidOnBroadItem = 1;
// OnProgress(Max, Pos: LONG) while a discovery listens.
inline constexpr DISPID kDispidOnProgress = 2;

struct ISCT : IDispatch {
    static constexpr IID kIid = {
        0x5C7A2E42, 0x91D3, 0x4B6F, {0x8E, 0x12, 0x3F, 0x0A, 0x6C, 0x9D, 0x2B, 0x71}};

    virtual HRESULT Init() = 0; // 7
    virtual HRESULT Done() = 0; // 8
    virtual HRESULT ChangeIp(BSTR mac, BSTR ip, BSTR newIp, BSTR password,
                             VARIANT_BOOL* result) = 0; // 9
    virtual HRESULT Unused10() = 0;
    virtual HRESULT Unused11() = 0;
    virtual HRESULT Unused12() = 0;
    virtual HRESULT Unused13() = 0;
    // The record's Password is the login password going in, the converter's own coming out.
    virtual HRESULT GetConfig(BSTR ip, TConfigOmbrel* record, VARIANT_BOOL* result) = 0; // 14
    // The record's Password is the password the converter shall have.
    virtual HRESULT SetConfig(const TConfigOmbrel* record, BSTR ip, BSTR loginPassword,
                              VARIANT_BOOL* result) = 0;         // 15
    virtual HRESULT BlinkLed(BSTR ip, VARIANT_BOOL* result) = 0; // 16
    virtual HRESULT Broadcast() = 0;                             // 17
    virtual HRESULT GetVersion(BSTR* text) = 0;                  // 18
    virtual HRESULT Unused19() = 0;
    virtual HRESULT SelectItem(LONG index) = 0; // 20

protected:
    ~ISCT() = default;
};
