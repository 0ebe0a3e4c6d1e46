#pragma once
// A computer's own loopback address. In loopback mode every computer on the host would bind
// 0.0.0.0 for its listening and broadcast ports, and two computers running at once would take
// each other's ports; a computer that owns an address of 127.0.0.0/8 binds there instead. The
// address is chosen at the computer's first boot, free of other computers and of the emulated
// device servers announced in the session, and kept in the state folder (the file "address"),
// so that the computer keeps it from boot to boot.

#include <cstdint>
#include <filesystem>

namespace vsp {

// The address the state folder keeps, chosen and written there when it keeps none; throws
// BootError when the file holds something else than a loopback address, or cannot be written.
// Called with the state folder locked.
std::uint32_t OwnLoopbackAddress(const std::filesystem::path& stateFolder);

} // namespace vsp
