#pragma once
// The exchange of a port's settings with its device key (the key the port driver reads when the
// port starts), with what follows a save: the friendly name, the COM-port substitution, the
// SERIALCOMM entry and "default.vsp"; and what follows a load: the object remembers the name
// and substitution it was loaded with, so that a later save knows what it replaces.

#include "applet/common/registry_exchange.h"
#include "applet/ports/port_config.h"
#include "platform/win32/setupapi.h"

class CPortDeviceKeyExchange : public CRegistryExchange {
    DECLARE_DYNAMIC(CPortDeviceKeyExchange)
public:
    // Opens the device key for reading (load) or writing (save, created when missing); the
    // exchange is not open when that fails.
    CPortDeviceKeyExchange(BOOL store, HDEVINFO set, const SP_DEVINFO_DATA* device);

    // Reopens the key in the other mode; FALSE when it cannot be opened.
    BOOL Reopen(BOOL store);
    // The settings exchange, then the steps after a save or a load. A save of settings that do
    // not validate is refused (with a message) before anything is written.
    BOOL Exchange(CConfig* config) override;

    HDEVINFO GetDeviceSet() const { return m_set; }
    const SP_DEVINFO_DATA& GetDevice() const { return m_device; }

private:
    HKEY OpenKey(BOOL store);
    void AfterSave(CPortConfig* config);

    HDEVINFO m_set;
    SP_DEVINFO_DATA m_device;
};

constexpr int kExchangeLoad = 0;
constexpr int kExchangeSave = 1;

// Loads (mode 0) or saves (mode 1) the settings of one device; FALSE when the key cannot be
// opened (or made, to save) or the exchange fails.
BOOL ExchangeDeviceRegistry(CPortConfig* config, int mode, HDEVINFO set,
                            const SP_DEVINFO_DATA* device);
