/*
 * Provides fuzz entry points for the settings code; each drives one part of it with raw input
 * bytes and aborts through Check when an invariant breaks. FuzzSdfLoader loads the input as a
 * settings text and round-trips its values through CTextExchange. FuzzExpression compiles the
 * input as a validator over a fixed set of items and evaluates it for several values.
 * FuzzValueText uses the first byte to pick a value type and checks that the rest, once parsed,
 * prints and reparses to the same text.
 */
#include "applet/common/fuzz/fuzz_entries.h"

#include "applet/common/config_ex.h"
#include "applet/common/expr_compiler.h"
#include "applet/common/expr_minmax_machine.h"
#include "applet/common/value_conversion.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace vsp::fuzz {
namespace {

// Aborting, rather than returning an error, makes a broken invariant show as a crash that the
// fuzzer keeps.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "settings fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

// A medium that keeps every value as its text, by the settings text rules.
class CTextExchange : public CConfigExchange {
public:
    explicit CTextExchange(std::map<std::string, std::string>* texts)
        : CConfigExchange(TRUE, FALSE), m_texts(texts) {}

    // Groups carry no value and are refused. Storing writes the value's text under its name,
    // replacing any earlier text. Loading fails for a name with no text or with a text that does
    // not parse.
    BOOL ExchangeValue(LPCSTR name, void* data, CfgType type, CConfigValue* value) override {
        if (CfgTypeCode(type) == CFG_GROUP)
            return FALSE;
        if (IsStoring()) {
            CString text;
            ValueToText(data, &text, type);
            (*m_texts)[name] = std::string(text);
            return TRUE;
        }
        auto found = m_texts->find(name);
        return found != m_texts->end() && ValueFromText(found->second.c_str(), data, type);
    }

private:
    std::map<std::string, std::string>* m_texts;
};

// Evaluates the item's expressions and, with extractRange, its validator's range: an
// extraction runs the code up to 2^kMaxForks times, so it is done once per input.
void ExerciseItem(CConfigItem& item, bool extractRange = true) {
    size_t poolSize = item.GetStringPool().size();
    item.EvalStatus();
    item.EvalValidator();
    item.GetDisplayText();
    // Evaluations must leave the pool at the size it had before them.
    Check(item.GetStringPool().size() == poolSize, "an evaluation left strings in the pool");
    if (extractRange && item.GetValue() != nullptr && !item.GetValidatorExpression().IsEmpty()) {
        CConfigExprExtractMinMaxMachine machine(&item.GetStringPool());
        ExprValue min;
        ExprValue max;
        machine.Extract(item.GetValue(), item.GetValidatorCode(), &min, &max);
        // The extraction's CONCATs of known strings append to the pool, so it is trimmed
        // afterwards.
        item.TrimStringPool();
    }
}

} // namespace

int FuzzSdfLoader(const std::uint8_t* data, std::size_t size) {
    CConfigEx settings;
    CString error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // A failed load must leave no items and must give a message.
    if (!settings.LoadText(text, &error)) {
        Check(settings.GetItems().empty(), "a failed load left items behind");
        Check(!error.IsEmpty(), "a failed load gave no message");
        return 0;
    }
    for (const auto& item : settings.GetItems())
        ExerciseItem(*item);

    // Through a medium and back: every value must come back as it was.
    std::map<std::string, std::string> texts;
    CTextExchange store(&texts);
    Check(store.Exchange(&settings) == TRUE, "a store failed");
    std::map<std::string, std::string> before = texts;
    // Loading the texts back and storing again must reproduce the snapshot exactly, so each
    // value's text has to parse to a value that prints the same.
    CTextExchange load(&texts);
    load.SetStoring(FALSE);
    load.Exchange(&settings);
    CTextExchange again(&texts);
    again.Exchange(&settings);
    Check(texts == before, "a value changed on its way through a medium");
    return 0;
}

int FuzzExpression(const std::uint8_t* data, std::size_t size) {
    CConfigEx settings;
    CConfigItem* x = settings.AddItem("x", CFG_INT);
    settings.AddItem("b", CFG_BYTE);
    settings.AddItem("w", CFG_WORD);
    settings.AddItem("s", CFG_STRING)->GetValue()->FromString("text");
    settings.AddItem("bin", CFG_BINARY);
    settings.AddItem("g", CFG_GROUP);
    std::string text(reinterpret_cast<const char*>(data), size);
    // The input is cut at its first NUL because the compiler reads a C string; with no NUL, find
    // gives npos and the whole input is kept.
    text = text.substr(0, text.find('\0'));

    ExprStringPool& pool = x->GetStringPool();
    ExprCode& code = x->GetValidatorCode();
    int type = 0;
    try {
        CExprCompiler compiler;
        // Names resolve among the items added above, so inputs can reference settings of every
        // type, the group included.
        type = compiler.Compile(text.c_str(), &code, &pool,
                                [&](LPCSTR name) { return settings.FindItem(name); });
    } catch (const CCompilerException& exception) {
        char message[512];
        // A compile error is an accepted outcome, but it must carry a message.
        Check(exception.GetErrorMessage(message, sizeof message) == TRUE, "no error text");
        return 0;
    }
    Check(type == EXPR_NUMBER || type == EXPR_STRING, "an expression without a type");
    x->SetValidatorExpression(text.c_str());
    x->MarkStringPool();
    bool first = true;
    // The int extremes exercise the wrapping arithmetic. The range is extracted only for the first
    // value, since one extraction can run the code 4096 times.
    for (int value : {0, 1, -1, 100, INT32_MIN, INT32_MAX}) {
        ValueFromInt(value, x->GetValue()->GetData(), CFG_INT);
        ExerciseItem(*x, first);
        first = false;
    }
    return 0;
}

int FuzzValueText(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const CfgType kCodes[] = {CFG_BYTE,  CFG_CHAR,   CFG_WORD,   CFG_SHORT,
                                     CFG_DWORD, CFG_LONG,   CFG_INT,    CFG_UINT,
                                     CFG_FLOAT, CFG_DOUBLE, CFG_STRING, CFG_BINARY};
    // Bits 0 to 3 pick the base type modulo 12, so the first four codes each get two nibble
    // values; bits 4 to 7 add modifier flags. For example, 0x96 gives CFG_INT with CFG_IPADDR and
    // CFG_HEX.
    CfgType type = kCodes[(data[0] & 0x0F) % 12];
    if (data[0] & 0x10)
        type |= CFG_IPADDR;
    if (data[0] & 0x20)
        type |= CFG_NETORDER;
    if (data[0] & 0x40)
        type |= CFG_EXPONENT;
    if (data[0] & 0x80)
        type |= CFG_HEX;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));

    // Storage for any type: a number (up to 8 bytes), a text or a byte buffer.
    struct Storage {
        std::uint64_t number = 0;
        CString text;
        CByteBuffer buffer;
        // Picks the member able to hold the type: the CString for strings, the CByteBuffer for
        // binary, and the 8-byte number otherwise.
        void* For(CfgType type) {
            CfgType code = CfgTypeCode(type);
            return code == CFG_STRING ? static_cast<void*>(&text)
                                      : (code == CFG_BINARY ? static_cast<void*>(&buffer)
                                                            : static_cast<void*>(&number));
        }
    };
    Storage first;
    Storage second;
    void* value = first.For(type);
    // Input that does not parse has nothing to check.
    if (!ValueFromText(text.c_str(), value, type))
        return 0;
    CString printed;
    ValueToText(value, &printed, type);
    void* reread = second.For(type);
    // The first parse may normalise the input, so the check starts from the printed text, which
    // must parse and print back to itself.
    Check(ValueFromText(printed, reread, type) == TRUE, "a printed value does not parse");
    CString printedAgain;
    ValueToText(reread, &printedAgain, type);
    Check(printed == printedAgain, "a value changed on its way through its text");

    int number = 0;
    // The int conversions are only exercised; their results are not checked.
    ValueToInt(value, &number, type);
    ValueFromInt(number, reread, type);
    CByteBuffer buffer;
    if (HexTextToBinary(text.c_str(), &buffer)) {
        CString hex;
        BinaryToHexText(buffer, &hex);
        // Each byte prints as two hex digits.
        Check(static_cast<size_t>(hex.GetLength()) == buffer.Length() * 2u, "hex length");
    }
    return 0;
}

} // namespace vsp::fuzz
