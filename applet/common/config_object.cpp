/*
 * Implements the failure frame and the typed helpers of the settings exchange. A settings object's
 * Exchange calls a CFX_ helper for each setting. The helper adds its type code to the caller's
 * flags and passes the address to the exchange's ExchangeValue. When that returns FALSE and the
 * fail flag is set, Fail throws a CException, which unwinds the rest of the walk back to
 * CConfigExchange::Exchange, and that turns it into FALSE. CFV_MinMax follows a loading helper to
 * clamp what was read.
 */
#include "applet/common/config_object.h"

#include "applet/common/byte_buffer.h"

IMPLEMENT_DYNAMIC(CConfig, CObject)
IMPLEMENT_DYNAMIC(CConfigExchange, CObject)

void CConfig::Exchange(CConfigExchange* exchange) {}

BOOL CConfigExchange::Exchange(CConfig* config) {
    try {
        config->Exchange(this);
        return TRUE;
    } catch (const CException&) {
        return FALSE;
    }
}

void CConfigExchange::Fail() {
    throw CException();
}

namespace {

BOOL ExchangeTyped(CConfigExchange* exchange, LPCSTR name, void* data, CfgType type) {
    BOOL ok = exchange->ExchangeValue(name, data, type, nullptr);
    if (!ok && exchange->FailsOnError())
        exchange->Fail();
    return ok;
}

} // namespace

BOOL CFX_Word(CConfigExchange* exchange, LPCSTR name, WORD* data, CfgType flags) {
    return ExchangeTyped(exchange, name, data, flags | CFG_WORD);
}

BOOL CFX_DWord(CConfigExchange* exchange, LPCSTR name, DWORD* data, CfgType flags) {
    return ExchangeTyped(exchange, name, data, flags | CFG_DWORD);
}

BOOL CFX_Int(CConfigExchange* exchange, LPCSTR name, int* data, CfgType flags) {
    return ExchangeTyped(exchange, name, data, flags | CFG_INT);
}

BOOL CFX_String(CConfigExchange* exchange, LPCSTR name, CString* data, CfgType flags) {
    return ExchangeTyped(exchange, name, data, flags | CFG_STRING);
}

BOOL CFX_Binary(CConfigExchange* exchange, LPCSTR name, CByteBuffer* data, CfgType flags) {
    return ExchangeTyped(exchange, name, data, flags | CFG_BINARY);
}

// Example: 300 loaded with [0, 255] becomes 255. When min is above max the result is max, because
// the upper clamp runs second: 5 with [10, 8] gives 10, then 8.
void CFV_MinMax(CConfigExchange* exchange, int* value, int min, int max) {
    if (exchange->IsStoring())
        return;
    if (*value < min)
        *value = min;
    if (*value > max)
        *value = max;
}
