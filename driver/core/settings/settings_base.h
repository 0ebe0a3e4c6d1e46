#pragma once
// A settings object over a registry key: it opens its key, exchanges every value through a
// CRegValueExchange and closes the key again.

#include "driver/core/registry_key.h"
#include "driver/core/settings/reg_value_exchange.h"

#include <memory>

class CSettingsBase {
public:
    virtual ~CSettingsBase() = default;

    virtual void SetDefaults() {}
    // Opens the key; when there is one, exchanges the values through it and closes it: true.
    // False when no key could be opened (every setting keeps its value).
    virtual bool LoadSave(ExchangeDirection direction);
    virtual std::unique_ptr<IRegistryKey> OpenKey(ExchangeDirection direction) = 0;
    virtual void Exchange(CRegValueExchange& exchange) = 0;
};
