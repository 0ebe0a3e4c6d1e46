/*
 * Turns expression text into stack-machine instructions in one pass. ScanToken classifies
 * characters through the language's syntax tables, and PeekToken and NextToken keep scanned tokens
 * in a deque so the parser can look ahead. Each grammar level parses its operands, finds the
 * operator row for their types, and emits the operation after them. Compile resets the cursor,
 * line, depth, lookahead and insertion index on every call, so one compiler can be reused.
 * Instructions are inserted at m_insert rather than appended, which lets Conditional move its
 * branches in front of the condition. Every error throws CCompilerException with the scanner's
 * current line.
 */
#include "applet/common/expr_compiler.h"

#include "applet/common/config_item.h"
#include "platform/win32/crt32.h"

#include <cctype>
#include <cstdio>
#include <string>

IMPLEMENT_DYNAMIC(CCompilerException, CException)

BOOL CCompilerException::GetErrorMessage(LPSTR buffer, UINT maxLength, UINT* helpContext) const {
    if (helpContext != nullptr)
        *helpContext = 0;
    if (buffer == nullptr || maxLength == 0)
        return FALSE;
    // snprintf always ends the buffer with a terminator, so a long text is cut to maxLength - 1
    // characters.
    std::snprintf(buffer, maxLength, "line %d: error %04d: %s", m_line, m_number,
                  static_cast<LPCSTR>(m_message));
    return TRUE;
}

namespace {

constexpr char kNewlineInConstant[] = "newline in constant";

// The relation level accepts just one of these six tokens and does not repeat.
bool IsRelationOperator(int kind) {
    return kind == '<' || kind == '>' || kind == EXPR_TOKEN_GE || kind == EXPR_TOKEN_LE ||
           kind == EXPR_TOKEN_EQ || kind == EXPR_TOKEN_NE;
}

} // namespace

void CExprCompiler::Error(int number, LPCSTR message) const {
    throw CCompilerException(number, m_line, message);
}

int CExprCompiler::Compile(LPCSTR text, ExprCode* code, ExprStringPool* pool,
                           const ExprNameResolver& resolver) {
    // A null text compiles as empty. Primary then meets the end token and raises error 12.
    m_cursor = text != nullptr ? text : "";
    m_line = 1;
    m_depth = 0;
    m_lookAhead.clear();
    m_code = code;
    // Starting at the list's size makes the new code follow whatever instructions the list already
    // holds.
    m_insert = code->size();
    m_pool = pool;
    m_resolver = &resolver;

    int type = Conditional();
    if (PeekToken().kind != EXPR_TOKEN_END)
        Error(13, "expecting end of expression");
    return type;
}

// The character is returned as unsigned, so bytes above 127 don't turn negative. A backslash
// before the end or a line break is error 2, and an unknown escape gives the escaped character
// itself, so \" gives ".
int CExprCompiler::ReadEscaped() {
    char character = *m_cursor;
    if (character != '\\') {
        ++m_cursor;
        return static_cast<unsigned char>(character);
    }
    char escaped = m_cursor[1];
    if (escaped == '\0' || escaped == '\n')
        Error(2, kNewlineInConstant);
    m_cursor += 2;
    switch (escaped) {
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return static_cast<unsigned char>(escaped);
    }
}

CExprCompiler::Token CExprCompiler::ScanToken() {
    Token token;
    token.line = m_line;
    // Line breaks are counted while skipping, so later errors report the scanner's line.
    while (std::isspace(static_cast<unsigned char>(*m_cursor))) {
        if (*m_cursor == '\n')
            ++m_line;
        ++m_cursor;
    }
    // The expression syntax defines no comment delimiters, so there is nothing more to skip.

    char first = *m_cursor;
    unsigned characterClass = m_syntax.CharacterClass(first);
    if (first == '\0') {
        token.kind = EXPR_TOKEN_END;
    } else if (characterClass & EXPR_CHAR_OPERATOR) {
        // Two operator characters become one token only when the syntax table knows the pair as a
        // keyword. Otherwise only the first character is consumed, and the second starts the next
        // token.
        int pair = 0;
        if (m_syntax.CharacterClass(m_cursor[1]) & EXPR_CHAR_OPERATOR)
            pair = m_syntax.Keyword(std::string(m_cursor, 2));
        token.kind = pair != 0 ? pair : static_cast<unsigned char>(first);
        m_cursor += pair != 0 ? 2 : 1;
    } else if (characterClass & EXPR_CHAR_IDENT_START) {
        const char* start = m_cursor;
        while (m_syntax.CharacterClass(*m_cursor) & EXPR_CHAR_IDENT)
            ++m_cursor;
        std::string name(start, m_cursor);
        // Names in the keyword table become that keyword. Other names are resolved now, but an
        // unknown one fails only when Primary reaches it, with error 104.
        if (int keyword = m_syntax.Keyword(name)) {
            token.kind = keyword;
        } else {
            token.kind = EXPR_TOKEN_IDENTIFIER;
            token.item = (*m_resolver)(name.c_str());
        }
    } else if (characterClass & EXPR_CHAR_STRING) {
        // The literal's text is added to the pool, and the token carries its index. The pool keeps
        // the entry even if compilation fails later.
        ++m_cursor;
        std::string text;
        while (*m_cursor != '"') {
            if (*m_cursor == '\0' || *m_cursor == '\n')
                Error(2, kNewlineInConstant);
            text += static_cast<char>(ReadEscaped());
        }
        ++m_cursor;
        m_pool->push_back(CString(std::string_view(text)));
        token.kind = EXPR_TOKEN_STRING;
        token.value = static_cast<DWORD>(m_pool->size() - 1);
    } else if (characterClass & EXPR_CHAR_CHARACTER) {
        // Exactly one character or escape must stand between the quotes. An empty pair is error 3,
        // and a missing closing quote is error 2.
        ++m_cursor;
        if (*m_cursor == '\'')
            Error(3, "empty character constant");
        if (*m_cursor == '\0' || *m_cursor == '\n' || *m_cursor == '"')
            Error(2, kNewlineInConstant);
        token.value = static_cast<DWORD>(ReadEscaped());
        if (*m_cursor != '\'')
            Error(2, kNewlineInConstant);
        ++m_cursor;
        token.kind = EXPR_TOKEN_CHARACTER;
    } else if (std::isdigit(static_cast<unsigned char>(first))) {
        char* end = nullptr;
        // Windows' 32-bit strtol: a number above 2147483647 reads as 2147483647.
        LONG number = crt32::strtol(m_cursor, &end, 10);
        if (end == m_cursor)
            Error(4, "invalid number");
        m_cursor = end;
        token.kind = EXPR_TOKEN_NUMBER;
        token.value = static_cast<DWORD>(number);
    } else {
        // An unknown character is consumed as INVALID, which no level accepts. Primary then
        // reports error 12, or Compile reports error 13.
        ++m_cursor;
        token.kind = EXPR_TOKEN_INVALID;
    }
    return token;
}

// Scans until the deque holds ahead + 1 tokens. The returned reference points into the deque, so
// callers read it before NextToken pops that token.
const CExprCompiler::Token& CExprCompiler::PeekToken(size_t ahead) {
    while (m_lookAhead.size() <= ahead)
        m_lookAhead.push_back(ScanToken());
    return m_lookAhead[ahead];
}

CExprCompiler::Token CExprCompiler::NextToken() {
    if (m_lookAhead.empty())
        return ScanToken();
    Token token = m_lookAhead.front();
    m_lookAhead.pop_front();
    return token;
}

// Inserting shifts any later instructions back. Outside a conditional, m_insert equals the size,
// so this is an append.
void CExprCompiler::Emit(const ExprInstruction& instruction) {
    m_code->insert(m_code->begin() + static_cast<std::ptrdiff_t>(m_insert), instruction);
    ++m_insert;
}

void CExprCompiler::EmitOperation(ExprOperation operation) {
    Emit(ExprInstruction::MakeOperation(operation));
}

// Enter and Leave count nesting. A thrown error skips Leave, but Compile resets the depth on the
// next call.
void CExprCompiler::Enter() {
    if (++m_depth > kMaxNesting)
        Error(105, "expression nested too deeply");
}

int CExprCompiler::Conditional() {
    Enter();
    size_t conditionStart = m_insert;
    int type = Or();
    if (PeekToken().kind == '?') {
        NextToken();
        // The branches' code goes before the condition's, so that SELECT finds the condition
        // on top of the two values.
        size_t conditionLength = m_insert - conditionStart;
        // Example "x ? 1 : 2": the code is first [push x]. The insertion point rewinds to index 0,
        // so the branches go before x, giving [1, 2, x]. m_insert then moves past the condition to
        // 3, and SELECT follows.
        m_insert = conditionStart;
        int trueType = Conditional();
        if (PeekToken().kind != ':')
            Error(101, "invalid conditional statement syntax");
        NextToken();
        int falseType = Conditional();
        // SELECT pushes either branch's value, so both branches must have one type for the result
        // type to hold.
        if (trueType != falseType)
            Error(101, "conditional statement type mismatch");
        m_insert += conditionLength;
        EmitOperation(ExprOperation::Select);
        type = trueType;
    }
    Leave();
    return type;
}

int CExprCompiler::LogicalLevel(int (CExprCompiler::*operand)(), int token,
                                ExprOperation operation) {
    // Logical operators take operands of either type and give a number.
    int type = (this->*operand)();
    // Operands are combined left to right, so "a || b || c" emits a b OR c OR. The result is
    // always a number.
    while (PeekToken().kind == token) {
        NextToken();
        (this->*operand)();
        EmitOperation(operation);
        type = EXPR_NUMBER;
    }
    return type;
}

int CExprCompiler::TypedLevel(int (CExprCompiler::*operand)(), int first, int second,
                              LPCSTR missingRow) {
    int type = (this->*operand)();
    // Left associativity comes from this loop. "8 - 2 - 1" emits 8 2 SUB 1 SUB, which evaluates to
    // 5. Each operator is looked up by both operand types.
    for (int kind; (kind = PeekToken().kind) == first || kind == second;) {
        NextToken();
        int rightType = (this->*operand)();
        const ExprOperatorRow* row = m_syntax.FindBinary(kind, type, rightType);
        if (row == nullptr)
            Error(102, missingRow);
        EmitOperation(row->operation);
        type = row->resultType;
    }
    return type;
}

int CExprCompiler::Or() {
    return LogicalLevel(&CExprCompiler::And, EXPR_TOKEN_OR, ExprOperation::Or);
}

int CExprCompiler::And() {
    return LogicalLevel(&CExprCompiler::BitOr, EXPR_TOKEN_AND, ExprOperation::And);
}

// Bitwise operators take numbers only: a string's payload is a pool position, not a number.
constexpr char kMissingBitwiseRow[] = "unable to find &, | or ^ operator";

// The same token is passed twice because this level has only one operator.
int CExprCompiler::BitOr() {
    return TypedLevel(&CExprCompiler::BitXor, '|', '|', kMissingBitwiseRow);
}

int CExprCompiler::BitXor() {
    return TypedLevel(&CExprCompiler::BitAnd, '^', '^', kMissingBitwiseRow);
}

int CExprCompiler::BitAnd() {
    return TypedLevel(&CExprCompiler::Relation, '&', '&', kMissingBitwiseRow);
}

// Only one relation is taken. In "a < b < c" the second '<' is left unconsumed, so Compile fails
// with error 13.
int CExprCompiler::Relation() {
    int leftType = Additive();
    int kind = PeekToken().kind;
    if (!IsRelationOperator(kind))
        return leftType;
    NextToken();
    int rightType = Additive();
    const ExprOperatorRow* row = m_syntax.FindBinary(kind, leftType, rightType);
    if (row == nullptr)
        Error(102, "unable to find relation operator");
    EmitOperation(row->operation);
    return row->resultType;
}

int CExprCompiler::Additive() {
    return TypedLevel(&CExprCompiler::Multiplicative, '+', '-', "unable to find + or - operator");
}

int CExprCompiler::Multiplicative() {
    return TypedLevel(&CExprCompiler::Unary, '*', '/', "unable to find * or / operator");
}

// Unary operators recurse and count toward the nesting limit. The row is looked up by the
// operand's type, so an operator that has no row for a string gives error 102.
int CExprCompiler::Unary() {
    int kind = PeekToken().kind;
    if (kind != '!' && kind != '+' && kind != '-')
        return Primary();
    NextToken();
    Enter();
    int operandType = Unary();
    Leave();
    const ExprOperatorRow* row = m_syntax.FindUnary(kind, operandType);
    if (row == nullptr)
        Error(102, "unable to find unary operator");
    EmitOperation(row->operation);
    return row->resultType;
}

int CExprCompiler::Primary() {
    Token token = NextToken();
    switch (token.kind) {
    case '(': {
        int type = Conditional();
        // The closing parenthesis is consumed with NextToken, so anything else there is error 11.
        if (NextToken().kind != ')')
            Error(11, "right parenthes expected");
        return type;
    }
    // A character constant pushes its code as a number, so 'A' is the number 65.
    case EXPR_TOKEN_CHARACTER:
    case EXPR_TOKEN_NUMBER:
        Emit(ExprInstruction::MakePush(ExprValue::Number(static_cast<std::int32_t>(token.value))));
        return EXPR_NUMBER;
    case EXPR_TOKEN_STRING:
        // A string is pushed as its pool index.
        Emit(ExprInstruction::MakePush(ExprValue::PooledString(token.value)));
        return EXPR_STRING;
    case EXPR_TOKEN_IDENTIFIER: {
        if (token.item == nullptr)
            Error(104, "unknown setting");
        int type = 0;
        // String settings give EXPR_STRING and integer settings give EXPR_NUMBER. Any other type,
        // or a setting without a value, is error 103.
        if (CfgTypeCode(token.item->GetType()) == CFG_STRING)
            type = EXPR_STRING;
        else if (CfgIsIntegerCode(token.item->GetType()))
            type = EXPR_NUMBER;
        if (type == 0 || token.item->GetValue() == nullptr)
            Error(103, "unsupported value type of identifier");
        Emit(ExprInstruction::MakePush(ExprValue::Reference(type, token.item->GetValue())));
        return type;
    }
    default:
        Error(12, "primary expected (number, character, literal, identifier, l-parenthes)");
    }
}
