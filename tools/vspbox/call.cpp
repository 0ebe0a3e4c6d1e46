// `vspbox call PROGID MEMBER[.MEMBER...] [ARGS...]`: any automation member by name, as a
// script calls it: the object made by its ProgID, the first member called with the arguments
// (text, converted as the member needs; hex:41,42 for byte lists), each further member on the
// object the previous one gave. The result is printed; a failure prints its error text, and a
// success other than S_OK says so and ends with exit 1. `call --script FILE` and `call -` run a
// script of such calls (call_script.h); `call --typelib` lists a type library (type_listing.h).

#include "tools/vspbox/automation.h"
#include "tools/vspbox/call_script.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/printable.h"
#include "tools/vspbox/type_listing.h"

#include <cstdio>
#include <iostream>

namespace vspbox {

namespace {

using vsp::com::ComPtr;
using vsp::com::Variant;

constexpr size_t kMaximumMembers = 16;

std::vector<std::string> SplitMembers(const std::string& path) {
    std::vector<std::string> members;
    size_t start = 0;
    while (start <= path.size() && members.size() <= kMaximumMembers) {
        size_t dot = path.find('.', start);
        members.push_back(path.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return members;
}

int RunCall(Context& context, const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "--typelib" && args.size() <= 2)
        return ListTypeLibrary(context, args.size() == 2 ? args[1] : kPortManagerProgId);
    if (args.size() == 1 && args[0] == "-")
        return RunCallScript(context, "-");
    if (args.size() == 2 && args[0] == "--script")
        return RunCallScript(context, args[1]);
    if (args.size() < 2 || args[0].starts_with("-")) {
        std::cerr << "usage: vspbox call PROGID MEMBER[.MEMBER...] [ARGS...] | --script FILE | - | "
                     "--typelib [PROGID]\n";
        return 2;
    }
    std::vector<std::string> members = SplitMembers(args[1]);
    if (members.size() > kMaximumMembers) {
        std::cerr << "vspbox: at most " << kMaximumMembers << " members in a row\n";
        return 2;
    }
    for (const std::string& member : members) {
        if (member.empty()) {
            std::cerr << "vspbox: an empty member name in " << Printable(args[1]) << "\n";
            return 2;
        }
    }
    std::vector<Variant> arguments;
    for (size_t i = 2; i < args.size(); ++i) {
        Variant value;
        std::string error;
        if (!Automation::Argument(args[i], &value, &error)) {
            std::cerr << "vspbox: " << error << "\n";
            return 2;
        }
        arguments.push_back(std::move(value));
    }
    BootedMachine machine(context);
    int result = 0;
    {
        std::string error;
        Automation& automation = machine.Automation();
        ComPtr<IDispatch> object = automation.Create(args[0], &error);
        if (!object) {
            std::cerr << "vspbox: "
                      << (automation.SetupError().empty() ? error : automation.SetupError())
                      << "\n";
            result = 1;
        }
        Variant value;
        // A member that answers a success other than S_OK (S_FALSE: RemoveAll that left a
        // port, UnlockPort of a port that was not locked) did not do all it was asked.
        std::string partly;
        for (size_t i = 0; object && i < members.size(); ++i) {
            Automation::Result call = Automation::Call(object.Get(), members[i],
                                                       i == 0 ? arguments : std::vector<Variant>());
            if (!call.Ok()) {
                std::cerr << "vspbox: " << call.error << "\n";
                result = 1;
                break;
            }
            if (call.result != S_OK && partly.empty())
                partly = Automation::PartlyDone(members[i], call.result);
            value = call.value;
            if (i + 1 < members.size()) {
                object = Automation::Object(value);
                if (!object) {
                    std::cerr << "vspbox: " << Printable(members[i]) << " gave no object\n";
                    result = 1;
                }
            }
        }
        if (result == 0) {
            std::cout << Automation::Describe(value) << "\n";
            if (!partly.empty()) {
                std::cerr << "vspbox: " << partly << "\n";
                result = 1;
            }
        }
    }
    return machine.Shutdown() ? result : 1;
}

} // namespace

void AddCallCommands(std::vector<Command>& table) {
    table.push_back({"call",
                     "call PROGID MEMBER[.MEMBER...] [ARGS...] | --script FILE | - | --typelib",
                     "calls an automation member by name on an object made by its ProgID and "
                     "prints the result, or runs a script of such calls; a member that does only "
                     "part of it (S_FALSE) ends with exit 1",
                     RunCall});
}

} // namespace vspbox
