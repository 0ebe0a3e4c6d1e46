#pragma once
// The compiler of the settings expression language: a tokenizer over the language's syntax and
// a recursive-descent parser that type-checks an expression and appends its stack-machine code.
//
// Grammar, lowest precedence first (no short-circuit anywhere: every operand is evaluated):
//   conditional    := or [ "?" conditional ":" conditional ]   (branches of one type)
//   or             := and { "||" and }
//   and            := bitor { "&&" bitor }
//   bitor          := bitxor { "|" bitxor }
//   bitxor         := bitand { "^" bitand }
//   bitand         := relation { "&" relation }
//   relation       := additive [ ("<" | ">" | ">=" | "<=" | "==" | "!=") additive ]
//   additive       := multiplicative { ("+" | "-") multiplicative }
//   multiplicative := unary { ("*" | "/") unary }
//   unary          := ("!" | "+" | "-") unary | primary
//   primary        := "(" conditional ")" | 'c' | number | "text" | identifier
// A conditional's code is: true branch, false branch, condition, SELECT.
//
// Errors are thrown as CCompilerException; the numbers and texts are part of the language.
// Nesting deeper than kMaxNesting levels (parentheses, branches, unary operators) is refused
// with error 105 instead of exhausting the stack.

#include "applet/common/expr_syntax.h"
#include "applet/common/expr_types.h"
#include "platform/ui/mfc_core.h"

#include <deque>
#include <functional>

class CConfigItem;

class CCompilerException : public CException {
    DECLARE_DYNAMIC(CCompilerException)
public:
    CCompilerException(int number, int line, LPCSTR message)
        : m_number(number), m_line(line), m_message(message) {}

    int GetNumber() const { return m_number; }
    int GetLine() const { return m_line; }
    const CString& GetMessage() const { return m_message; }
    // "line %d: error %04d: %s", cut to the buffer.
    BOOL GetErrorMessage(LPSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const override;

private:
    int m_number;
    int m_line;
    CString m_message;
};

// Resolves a setting's name to its item, or null when no setting has that name.
using ExprNameResolver = std::function<CConfigItem*(LPCSTR name)>;

class CExprCompiler {
public:
    static constexpr int kMaxNesting = 256;

    struct Token {
        int kind = EXPR_TOKEN_END;
        int line = 1;
        DWORD value = 0;             // number, character code or pool position
        CConfigItem* item = nullptr; // identifier: the setting of that name, or null
    };

    CExprCompiler() = default;
    CExprCompiler(const CExprCompiler&) = delete;
    CExprCompiler& operator=(const CExprCompiler&) = delete;

    // Compiles text and appends its code after the list's last instruction; string literals are
    // appended to the pool. Returns the expression's type (EXPR_NUMBER or EXPR_STRING); throws
    // CCompilerException on the first error, which may leave instructions and literals behind.
    int Compile(LPCSTR text, ExprCode* code, ExprStringPool* pool,
                const ExprNameResolver& resolver);

    // The tokenizer.
    Token ScanToken();
    const Token& PeekToken(size_t ahead = 0);
    Token NextToken();

private:
    [[noreturn]] void Error(int number, LPCSTR message) const;
    int ReadEscaped(); // one character of a literal, with escapes
    void Emit(const ExprInstruction& instruction);
    void EmitOperation(ExprOperation operation);

    int Conditional();
    int Or();
    int And();
    int BitOr();
    int BitXor();
    int BitAnd();
    int Relation();
    int Additive();
    int Multiplicative();
    int Unary();
    int Primary();
    // One left-associative level: of a logical operator (no type check), or of one or two
    // operators looked up in the binary table (error 102 with missingRow when no row fits).
    int LogicalLevel(int (CExprCompiler::*operand)(), int token, ExprOperation operation);
    int TypedLevel(int (CExprCompiler::*operand)(), int first, int second, LPCSTR missingRow);
    void Enter();
    void Leave() { --m_depth; }

    const CExprSyntax& m_syntax = CExprSyntax::Get();
    const char* m_cursor = nullptr;
    int m_line = 1;
    int m_depth = 0;
    std::deque<Token> m_lookAhead;
    ExprCode* m_code = nullptr;
    size_t m_insert = 0; // new instructions go at this index
    ExprStringPool* m_pool = nullptr;
    const ExprNameResolver* m_resolver = nullptr;
};
