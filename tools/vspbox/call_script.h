#pragma once
// `vspbox call --script FILE` and `vspbox call -`: a script of the language of
// call_script_syntax.h run against the automation objects of a booted machine, every member
// reached late-bound through IDispatch as the platform's scripts reach it.
//
// A failing member stops the script with its line, the member, its code and its error
// information ("line 4: Remove failed: an argument names nothing it has, or is out of its
// range (0x80070057)"); after `on error resume next` the failure is told the same way and the
// script goes on. A member that answers a success other than S_OK (S_FALSE) is told as only
// partly done. Results go to standard output, failures to standard error.

#include <string>
#include <vector>

namespace vspbox {

struct Context;

// `source`: a file's path, or "-" for standard input. Exit status: 0 when every member did all
// it was asked, 1 when one failed or did only part of it, 2 when the text is not a script (and
// then nothing ran).
int RunCallScript(Context& context, const std::string& source);

} // namespace vspbox
