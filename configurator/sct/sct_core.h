#pragma once
// The working of Sct, the configurator's discovery component: it finds converters by a
// broadcast of the status request, reads and writes their whole configuration, changes their
// IP address and blinks their LEDs, all over the device-server protocol on UDP port 65535
// (README.md says what it sends for each call). The calls block the calling thread (waits on
// the machine clock); events are called on it.

#include "configurator/sct/config_ombrel.h"
#include "platform/win32/winsock.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sct {

struct FoundConverter {
    std::string mac;
    std::string ip;
    std::string owner;
    std::string deviceName;
    int id = 0; // its position in the order of discovery
    bool valid = false;
};

class SctCore {
public:
    // How long a discovery listens, how long a request waits for its reply (each of its tries).
    static constexpr DWORD kDiscoveryTime = 1500;
    // A discovery asks again after this long (the same request, within its listening time), so
    // that a converter which was restarting or whose datagram was lost is still found.
    static constexpr DWORD kDiscoveryRepeat = 500;
    static constexpr DWORD kReplyTime = 1000;
    static constexpr int kTries = 3;
    static constexpr int kProgressSteps = 15;

    SctCore() = default;
    ~SctCore();
    SctCore(const SctCore&) = delete;
    SctCore& operator=(const SctCore&) = delete;

    std::function<void(const FoundConverter&)> OnBroadItem;
    std::function<void(int max, int position)> OnProgress;

    // Starts Windows Sockets and opens the component's socket; false when it cannot.
    bool Init();
    void Done();

    void Broadcast();
    const std::vector<FoundConverter>& Items() const { return m_items; }
    // The converter the next calls are about (an index outside the list selects none).
    void SelectItem(int index);
    int SelectedItem() const { return m_selected; }

    // The record's Password is the login password going in; the converter's own coming out.
    bool GetConfig(const std::string& ip, TConfigOmbrel& record);
    // The record's Password is the password the converter shall have.
    bool SetConfig(const TConfigOmbrel& record, const std::string& ip,
                   const std::string& loginPassword);
    bool ChangeIp(const std::string& mac, const std::string& ip, const std::string& newIp,
                  const std::string& password);
    bool BlinkLed(const std::string& ip);
    std::string GetVersion() const;

private:
    // Sends the request to the converter's UDP 65535 and returns the reply's text (none after
    // the tries); a request without a reply (a reboot) is only sent.
    std::optional<std::string> Ask(ULONG address, const std::string& request);
    void Send(ULONG address, const std::string& text);
    // The next datagram waiting: its text and sender; none when nothing waits.
    std::optional<std::pair<std::string, sockaddr_in>> Receive();
    bool Login(ULONG address, const std::string& password);

    SOCKET m_socket = INVALID_SOCKET;
    bool m_started = false;
    unsigned m_sequence = 0;
    std::vector<FoundConverter> m_items;
    int m_selected = -1;
};

} // namespace sct
