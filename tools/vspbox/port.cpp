// `vspbox port set COMn [NAME=VALUE...]`, `vspbox port list`, `vspbox port remove COMn`.
#include "tools/vspbox/port.h"

#include "platform/kernel/ntddser.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/win32/file.h"
#include "platform/win32/registry.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/port_keys.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <vector>

namespace vspbox {

namespace {

constexpr ULONG kConfigHandleCode = 0x001B200C;
constexpr ULONG kReloadCode = 0x001B2004;

std::string Upper(std::string text) {
    for (char& character : text)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    return text;
}

std::string ReadPortName(const std::string& instance) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DeviceKeyPath(instance).c_str(), 0, KEY_READ, &key) != 0)
        return "";
    char name[256] = {};
    DWORD size = sizeof(name) - 1;
    DWORD type = 0;
    LONG result =
        RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return result == 0 && type == REG_SZ ? std::string(name) : "";
}

bool ParseNumber(const std::string& text, DWORD* value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    unsigned long long number = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        number = std::strtoull(text.c_str() + 2, &end, 16);
    else if (std::isdigit(static_cast<unsigned char>(text[0])))
        number = std::strtoull(text.c_str(), &end, 10);
    else
        return false;
    if (end == nullptr || *end != '\0' || number > 0xFFFFFFFFull)
        return false;
    *value = static_cast<DWORD>(number);
    return true;
}

bool ParseHex(const std::string& text, std::vector<BYTE>* bytes) {
    std::string list = text.substr(4);
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (item.empty() || item.size() > 2 ||
            item.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        bytes->push_back(static_cast<BYTE>(std::stoul(item, nullptr, 16)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

const char* StateText(vsp::DeviceNodeState state) {
    switch (state) {
    case vsp::DeviceNodeState::Started:
        return "started";
    case vsp::DeviceNodeState::Stopped:
        return "stopped";
    default:
        return "not started";
    }
}

std::string StatusText(std::int64_t code) {
    switch (code) {
    case 0:
        return "running";
    case 8:
        return "out of memory";
    case 0xE0000001:
        return "invalid configuration";
    case 0xE0000002:
        return "COM name in use";
    case 0xE0000003:
        return "data port in use";
    case 0xE0000004:
        return "control port in use";
    case -1:
        return "no status";
    default:
        return "status";
    }
}

int Set(Context& context, const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << "usage: vspbox port set COMn [NAME=VALUE...]\n";
        return 2;
    }
    std::map<std::string, std::string> settings;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::size_t equals = args[i].find('=');
        if (equals == std::string::npos || equals == 0) {
            std::cerr << "vspbox: not a NAME=VALUE setting: " << args[i] << "\n";
            return 2;
        }
        settings[args[i].substr(0, equals)] = args[i].substr(equals + 1);
    }
    BootedMachine machine(context);
    std::string error;
    std::optional<std::string> instance = EnsurePortNode(*machine, args[0], &error);
    if (!instance || !WritePortSettings(*machine, *instance, settings, &error)) {
        std::cerr << "vspbox: " << error << "\n";
        return 1;
    }
    std::string portName = ReadPortName(*instance);
    std::int64_t status = ApplyPortSettings(*machine, *instance, portName);
    std::printf("%s (%s): %s (LastError 0x%08llX)\n", portName.c_str(), instance->c_str(),
                StatusText(status).c_str(), static_cast<unsigned long long>(status & 0xFFFFFFFF));
    return machine.Shutdown() ? 0 : 1;
}

int List(Context& context, const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "usage: vspbox port list\n";
        return 2;
    }
    BootedMachine machine(context);
    for (const vsp::DeviceNodeInfo& node : machine->Pnp().Nodes()) {
        if (Upper(node.service) != "MIREL")
            continue;
        std::int64_t status = PortLastError(node.instanceId);
        std::printf("%-8s %-18s %-12s %s (0x%08llX)\n", ReadPortName(node.instanceId).c_str(),
                    node.instanceId.c_str(), StateText(node.state), StatusText(status).c_str(),
                    static_cast<unsigned long long>(status & 0xFFFFFFFF));
    }
    return machine.Shutdown() ? 0 : 1;
}

int Remove(Context& context, const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "usage: vspbox port remove COMn\n";
        return 2;
    }
    BootedMachine machine(context);
    std::optional<std::string> instance = FindPortNode(*machine, args[0]);
    if (!instance) {
        std::cerr << "vspbox: there is no port " << args[0] << "\n";
        return 1;
    }
    NTSTATUS status = machine->Pnp().Run(vsp::PnpManager::Action::Delete, *instance);
    if (!NT_SUCCESS(status)) {
        std::fprintf(stderr, "vspbox: the port could not be removed (0x%08X)\n",
                     static_cast<unsigned>(status));
        return 1;
    }
    std::cout << args[0] << " removed\n";
    return machine.Shutdown() ? 0 : 1;
}

} // namespace

std::optional<std::string> FindPortNode(vsp::Machine& machine, const std::string& portName) {
    for (const vsp::DeviceNodeInfo& node : machine.Pnp().Nodes())
        if (Upper(node.service) == "MIREL" &&
            Upper(ReadPortName(node.instanceId)) == Upper(portName))
            return node.instanceId;
    return std::nullopt;
}

std::optional<std::string> EnsurePortNode(vsp::Machine& machine, const std::string& portName,
                                          std::string* error) {
    if (std::optional<std::string> found = FindPortNode(machine, portName))
        return found;
    vsp::PnpManager& pnp = machine.Pnp();
    if (!NT_SUCCESS(pnp.InstallService("mirel", "\\SystemRoot\\System32\\drivers\\mirel.sys"))) {
        *error = "the mirel service could not be installed";
        return std::nullopt;
    }
    vsp::RootDeviceSpec spec;
    spec.service = "mirel";
    spec.description = "Virtual serial port (" + portName + ")";
    std::string instance;
    if (!NT_SUCCESS(pnp.CreateRootDevice(spec, &instance))) {
        *error = "the port's device node could not be created";
        return std::nullopt;
    }
    if (!WritePortSettings(machine, instance, {{"PortName", portName}}, error))
        return std::nullopt;
    return instance;
}

bool WritePortSettings(vsp::Machine&, const std::string& instance,
                       const std::map<std::string, std::string>& settings, std::string* error) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, DeviceKeyPath(instance).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
        *error = "the port's device key could not be opened";
        return false;
    }
    bool ok = true;
    for (const auto& [name, text] : settings) {
        DWORD number = 0;
        std::vector<BYTE> bytes;
        LONG result = 0;
        if (ParseNumber(text, &number)) {
            result = RegSetValueExA(key, name.c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&number), sizeof(number));
        } else if (text.rfind("hex:", 0) == 0) {
            if (!ParseHex(text, &bytes)) {
                *error = "not a byte list (hex:41,00,42): " + text;
                ok = false;
                break;
            }
            result = RegSetValueExA(key, name.c_str(), 0, REG_BINARY, bytes.data(),
                                    static_cast<DWORD>(bytes.size()));
        } else {
            result = RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>(text.size() + 1));
        }
        if (result != 0) {
            *error = "the value " + name + " could not be written";
            ok = false;
            break;
        }
    }
    RegCloseKey(key);
    return ok;
}

std::int64_t ApplyPortSettings(vsp::Machine& machine, const std::string& instance,
                               const std::string& portName) {
    std::optional<vsp::DeviceNodeInfo> node = machine.Pnp().Node(instance);
    bool running = node && node->state == vsp::DeviceNodeState::Started;
    HANDLE door = INVALID_HANDLE_VALUE;
    if (running) {
        std::string path = "\\\\.\\RoveDiroVOD" + portName;
        std::u16string widePath(path.begin(), path.end());
        door =
            CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, 3, 0, nullptr);
    }
    if (door != INVALID_HANDLE_VALUE) {
        DWORD returned = 0;
        DeviceIoControl(door, kConfigHandleCode, nullptr, 0, nullptr, 0, &returned, nullptr);
        DeviceIoControl(door, kReloadCode, nullptr, 0, nullptr, 0, &returned, nullptr);
        CloseHandle(door);
    } else {
        // Not running (or its door is gone with a name that changed): a fresh start.
        if (running)
            machine.Pnp().Run(vsp::PnpManager::Action::Stop, instance);
        machine.Pnp().Run(vsp::PnpManager::Action::Start, instance);
    }
    return PortLastError(instance);
}

void AddPortCommands(std::vector<Command>& table) {
    table.push_back({"port", "port set COMn [NAME=VALUE...] | port list | port remove COMn",
                     "creates, configures, lists and removes virtual ports",
                     [](Context& context, const std::vector<std::string>& args) {
                         if (args.empty()) {
                             std::cerr << "usage: vspbox port set|list|remove ...\n";
                             return 2;
                         }
                         std::vector<std::string> rest(args.begin() + 1, args.end());
                         if (args[0] == "set")
                             return Set(context, rest);
                         if (args[0] == "list")
                             return List(context, rest);
                         if (args[0] == "remove")
                             return Remove(context, rest);
                         std::cerr << "vspbox: unknown port command " << args[0] << "\n";
                         return 2;
                     }});
}

} // namespace vspbox
