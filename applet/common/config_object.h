#pragma once
// Settings objects and the exchange contract.
//
// A settings object (CConfig) knows its settings but not where they are kept; an exchange
// (CConfigExchange) knows one medium (registry, INI file, settings grid, device server) but not
// which settings exist. The object's Exchange walks its settings in a fixed order and hands each
// one to the exchange's ExchangeValue, which stores it to the medium or loads it from there as
// the exchange's direction says.
//
// Failure rule: ExchangeValue reports a value it cannot exchange by FALSE. With the exchange's
// fail flag set, the typed helpers (and described items) then call Fail, which throws a
// CException; only the exchange's own Exchange catches it and returns FALSE. What was exchanged
// before the failure stays exchanged. No settings class catches the exception itself.
//
// Groups: a class that keeps groups calls OpenGroup(name, create = storing) before a group's
// values and OpenGroup(nullptr, TRUE) to return to the root; groups are not nested.
//
// An exchange is used by the one thread that built it (the user-interface thread, or a
// device-server exchange's worker) and is never shared.

#include "applet/common/cfg_type.h"
#include "platform/ui/mfc_core.h"

class CByteBuffer;
class CConfigExchange;
class CConfigValue;

class CConfig : public CObject {
    DECLARE_DYNAMIC(CConfig)
public:
    CConfig() = default;
    CConfig(const CConfig&) = delete;
    CConfig& operator=(const CConfig&) = delete;

    // Hands every setting to the exchange; the base has none.
    virtual void Exchange(CConfigExchange* exchange);

    // Stores this object to, or loads it from, one section of an INI file.
    BOOL ExchangeIni(BOOL store, LPCSTR file, LPCSTR section, BOOL fail);
};

class CConfigExchange : public CObject {
    DECLARE_DYNAMIC(CConfigExchange)
public:
    CConfigExchange(BOOL store, BOOL fail) : m_store(store), m_fail(fail) {}
    CConfigExchange(const CConfigExchange&) = delete;
    CConfigExchange& operator=(const CConfigExchange&) = delete;

    // TRUE: from the settings object to the medium; FALSE: from the medium into the object.
    BOOL IsStoring() const { return m_store; }
    void SetStoring(BOOL store) { m_store = store; }
    // TRUE: a value that cannot be exchanged aborts the whole exchange.
    BOOL FailsOnError() const { return m_fail; }
    void SetFailOnError(BOOL fail) { m_fail = fail; }

    virtual BOOL IsOpen() { return TRUE; }
    // Runs config->Exchange(this) inside the failure frame: TRUE when it returns normally,
    // FALSE when a CException was raised inside it.
    virtual BOOL Exchange(CConfig* config);
    // Raises the exchange failure; never returns.
    [[noreturn]] virtual void Fail();
    virtual BOOL GroupExists(LPCSTR name) { return FALSE; }
    virtual BOOL OpenGroup(LPCSTR name, BOOL create) { return FALSE; }
    virtual BOOL DeleteGroup(LPCSTR name) { return FALSE; }
    // Moves one setting: name is its key in the medium, data the address of its value (as the
    // type word's code says), value the value object of a described setting or null.
    virtual BOOL ExchangeValue(LPCSTR name, void* data, CfgType type, CConfigValue* value) = 0;

private:
    BOOL m_store;
    BOOL m_fail;
};

// Typed helpers for hand-written settings classes: ExchangeValue(name, data, flags | code, null),
// and Fail when that returns FALSE while the fail flag is set. Each returns ExchangeValue's
// result. flags carries the storage form and text flags.
BOOL CFX_Word(CConfigExchange* exchange, LPCSTR name, WORD* data, CfgType flags = 0);
BOOL CFX_DWord(CConfigExchange* exchange, LPCSTR name, DWORD* data, CfgType flags = 0);
BOOL CFX_Int(CConfigExchange* exchange, LPCSTR name, int* data, CfgType flags = 0);
BOOL CFX_String(CConfigExchange* exchange, LPCSTR name, CString* data, CfgType flags = 0);
BOOL CFX_Binary(CConfigExchange* exchange, LPCSTR name, CByteBuffer* data, CfgType flags = 0);

// After a loading helper: clamps the value to [min, max] (raised to min first, then lowered to
// max); does nothing while storing.
void CFV_MinMax(CConfigExchange* exchange, int* value, int min, int max);
