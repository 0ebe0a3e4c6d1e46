#pragma once
// The tuning settings of the device-server refresh and exchange, under
// HKLM\Software\OMBREL\Scoutel (all REG_DWORD). One process-wide set: the defaults hold until
// Load reads the registry over them; Save writes the whole set back (the key is created).
//
// Read by the exchanges' workers and written by the user-interface thread only while no
// exchange runs, so the values need no lock.

#include "applet/common/config_object.h"

struct ScoutelTuning {
    DWORD refreshTimerGranularity = 500; // ms
    DWORD refreshTimeout = 500;          // ms, after each probe but the last
    DWORD refreshLastTimeout = 1500;     // ms, after the last probe
    int refreshRetryCount = 3;
    int refreshMaxActiveRequests = 16;
    int broadcastPort = 65534; // local UDP port of broadcasts
    int dontShowLocalServersEmptyWarning = 0;
    int dontShowAddressBookEmptyWarning = 0;
    DWORD exchangeTimeout = 2000;        // ms per exchange request; serial read and write time-outs
    int exchangeRetryCount = 3;          // sends per exchange request
    int exchangeAsyncBatch = 16;         // pending requests, unicast UDP
    int exchangeBroadcastAsyncBatch = 4; // pending requests by broadcast selection
};

class CScoutelSettings : public CConfig {
public:
    void Exchange(CConfigExchange* exchange) override;

    // Reads the registry over the current values (a missing key or value keeps them).
    void Load();
    // Writes every value, creating the key.
    void Save();

    ScoutelTuning& Values() { return m_values; }

private:
    ScoutelTuning m_values;
};

// The process's tuning settings.
CScoutelSettings& ScoutelSettings();
