#pragma once
// The machine as the product's setup leaves it for the control panel: the port driver's
// vsp.inf, the install folder registered as the tools' App Path, and the applet library as the
// ports' co-installer.

#include <string>

namespace vspbox {

// The applet library the control panel loads.
inline constexpr char kPanelLibrary[] = "nvlpanel.cpl";

// Sets it up where it is missing; what went wrong, or empty.
std::string SetUpProduct();

} // namespace vspbox
