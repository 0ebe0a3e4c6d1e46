#pragma once
// The device-server manager's jobs, run on an exchange's worker (settings objects whose
// Exchange calls the engine's operations), and the status checks the manager installs as an
// exchange's status callback before a job: each looks at the status the session found during
// Open and asks the person (or refuses) before anything is changed.

#include "applet/common/config_object.h"
#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/ds_serial_exchange.h"
#include "applet/ds/ds_status.h"

// The new IP's page, then "A<MAC>/<password>/<new IP>"; the device server restarts with it.
class CChangeIpJob : public CConfig {
public:
    CChangeIpJob(DWORD ip, const BYTE mac[6]);
    void Exchange(CConfigExchange* exchange) override;
    DWORD GetIp() const { return m_ip; }

private:
    DWORD m_ip; // host order; the page changes it
    BYTE m_mac[6];
};

// "B": the device server buzzes so that a person finds it.
class CBuzzJob : public CConfig {
public:
    void Exchange(CConfigExchange* exchange) override;
};

// "I" and a reboot, repeated while the device server still reports the error mode and the
// person asks for it.
class CInitializeJob : public CConfig {
public:
    void Exchange(CConfigExchange* exchange) override;
};

// Over the serial cable: every setting back to the factory value, the IP included.
class CFactoryDefaultsJob : public CConfig {
public:
    void Exchange(CConfigExchange* exchange) override;
};

// The status, then the routing status ("U") of a device server, parsed.
class CRoutingStatusJob : public CConfig {
public:
    void Exchange(CConfigExchange* exchange) override;
    const DSStatus& Status() const { return m_status; }
    const DSRoutingStatus& Routing() const { return m_routing; }

private:
    DSStatus m_status;
    DSRoutingStatus m_routing;
};

// "I" and a reboot, again while the status still shows the error mode and the person asks
// for it (message 276); the status is the last one queried.
void InitializeUntilClean(CDSNetworkExchange* exchange, DSStatus* status);

// Whether the device server has a data connection (status character 4 not "*").
BOOL HasDataConnection(const DSStatus& status);

// The status checks (DSStatusCallback). Their data: the entry the job runs on, or (upgrade)
// the job's normal-firmware mark (int*).
void UpgradeStatusCheck(CDSNetworkExchange* exchange, DSStatus* status, void* normalFirmware);
void InitializeStatusCheck(CDSNetworkExchange* exchange, DSStatus* status, void* entry);
void BuzzStatusCheck(CDSNetworkExchange* exchange, DSStatus* status, void* unused);
void ChangeIpStatusCheck(CDSNetworkExchange* exchange, DSStatus* status, void* unused);
void SettingsReadCheck(CDSNetworkExchange* exchange, DSStatus* status, void* unused);
void SettingsWriteCheck(CDSNetworkExchange* exchange, DSStatus* status, void* entry);
