#pragma once
// The version of this system's programs (vspbox, pellport, dsemu), as `--version` prints it.

namespace vsp {

inline constexpr char kVersion[] = "1.0";

} // namespace vsp
