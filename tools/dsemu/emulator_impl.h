#pragma once
// The inside of an emulator: the core every channel shares, and one object per channel: the
// command port (command_port.h), the data port over UDP or TCP (data_port.h), the Telnet port
// (telnet_port.h), the serial side (serial_port.h) and the converter riding on them
// (converter_port.h). This class starts, stops and reboots them together and carries the
// public calls to the channel they concern.

#include "tools/dsemu/command_port.h"
#include "tools/dsemu/converter_port.h"
#include "tools/dsemu/core.h"
#include "tools/dsemu/data_port.h"
#include "tools/dsemu/dsemu.h"
#include "tools/dsemu/serial_port.h"
#include "tools/dsemu/telnet_port.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dsemu {

class Emulator::Impl {
public:
    explicit Impl(Config config);
    ~Impl();

    bool Start(std::string& error);
    void Stop();
    bool Running() const;

    const Config& Configuration() const { return m_core.GetConfig(); }
    State Snapshot() const;
    std::optional<std::string> Setting(const std::string& name) const;
    std::map<std::string, std::string> Settings() const;
    bool SetSetting(const std::string& name, const std::string& value);
    std::string SerialDevicePath() const;
    Knobs GetKnobs() const;
    void SetKnobs(const Knobs& knobs);
    FrameLog& Log() { return m_core.Log(); }
    bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
    bool SendData(const std::vector<std::uint8_t>& bytes);
    void SetPin(int pin, int level);
    void PressSetupButton();
    void PowerUpWithSetupButton();
    void Reboot();
    void SerialInput(const std::vector<std::uint8_t>& bytes);
    // Runs `change` on the device under the state lock and wakes the waiters.
    void ChangeDevice(const std::function<void(Device&)>& change);

private:
    bool BuildDevice(std::string& error);
    void CloseChannels();
    void ScheduleReboot();
    void RebootNow();
    void FinishBoot();
    void SendPinReport(const std::string& report, const std::optional<Endpoint>& target);

    Core m_core;
    std::atomic<bool> m_started{false}; // written by Start/Stop, read anywhere
    // The channels, each the loop thread's (and Start/Stop's while it does not run).
    CommandPort m_command;
    DataPort m_data;
    TelnetPort m_telnet;
    SerialPort m_serial;
    ConverterPort m_converter;
};

} // namespace dsemu
