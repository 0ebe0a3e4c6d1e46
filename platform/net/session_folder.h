#pragma once
// The session folder: files that the processes of one user's session share (named objects of the
// machines, the emulated device servers' announcements). It is $VSPBOX_SESSION_DIR when set, else
// /dev/shm/vsp-<uid>, else <temp>/vsp-<uid>; a test program sets its own, so that its machines
// and the programs it starts never meet another test's.

#include <filesystem>

namespace vsp::net {

std::filesystem::path SessionFolder();

} // namespace vsp::net
