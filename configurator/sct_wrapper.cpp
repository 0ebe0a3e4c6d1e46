// The wrapper of the discovery component.

#include "configurator/sct_wrapper.h"

#include "configurator/sct/sct_core.h"

TSCT::TSCT(vsp::vcl::TComponent* owner) : TComponent(owner) {}

TSCT::~TSCT() = default;

sct::SctCore& TSCT::Component() {
    if (!m_component) {
        m_component = std::make_unique<sct::SctCore>();
        m_component->OnBroadItem = [this](const sct::FoundConverter& found) {
            if (OnBroadItem)
                OnBroadItem(this, found.mac, found.ip, found.owner, found.deviceName, found.id,
                            found.valid);
        };
        m_component->OnProgress = [this](int max, int position) {
            if (OnProgress)
                OnProgress(this, max, position);
        };
    }
    return *m_component;
}

void TSCT::Init() {
    if (!Component().Init())
        throw EOleException("Sct: Windows Sockets could not be started");
}

void TSCT::Done() {
    Component().Done();
}

bool TSCT::ChangeIp(const std::string& mac, const std::string& ip, const std::string& newIp,
                    const std::string& password) {
    return Component().ChangeIp(mac, ip, newIp, password);
}

bool TSCT::GetConfig(const std::string& ip, TConfigOmbrel& record) {
    return Component().GetConfig(ip, record);
}

bool TSCT::SetConfig(const TConfigOmbrel& record, const std::string& ip,
                     const std::string& loginPassword) {
    return Component().SetConfig(record, ip, loginPassword);
}

bool TSCT::BlinkLed(const std::string& ip) {
    return Component().BlinkLed(ip);
}

void TSCT::Broadcast() {
    Component().Broadcast();
}

std::string TSCT::GetVersion() {
    return Component().GetVersion();
}

void TSCT::SelectItem(int index) {
    Component().SelectItem(index);
}
