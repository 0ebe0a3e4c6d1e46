#pragma once
// The Plug and Play manager: root-enumerated device nodes kept in the registry, driver images
// loaded by service name, and the state requests sent from its own thread.

#include <string>
#include <vector>

namespace vsp {

class PnpManager {
public:
    PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // Boot: starts every root-enumerated device node the registry lists.
    void StartRootDevices();
    // Shutdown: removes every device and unloads every driver, in order.
    void Shutdown();
    // What shutdown could not remove.
    std::vector<std::string> LeftOver() const;
};

} // namespace vsp
