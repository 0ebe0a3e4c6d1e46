// The program's values in the registry.

#include "configurator/main_form.h"

#include "platform/win32/registry.h"

#include <vector>

namespace {

constexpr char kKey[] = "SOFTWARE\\Pellax\\Corvex\\";
constexpr char kTestPortValue[] = "PortaSerial";
constexpr char kDefaultIpValue[] = "IPPadrao";
constexpr char kSelectedPortsValue[] = "SelectedPorts";
constexpr char kTestPortDefault[] = "COM1";
constexpr char kDefaultIpDefault[] = "192.168.0.121";
// Values longer than this are no value of the program's.
constexpr DWORD kMaxValue = 1024;

// Opens the program's key under HKEY_LOCAL_MACHINE for the object's lifetime, creating it if it is
// absent. Every method tests m_key first; while it is null, Exists is false, Read gives an empty
// string and Write does nothing.
class Key {
public:
    Key() {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                        nullptr);
    }
    ~Key() {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool Exists(const char* name) const {
        return m_key != nullptr &&
               RegQueryValueExA(m_key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
    // Reads only REG_SZ values of at most kMaxValue bytes. Any other type, a larger size or a
    // failed query gives an empty string.
    std::string Read(const char* name) const {
        DWORD type = 0;
        DWORD size = 0;
        if (m_key == nullptr ||
            RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ || size > kMaxValue)
            return std::string();
        // The buffer is one byte longer than the reported size and filled with zeros, so the text
        // is terminated even when it was stored without its terminator.
        std::vector<char> buffer(size + 1, '\0');
        if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                             &size) != ERROR_SUCCESS)
            return std::string();
        // The string stops at the first zero byte, so anything stored after one is dropped.
        return buffer.data();
    }
    // The size passed includes the terminator, so the stored value ends with one.
    void Write(const char* name, const std::string& value) const {
        if (m_key != nullptr)
            RegSetValueExA(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
    }

private:
    HKEY m_key = nullptr;
};

} // namespace

void TfrmVspMain::ReadSettings() {
    Key key;
    // Missing values are first written with their defaults. A value that reads as empty still
    // falls back to the default in memory.
    if (!key.Exists(kTestPortValue))
        key.Write(kTestPortValue, kTestPortDefault);
    if (!key.Exists(kDefaultIpValue))
        key.Write(kDefaultIpValue, kDefaultIpDefault);
    TestPort = key.Read(kTestPortValue);
    if (TestPort.empty())
        TestPort = kTestPortDefault;
    DefaultIp = key.Read(kDefaultIpValue);
    if (DefaultIp.empty())
        DefaultIp = kDefaultIpDefault;
}

void TfrmVspMain::WriteSettings() {
    Key key;
    key.Write(kTestPortValue, TestPort);
    key.Write(kDefaultIpValue, DefaultIp);
}

void TfrmVspMain::WriteSelectedPorts(const std::string& ports) {
    // A temporary key, opened and closed within this one write.
    Key().Write(kSelectedPortsValue, ports);
}
