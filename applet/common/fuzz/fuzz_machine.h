#pragma once
// The machine a fuzz program runs its inputs in: booted once, in a temporary state folder, and
// shut down when the program exits.

namespace vsp::fuzz {

void StartFuzzMachine();

} // namespace vsp::fuzz
