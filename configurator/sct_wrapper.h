#pragma once
// TSCT: the main window's wrapper of the discovery component Sct, an automation component of
// its own ("Sct.dll" beside the program, registered at every start). On first use it creates
// the component's object, reaches it through ISCT, and takes its events through the
// component's connection point, passing them on. A call the component fails raises
// EOleException in the caller, which the application shows.

#include "configurator/sct/config_ombrel.h"
#include "platform/com/unknown.h"
#include "platform/vcl/classes.h"

#include <functional>
#include <string>

struct ISCT;
struct IConnectionPoint;

class EOleException : public vsp::vcl::Exception {
public:
    using vsp::vcl::Exception::Exception;
};

using TBroadItemEvent =
    std::function<void(vsp::vcl::TObject* sender, const std::string& mac, const std::string& ip,
                       const std::string& owner, const std::string& device, int id, bool valid)>;
using TProgressEvent = std::function<void(vsp::vcl::TObject* sender, int max, int position)>;

// The component's module file, beside the program.
inline constexpr char kSctModule[] = "Sct.dll";

// Registers the component from the program's folder by its full path; false when it cannot.
bool RegisterSctComponent();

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
    class EventSink;

    ISCT& Component();
    void Disconnect();

    bool m_comInitialised = false;
    vsp::com::ComPtr<ISCT> m_component;
    vsp::com::ComPtr<IConnectionPoint> m_eventPoint;
    vsp::com::ComPtr<EventSink> m_sink;
    DWORD m_cookie = 0;
};
