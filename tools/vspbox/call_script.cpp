/*
 * Runs a parsed script against automation objects. RunCallScript reads the text from a file or
 * standard input, parses it, boots a machine and hands the statements to a ScriptRun. ScriptRun
 * walks the statements, turns expressions into Variants, keeps named values in a map and calls
 * members late-bound by name. Each problem is thrown as a Failure and caught per statement in Run,
 * which prints it with its line. Run recurses through loop bodies via ForEach and Turn, so the
 * failed, partly-done and stopped flags are shared by every level of one run.
 */
#include "tools/vspbox/call_script.h"

#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/dispatch_driver.h"
#include "platform/com/enum_variant.h"
#include "tools/vspbox/automation.h"
#include "tools/vspbox/call_script_syntax.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/printable.h"
#include "tools/vspbox/type_listing.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>

namespace vspbox {

namespace {

using script::Expression;
using script::ExpressionPointer;
using script::Statement;
using vsp::com::ComPtr;
using vsp::com::Variant;

// A script's text is read up to this size.
constexpr std::size_t kMaximumScriptBytes = 1 << 20;
// Loops of a run take at most this many turns in all.
constexpr long kMaximumTurns = 100000;
// Byte lists a script makes hold at most this many bytes.
constexpr long kMaximumBytes = 4096;

// A statement that cannot go on; told with its line.
struct Failure {
    std::string message;
};

// Script names are case-insensitive, so `Port` and `PORT` set and read the same map entry.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "line 3: Remove failed: ... (0x80070057)", or with the object's own words when it left
// error information.
std::string CallFailure(const std::string& member, const vsp::com::DispatchCall& call,
                        std::size_t given) {
    // An unknown name is told without a code, since the code adds nothing to the message.
    if (call.result == DISP_E_UNKNOWNNAME)
        return "the object has no member " + Printable(member);
    // Under DISP_E_EXCEPTION the object's own code (call.failure) is the one that matters; any
    // other failure is the invoke result itself.
    HRESULT code = call.result == DISP_E_EXCEPTION ? call.failure : call.result;
    // The object's description may span lines, so its line breaks are kept instead of escaped.
    if (call.result == DISP_E_EXCEPTION && !call.description.empty())
        return Printable(member) + " failed (" + Automation::Code(code) +
               "): " + Printable(vsp::ToAnsi(call.description), LineBreaks::Keep);
    return Printable(member) + " failed: " + Automation::Words(code, given) + " (" +
           Automation::Code(code) + ")";
}

// The object a value holds. An object given as IDispatch is called through that very
// interface: one object may have several dual interfaces (a configuration and its
// collections), and asking it for IDispatch would give its default one.
ComPtr<IDispatch> ObjectOf(const Variant& value, const std::string& what) {
    // Only VT_DISPATCH and VT_UNKNOWN can hold an object; a null pointer in either is the script's
    // Nothing and gets its own message.
    const VARIANT* v = value.Get();
    if (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN)
        throw Failure{what + " is not an object"};
    if (v->punkVal == nullptr)
        throw Failure{what + " is no object (Nothing)"};
    if (v->vt == VT_DISPATCH)
        return ComPtr<IDispatch>(v->pdispVal);
    // A value held as IUnknown is asked for IDispatch, since members are called by name.
    ComPtr<IDispatch> object;
    if (FAILED(
            v->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(object.Receive()))))
        throw Failure{what + " is an object that cannot be called by name"};
    return object;
}

// Executes statements one by one; variables, the loop turn count and the error mode last for the
// whole run, across nested loops.
class ScriptRun {
public:
    explicit ScriptRun(Automation& automation) : m_automation(automation) {}

    // False when a failure stopped the run.
    bool Run(const std::vector<Statement>& statements) {
        // Each statement is tried on its own. After `on error resume next` a failure is printed
        // and the next statement runs; otherwise the run ends.
        for (const Statement& statement : statements) {
            try {
                Execute(statement);
            } catch (const Failure& failure) {
                std::cerr << "vspbox: line " << statement.line << ": " << failure.message << "\n";
                m_failed = true;
                // m_stopped means a loop body already ended the run deeper down, so even
                // resume-next does not continue here.
                if (!m_resumeOnError || m_stopped)
                    return false;
            }
            // A failure inside a loop body makes Turn set m_stopped and ForEach return normally;
            // this check carries that stop out through every enclosing Run, up to the top.
            if (m_stopped)
                return false;
        }
        return true;
    }

    bool Failed() const { return m_failed; }
    bool PartlyDone() const { return m_partlyDone; }

private:
    void Execute(const Statement& statement) {
        // Kept so that partly-done messages printed by Invoke carry the statement's line.
        m_line = statement.line;
        switch (statement.kind) {
        case Statement::Kind::Set:
            // A name simply takes the value, object or not; `set x = obj` and `x = 5` both end
            // here.
            m_variables[Lower(statement.name)] = Evaluate(*statement.value);
            return;
        // The owner is the chain up to its last member. The new value is appended after that
        // member's own arguments, so `a.Item(2) = 5` puts Item with (2, 5).
        case Statement::Kind::Put: {
            const Expression& target = *statement.target;
            Variant value = Evaluate(*statement.value);
            std::size_t last = target.members.size() - 1;
            Variant owner = Resolve(target, last);
            std::vector<Variant> arguments = Arguments(target.members[last].arguments);
            arguments.push_back(std::move(value));
            Invoke(owner, target.members[last].name,
                   statement.objectPut ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT,
                   std::move(arguments));
            return;
        }
        case Statement::Kind::Call:
            // The call's result is thrown away; only its failure or partly-done answer matters.
            Evaluate(*statement.target);
            return;
        case Statement::Kind::Print: {
            std::string line;
            for (const ExpressionPointer& value : statement.values)
                line += (&value == &statement.values.front() ? "" : " ") +
                        Automation::Describe(Evaluate(*value));
            std::cout << Printable(line) << "\n";
            return;
        }
        case Statement::Kind::ForEach:
            ForEach(statement);
            return;
        case Statement::Kind::Help: {
            // Lists the members of the evaluated object; DescribeMembers puts its error text in
            // `text` when it fails.
            ComPtr<IDispatch> object = ObjectOf(Evaluate(*statement.value), "help's value");
            std::string text;
            if (!DescribeMembers(object.Get(), &text))
                throw Failure{text};
            std::cout << text;
            return;
        }
        case Statement::Kind::ResumeOnError:
            // The mode changes only from here on; statements that already failed stay failed.
            m_resumeOnError = true;
            return;
        case Statement::Kind::StopOnError:
            m_resumeOnError = false;
            return;
        }
    }

    // for each: through the collection's enumerator (_NewEnum); a collection that gives none
    // (E_NOTIMPL) is walked by position through its Count and its Item (or Items).
    void ForEach(const Statement& loop) {
        // The enumerator is asked for through DISPID_NEWENUM. Its exception information is cleared
        // unread, because any failure simply falls back to walking by position.
        ComPtr<IDispatch> collection = ObjectOf(Evaluate(*loop.value), "for each's collection");
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        Variant enumerator;
        EXCEPINFO exception{};
        HRESULT asked =
            collection->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                               &none, enumerator.Receive(), &exception, nullptr);
        vsp::com::ClearExceptionInfo(&exception);
        const VARIANT* given = enumerator.Get();
        ComPtr<IEnumVARIANT> items;
        // When the enumerator is got, its end (anything other than S_OK with one item) ends the
        // loop, and Count is never asked.
        if (SUCCEEDED(asked) && (given->vt == VT_UNKNOWN || given->vt == VT_DISPATCH) &&
            given->punkVal != nullptr &&
            SUCCEEDED(given->punkVal->QueryInterface(IEnumVARIANT::kIid,
                                                     reinterpret_cast<void**>(items.Receive())))) {
            for (;;) {
                Variant item;
                ULONG fetched = 0;
                if (items->Next(1, item.Receive(), &fetched) != S_OK || fetched != 1)
                    return;
                if (!Turn(loop, std::move(item)))
                    return;
            }
        }
        // The fallback is taken on any failed request or on a result that is no enumerator, not
        // only on E_NOTIMPL.
        Variant owner(collection.Get());
        Variant count = Invoke(owner, "Count", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
        // Count is converted in place to a 32-bit integer; text such as "3" is accepted too.
        if (FAILED(VariantChangeType(count.Get(), count.Get(), 0, VT_I4)))
            throw Failure{"for each's collection gives no number as its Count"};
        std::string item = "Item";
        std::u16string name = u"Item";
        LPOLESTR names[] = {name.data()};
        DISPID id = DISPID_UNKNOWN;
        // A collection that does not resolve "Item" is called through "Items" instead; that name
        // is not checked here, so a missing one fails on the first turn.
        if (collection->GetIDsOfNames(IID_NULL, names, 1, 0, &id) != S_OK)
            item = "Items";
        // Positions run from 0 to Count - 1; a Count of 0 or less runs no turn.
        for (LONG index = 0; index < count.Get()->lVal; ++index) {
            // The body's statements moved m_line on, so each Item call is told against the loop's
            // own line again.
            m_line = loop.line;
            Variant at =
                Invoke(owner, item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant(index)});
            if (!Turn(loop, std::move(at)))
                return;
        }
    }

    // One turn of a loop with its name holding `item`; false when the loop is to end.
    bool Turn(const Statement& loop, Variant item) {
        // The count covers every loop of the run together: two loops of 60000 turns each fail on
        // the 100001st turn overall.
        if (++m_turns > kMaximumTurns)
            throw Failure{"loops took more than " + std::to_string(kMaximumTurns) + " turns"};
        // The loop's name keeps the last item after the loop ends.
        m_variables[Lower(loop.name)] = std::move(item);
        if (!Run(loop.body)) {
            m_stopped = true;
            return false;
        }
        return true;
    }

    std::vector<Variant> Arguments(const std::vector<ExpressionPointer>& expressions) {
        std::vector<Variant> arguments;
        for (const ExpressionPointer& expression : expressions)
            arguments.push_back(expression ? Evaluate(*expression) : Variant::Missing());
        return arguments;
    }

    Variant Invoke(const Variant& owner, const std::string& member, WORD flags,
                   std::vector<Variant> arguments) {
        ComPtr<IDispatch> object = ObjectOf(owner, "the value before ." + Printable(member));
        // Taken before the arguments are moved into the call, so the failure text still knows how
        // many were passed.
        std::size_t given = arguments.size();
        vsp::com::DispatchCall call =
            vsp::com::InvokeByName(object.Get(), vsp::Utf16(member), flags, std::move(arguments));
        if (FAILED(call.result))
            throw Failure{CallFailure(member, call, given)};
        // A success other than S_OK is told on standard error and flagged, but its value is still
        // returned and the run goes on.
        if (call.result != S_OK) {
            std::cerr << "vspbox: line " << m_line << ": "
                      << Automation::PartlyDone(member, call.result) << "\n";
            m_partlyDone = true;
        }
        return std::move(call.value);
    }

    // The value of a chain up to (not including) member `end`.
    Variant Resolve(const Expression& chain, std::size_t end) {
        std::size_t first = 0;
        Variant value;
        if (chain.kind == Expression::Kind::Function) {
            value = Function(chain);
        } else if (auto known = m_variables.find(Lower(chain.head)); known != m_variables.end()) {
            value = known->second;
        } else {
            // Not a name given a value: the longest start of the chain that is a registered
            // ProgID ("Ombrel.PortManager") makes a new object.
            std::string progId;
            // Only the first `end` members can belong to a ProgID, so a put's target member is
            // never taken into one.
            for (std::size_t parts = end; parts >= 1 && progId.empty(); --parts) {
                std::string candidate = chain.head;
                for (std::size_t i = 0; i < parts; ++i)
                    candidate += "." + chain.members[i].name;
                CLSID clsid{};
                std::u16string wide = vsp::Utf16(candidate);
                // A start in which any member has arguments cannot be a ProgID and is skipped.
                bool plain = std::none_of(
                    chain.members.begin(), chain.members.begin() + parts,
                    [](const script::MemberCall& member) { return !member.arguments.empty(); });
                if (plain && SUCCEEDED(CLSIDFromProgID(wide.c_str(), &clsid))) {
                    progId = candidate;
                    first = parts;
                }
            }
            if (progId.empty())
                throw Failure{Printable(chain.head) +
                              " is neither a name given a value nor the start of a ProgID"};
            value = Create(progId);
        }
        for (std::size_t i = first; i < end; ++i)
            value = Invoke(value, chain.members[i].name, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                           Arguments(chain.members[i].arguments));
        return value;
    }

    Variant Create(const std::string& progId) {
        std::string error;
        ComPtr<IDispatch> object = m_automation.Create(progId, &error);
        if (!object)
            throw Failure{error};
        return Variant(object.Get());
    }

    // Names are matched case-insensitively, and every argument is evaluated before the name is
    // checked.
    Variant Function(const Expression& call) {
        std::string name = Lower(call.head);
        std::vector<Variant> arguments = Arguments(call.arguments);
        if (name == "createobject") {
            Variant text;
            if (arguments.size() != 1 ||
                FAILED(VariantChangeType(text.Get(), arguments[0].Get(), 0, VT_BSTR)))
                throw Failure{"CreateObject takes one ProgID"};
            // The ProgID may come from any value that converts to text.
            return Create(vsp::com::ToAnsi(text.Get()->bstrVal));
        }
        if (name == "bytes")
            return ByteArray(arguments, 0, arguments.size(), 0);
        if (name == "bytetable") {
            if (arguments.size() < 2)
                throw Failure{"ByteTable takes its rows, its columns and then its bytes"};
            LONG rows = Whole(arguments[0], "ByteTable's rows");
            LONG columns = Whole(arguments[1], "ByteTable's columns");
            if (rows == 0 || columns == 0)
                throw Failure{"a ByteTable has at least one row and one column"};
            return ByteArray(arguments, 2, static_cast<std::size_t>(rows), columns);
        }
        throw Failure{"there is no function " + Printable(call.head) +
                      " (Bytes, ByteTable and CreateObject are)"};
    }

    // Limited to 0..kMaximumBytes, so that rows and columns stay small before they are multiplied.
    LONG Whole(const Variant& value, const std::string& what) {
        Variant number;
        if (FAILED(VariantChangeType(number.Get(), value.Get(), 0, VT_I4)) ||
            number.Get()->lVal < 0 || number.Get()->lVal > kMaximumBytes)
            throw Failure{what + " must be a number from 0 to " + std::to_string(kMaximumBytes)};
        return number.Get()->lVal;
    }

    // A byte array of the arguments from `from`: one dimension of `rows` bytes when `columns`
    // is 0, else `rows` by `columns`, filled row by row (missing bytes are 0).
    Variant ByteArray(const std::vector<Variant>& arguments, std::size_t from, std::size_t rows,
                      LONG columns) {
        // ByteTable(2, 3, 1, 2, 3, 4) gives a size of 6: row 0 holds 1 2 3, row 1 holds 4 0 0. A
        // table whose product exceeds 4096, or more bytes than places, is refused.
        std::size_t size = columns == 0 ? rows : rows * static_cast<std::size_t>(columns);
        if (size > static_cast<std::size_t>(kMaximumBytes) || arguments.size() - from > size)
            throw Failure{"a byte list holds at most " + std::to_string(kMaximumBytes) +
                          " bytes, and a table no more than its rows by its columns"};
        std::vector<BYTE> bytes(size);
        for (std::size_t i = from; i < arguments.size(); ++i) {
            Variant byte;
            // Each byte must convert to VT_UI1, so 256 or -1 fails rather than wrapping.
            if (FAILED(VariantChangeType(byte.Get(), arguments[i].Get(), 0, VT_UI1)))
                throw Failure{"a byte is a number from 0 to 255 (&HFF)"};
            bytes[i - from] = byte.Get()->bVal;
        }
        if (columns == 0)
            return Automation::ByteArray(bytes);
        // The rightmost dimension is stored first.
        SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(columns), 0},
                                    {static_cast<ULONG>(rows), 0}};
        SAFEARRAY* array = SafeArrayCreate(VT_UI1, 2, bounds);
        void* data = nullptr;
        if (array == nullptr || FAILED(SafeArrayAccessData(array, &data))) {
            SafeArrayDestroy(array);
            throw Failure{"the byte table could not be made"};
        }
        std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(data));
        // Access is released before the array is handed to the Variant.
        SafeArrayUnaccessData(array);
        return Variant::AdoptArray(array);
    }

    // Text keeps a string's own characters, while any other value is shown as Describe gives it;
    // this is what `&` joins.
    std::string Text(const Variant& value) {
        if (value.Get()->vt == VT_BSTR)
            return vsp::com::ToAnsi(value.Get()->bstrVal);
        return Automation::Describe(value);
    }

    Variant Evaluate(const Expression& expression) {
        switch (expression.kind) {
        case Expression::Kind::Number:
            // Script numbers are already limited to 32 bits by the parser.
            return Variant(static_cast<LONG>(expression.number));
        case Expression::Kind::Text:
            return Variant(vsp::FromAnsi(expression.text));
        case Expression::Kind::Boolean:
            return Variant::Boolean(expression.number != 0);
        case Expression::Kind::Nothing:
            return Variant(static_cast<IDispatch*>(nullptr));
        case Expression::Kind::Join: {
            std::string joined;
            for (const ExpressionPointer& part : expression.arguments)
                joined += Text(Evaluate(*part));
            return Variant(vsp::FromAnsi(joined));
        }
        case Expression::Kind::Negate: {
            Variant value = Evaluate(*expression.arguments[0]);
            // INT32_MIN is refused because its negation does not fit in a LONG.
            if (FAILED(VariantChangeType(value.Get(), value.Get(), 0, VT_I4)) ||
                value.Get()->lVal == INT32_MIN)
                throw Failure{"only a number can be negative"};
            return Variant(-value.Get()->lVal);
        }
        case Expression::Kind::Same: {
            Variant left = Evaluate(*expression.arguments[0]);
            Variant right = Evaluate(*expression.arguments[1]);
            auto object = [](const Variant& value) -> IUnknown* {
                const VARIANT* v = value.Get();
                if (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN)
                    throw Failure{"is compares objects only"};
                return v->punkVal;
            };
            // Both sides must be objects; Nothing equals only Nothing. Two non-null values are
            // compared as objects by SameObject, not by their interface pointers.
            IUnknown* a = object(left);
            IUnknown* b = object(right);
            return Variant::Boolean(a == nullptr || b == nullptr ? a == b
                                                                 : vsp::com::SameObject(a, b));
        }
        case Expression::Kind::Chain:
        case Expression::Kind::Function:
            // A bare chain and a function call with members both resolve through their last
            // member.
            return Resolve(expression, expression.members.size());
        }
        return {};
    }

    Automation& m_automation;
    std::map<std::string, Variant> m_variables; // by lower-case name
    std::size_t m_line = 0;
    long m_turns = 0;
    // Off at the start, so the first failure ends the run until `on error resume next`.
    bool m_resumeOnError = false;
    bool m_failed = false;
    bool m_partlyDone = false;
    bool m_stopped = false; // a failure inside a loop ends the run
};

// Standard input is used when source is "-"; anything else is opened in binary.
bool ReadScript(const std::string& source, std::string* text, std::string* error) {
    std::ifstream file;
    if (source != "-") {
        file.open(source, std::ios::binary);
        if (!file) {
            *error = "cannot read the script " + Printable(source);
            return false;
        }
    }
    std::istream& in = source == "-" ? std::cin : file;
    // One byte more than the limit is asked for, so a script that is too long shows up as gcount
    // exceeding the limit: a file of 1048581 bytes reads 1048577 and is refused.
    text->assign(kMaximumScriptBytes + 1, '\0');
    in.read(text->data(), static_cast<std::streamsize>(text->size()));
    text->resize(static_cast<std::size_t>(in.gcount()));
    if (text->size() > kMaximumScriptBytes) {
        *error = "a script is at most " + std::to_string(kMaximumScriptBytes) + " bytes";
        return false;
    }
    // The lines are parsed as text, so a NUL byte refuses the whole script.
    if (text->find('\0') != std::string::npos) {
        *error = "the script holds a NUL byte: it is no text";
        return false;
    }
    return true;
}

} // namespace

int RunCallScript(Context& context, const std::string& source) {
    std::string text;
    std::string error;
    // A script that cannot be read or parsed exits 2 before any machine is booted.
    if (!ReadScript(source, &text, &error)) {
        std::cerr << "vspbox: " << error << "\n";
        return 2;
    }
    script::ParseResult parsed = script::Parse(text);
    if (!parsed.error.empty()) {
        std::cerr << "vspbox: " << parsed.error << "\n";
        return 2;
    }
    BootedMachine machine(context);
    int result = 0;
    {
        Automation& automation = machine.Automation();
        // A setup error ends with 1 and no statement runs.
        if (!automation.SetupError().empty()) {
            std::cerr << "vspbox: " << automation.SetupError() << "\n";
            result = 1;
        } else {
            ScriptRun run(automation);
            run.Run(parsed.statements);
            // Run's own return value is not needed: the flags already cover a stop, a resumed
            // failure and a partly done member.
            result = run.Failed() || run.PartlyDone() ? 1 : 0;
        }
    }
    // A shutdown that fails turns any result into 1.
    return machine.Shutdown() ? result : 1;
}

} // namespace vspbox
