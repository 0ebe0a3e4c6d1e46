/*
 * Opens the key for the direction and runs the derived Exchange over it.
 */
#include "driver/core/settings/settings_base.h"

bool CSettingsBase::LoadSave(ExchangeDirection direction) {
    std::unique_ptr<IRegistryKey> key = OpenKey(direction);
    if (!key)
        return false;
    CRegValueExchange exchange(*key, direction);
    Exchange(exchange);
    return true;
}
