#pragma once
// TSCT: the main window's wrapper of the discovery component Sct. It reaches the component on
// first use and passes its events on; a call the component fails raises EOleException in the
// caller, which the application shows.

#include "configurator/sct/config_ombrel.h"
#include "platform/vcl/classes.h"

#include <functional>
#include <memory>
#include <string>

namespace sct {
class SctCore;
}

class EOleException : public vsp::vcl::Exception {
public:
    using vsp::vcl::Exception::Exception;
};

using TBroadItemEvent =
    std::function<void(vsp::vcl::TObject* sender, const std::string& mac, const std::string& ip,
                       const std::string& owner, const std::string& device, int id, bool valid)>;
using TProgressEvent = std::function<void(vsp::vcl::TObject* sender, int max, int position)>;

class TSCT : public vsp::vcl::TComponent {
public:
    explicit TSCT(vsp::vcl::TComponent* owner);
    ~TSCT() override;

    TBroadItemEvent OnBroadItem;
    TProgressEvent OnProgress;

    void Init();
    void Done();
    bool ChangeIp(const std::string& mac, const std::string& ip, const std::string& newIp,
                  const std::string& password);
    bool GetConfig(const std::string& ip, TConfigOmbrel& record);
    bool SetConfig(const TConfigOmbrel& record, const std::string& ip,
                   const std::string& loginPassword);
    bool BlinkLed(const std::string& ip);
    void Broadcast();
    std::string GetVersion();
    void SelectItem(int index);

private:
    sct::SctCore& Component();

    std::unique_ptr<sct::SctCore> m_component;
};
