#pragma once
// What `vspbox COMMAND --help`, `vspbox COMMAND VERB --help` and `vspbox help COMMAND [VERB]`
// print on standard output: the usage, what the command does, its options and an example.

#include <ostream>
#include <string>

namespace vspbox {

struct Command;

// The help of `command`, or of its verb `verb` (empty: the command's own help, which lists its
// verbs); false, printing nothing, when the command has no verb of that name.
bool PrintHelp(std::ostream& out, const Command& command, const std::string& verb);
// Whether `command` has a verb named `word`.
bool IsVerb(const Command& command, const std::string& word);
// The line that says what is wrong with `given`, the verb (empty: none) a command line gave
// `command`: "port needs a verb: add, set, ..." or "ds has no verb \"statsu\"", with a pointer
// to the help.
std::string VerbProblem(const std::string& command, const std::string& given);
// "usage: vspbox ds status IP [options]": the usage of one verb of `command`.
std::string VerbUsage(const std::string& command, const std::string& verb);
// The help of `vspbox help` itself.
void PrintHelpOfHelp(std::ostream& out);

} // namespace vspbox
