/*
 * Looks a port up by walking the manager's list from position 0 to Count minus 1 and reading each
 * port's Config Name, so a port is found by its name and never by a position. PortConfig reads the
 * Config object, both here and for other callers.
 */
#include "tools/vspbox/port_finder.h"

#include "platform/base/text.h"
#include "tools/vspbox/automation.h"

namespace vspbox {

ListedPort FindPort(IDispatch* manager, const std::string& name) {
    using vsp::com::Variant;
    Automation::Result count = Automation::Call(manager, "Count");
    // A failed Count, or one that is not a VT_I4, counts as zero ports, so the search finds
    // nothing.
    LONG total = count.Ok() && count.value.Get()->vt == VT_I4 ? count.value.Get()->lVal : 0;
    for (LONG i = 0; i < total; ++i) {
        vsp::com::ComPtr<IDispatch> port =
            Automation::Object(Automation::Call(manager, "Item", {Variant(i)}).value);
        vsp::com::ComPtr<IDispatch> config = PortConfig(port.Get());
        if (!config)
            continue;
        std::string portName = Automation::Describe(Automation::Call(config.Get(), "Name").value);
        // Both names go through FromAnsi before the case-blind compare, and the first match in
        // list order wins.
        if (vsp::EqualsIgnoringCase(vsp::FromAnsi(portName), vsp::FromAnsi(name)))
            return {port, i};
    }
    return {};
}

vsp::com::ComPtr<IDispatch> PortConfig(IDispatch* port) {
    if (port == nullptr)
        return nullptr;
    return Automation::Object(Automation::Call(port, "Config").value);
}

} // namespace vspbox
