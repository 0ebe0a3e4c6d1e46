#pragma once
// The registry exchange: settings as values of one registry key (the root) or of its subkeys
// (the groups). The value name is the setting's name. How a value is stored follows its type
// family and storage form:
//
//   type         natural     text             DWORD      binary
//   integers     REG_DWORD   REG_SZ           REG_DWORD  REG_BINARY (the value's bytes)
//   floating     REG_SZ      REG_SZ           REG_SZ     REG_BINARY
//   CFG_STRING   REG_SZ      REG_SZ           REG_DWORD  REG_BINARY (characters, no NUL)
//   CFG_BINARY   REG_BINARY  REG_SZ (hex)     refused    REG_BINARY
//
// Loading: a missing value, a value of another registry type than the one above, a text that
// does not parse or binary data shorter than the value's width fail that value and leave it
// unchanged. REG_DWORD data shorter than 4 bytes is zero-filled; numbers are truncated to their
// width. Texts are read whole, up to their first NUL.

#include "applet/common/config_object.h"
#include "platform/win32/registry.h"

class CRegistryExchange : public CConfigExchange {
    DECLARE_DYNAMIC(CRegistryExchange)
public:
    // Values go to root until a group is opened; closeRoot makes the exchange close root too.
    CRegistryExchange(BOOL store, HKEY root, BOOL closeRoot, BOOL fail);
    ~CRegistryExchange() override;

    // Closes what the exchange holds (as the destructor does) and rebinds it; TRUE.
    BOOL Attach(BOOL store, HKEY root, BOOL closeRoot, BOOL fail);

    // The key values are read from and written to now.
    HKEY GetCurrentKey() const { return m_current; }

    BOOL IsOpen() override;
    // The subkey of the root can be opened.
    BOOL GroupExists(LPCSTR name) override;
    // Opens the root's subkey (creating it when create is TRUE) as the current key; a null or
    // empty name returns to the root. FALSE keeps the current key.
    BOOL OpenGroup(LPCSTR name, BOOL create) override;
    BOOL DeleteGroup(LPCSTR name) override;
    BOOL ExchangeValue(LPCSTR name, void* data, CfgType type, CConfigValue* value) override;

private:
    void Close();
    BOOL StoreValue(LPCSTR name, const void* data, CfgType type);
    BOOL LoadValue(LPCSTR name, void* data, CfgType type);

    HKEY m_root = nullptr;
    HKEY m_current = nullptr;
    BOOL m_closeRoot = FALSE;
};
