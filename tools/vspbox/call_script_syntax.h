#pragma once
// The script language of `vspbox call --script`: a small part of the language the platform's
// scripts are written in, enough to drive an automation library as such a script does.
//
//   set m = Ombrel.PortManager          ' an object made by its ProgID, kept in a name
//   set c = m.GetDefaultConfig          ' members in a chain, arguments on any of them
//   c.StopChars.AddNew 13, 2            ' a call without parentheses
//   c.MaxLength = 5                     ' a property put (set c.StopChars = s for an object)
//   c.StartChars = Bytes(2, &H1B)       ' a byte list; ByteTable(2, 2, 1, 2, 3, 4) has two
//   m.Add c                             ' dimensions; Nothing is no object
//   for each p in m                     ' a collection one item at a time
//       print p.Config.Name, p.LockPort
//   next
//   on error resume next                ' failures are told and the script goes on
//   help c                              ' the members of an object, with their help strings
//
// Names, keywords and members are found without regard to case. A line holds one statement;
// ' and rem start a comment. Texts are in double quotes ("" for a quote inside); numbers are
// decimal or &H hexadecimal; & joins texts; `a is b` tells whether two values are one
// object. Every input has its bound (kMaximum... below).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vspbox::script {

inline constexpr std::size_t kMaximumLineLength = 1000;
inline constexpr std::size_t kMaximumLines = 10000;
inline constexpr std::size_t kMaximumNesting = 16; // loops in loops, parentheses in parentheses
inline constexpr std::size_t kMaximumArguments = 32;

struct Expression;
using ExpressionPointer = std::unique_ptr<Expression>;

// One step of a chain: a member and its arguments.
struct MemberCall {
    std::string name;
    std::vector<ExpressionPointer> arguments;
};

struct Expression {
    enum class Kind {
        Number,   // `number`
        Text,     // `text`
        Boolean,  // `number` is 0 or 1
        Nothing,  // no object
        Chain,    // `head` (a name, or a ProgID's first part) then `members`
        Function, // `head` (Bytes, ByteTable, CreateObject) with `arguments`
        Join,     // `arguments` joined as texts
        Negate,   // minus `arguments[0]`
        Same,     // `arguments[0]` is `arguments[1]`: the same object (or both Nothing)
    };
    Kind kind = Kind::Number;
    long long number = 0;
    std::string text;
    std::string head;
    std::vector<MemberCall> members;
    std::vector<ExpressionPointer> arguments;
};

struct Statement {
    enum class Kind {
        Set,           // `name` = `value` (set NAME = ..., or NAME = ...)
        Put,           // `target`'s last member = `value`
        Call,          // `target` called, its result dropped
        Print,         // `values` on one line
        ForEach,       // `name` takes each item of `value` in turn for `body`
        Help,          // the members of `value`
        ResumeOnError, // on error resume next
        StopOnError,   // on error goto 0
    };
    Kind kind = Kind::Call;
    std::size_t line = 0;
    bool objectPut = false; // `set` before a put: the value is an object (DISPATCH_PROPERTYPUTREF)
    std::string name;
    ExpressionPointer target;
    ExpressionPointer value;
    std::vector<ExpressionPointer> values;
    std::vector<Statement> body;
};

struct ParseResult {
    std::vector<Statement> statements;
    std::string error; // "line N: ..." when the text is not a script
};

ParseResult Parse(const std::string& text);

} // namespace vspbox::script
