/*
 * Builds and looks up the syntax tables of the expression language. Get constructs the single
 * instance on its first call, and the constructor has InitExprOperators fill the character
 * classes, the keyword map and the unary and binary operator tables. Those tables are keyed by
 * token and operand types, and the lookup members only read them afterwards. ExprOperationName
 * maps an operation to its listing name by its position in the enum.
 */
#include "applet/common/expr_syntax.h"

const CExprSyntax& CExprSyntax::Get() {
    static const CExprSyntax syntax;
    return syntax;
}

CExprSyntax::CExprSyntax() {
    InitExprOperators(*this);
}

// A text that is not a keyword gives 0, the value of EXPR_TOKEN_END.
int CExprSyntax::Keyword(const std::string& text) const {
    auto found = m_keywords.find(text);
    return found == m_keywords.end() ? 0 : found->second;
}

const ExprOperatorRow* CExprSyntax::FindUnary(int token, int operandType) const {
    auto found = m_unary.find({token, operandType});
    return found == m_unary.end() ? nullptr : &found->second;
}

// The operand types are part of the key, so mixed types, such as a number plus a string, find no
// row and give null.
const ExprOperatorRow* CExprSyntax::FindBinary(int token, int leftType, int rightType) const {
    auto found = m_binary.find({token, leftType, rightType});
    return found == m_binary.end() ? nullptr : &found->second;
}

void InitExprOperators(CExprSyntax& syntax) {
    // Letters and the underscore may start an identifier, while digits may only continue one. The
    // lower-case index assumes contiguous letters, as in ASCII.
    for (int character = 'A'; character <= 'Z'; ++character) {
        syntax.m_classes[character] = EXPR_CHAR_IDENT_START | EXPR_CHAR_IDENT;
        syntax.m_classes[character - 'A' + 'a'] = EXPR_CHAR_IDENT_START | EXPR_CHAR_IDENT;
    }
    syntax.m_classes[static_cast<unsigned char>('_')] = EXPR_CHAR_IDENT_START | EXPR_CHAR_IDENT;
    for (int character = '0'; character <= '9'; ++character)
        syntax.m_classes[character] = EXPR_CHAR_IDENT;
    // Characters given no class here keep class 0.
    syntax.m_classes[static_cast<unsigned char>('"')] = EXPR_CHAR_STRING;
    syntax.m_classes[static_cast<unsigned char>('\'')] = EXPR_CHAR_CHARACTER;
    for (char character : std::string("()~/*-+!:?|&<>=^"))
        syntax.m_classes[static_cast<unsigned char>(character)] = EXPR_CHAR_OPERATOR;

    // Only two-character operators are keywords; no identifier is.
    syntax.m_keywords = {
        {"||", EXPR_TOKEN_OR},    {"&&", EXPR_TOKEN_AND}, {"==", EXPR_TOKEN_EQ},
        {"!=", EXPR_TOKEN_NE},    {"<=", EXPR_TOKEN_LE},  {">=", EXPR_TOKEN_GE},
        {"~~", EXPR_TOKEN_MATCH},
    };

    using Op = ExprOperation;
    auto binary = [&](int token, int left, int right, int result, Op operation) {
        syntax.m_binary[{token, left, right}] = {result, operation};
    };
    const int n = EXPR_NUMBER;
    const int s = EXPR_STRING;
    binary('+', n, n, n, Op::Add);
    binary('+', s, s, s, Op::Concat);
    binary('-', n, n, n, Op::Sub);
    binary('*', n, n, n, Op::Mul);
    binary('/', n, n, n, Op::Div);
    binary('&', n, n, n, Op::BitAnd);
    binary('|', n, n, n, Op::BitOr);
    binary('^', n, n, n, Op::BitXor);
    binary(EXPR_TOKEN_EQ, n, n, n, Op::Eq);
    // String comparisons compile to their own operations, but like the number ones they yield a
    // number.
    binary(EXPR_TOKEN_EQ, s, s, n, Op::StrEq);
    binary(EXPR_TOKEN_NE, n, n, n, Op::Ne);
    binary(EXPR_TOKEN_NE, s, s, n, Op::StrNe);
    binary('>', n, n, n, Op::Gt);
    binary('>', s, s, n, Op::StrGt);
    binary('<', n, n, n, Op::Lt);
    binary('<', s, s, n, Op::StrLt);
    binary(EXPR_TOKEN_GE, n, n, n, Op::Ge);
    binary(EXPR_TOKEN_GE, s, s, n, Op::StrGe);
    binary(EXPR_TOKEN_LE, n, n, n, Op::Le);
    binary(EXPR_TOKEN_LE, s, s, n, Op::StrLe);

    syntax.m_unary[{'+', n}] = {n, Op::Pos};
    syntax.m_unary[{'-', n}] = {n, Op::Neg};
    syntax.m_unary[{'!', n}] = {n, Op::Not};
    // '!' accepts either type and always gives a number.
    syntax.m_unary[{'!', s}] = {n, Op::Not};
}

const char* ExprOperationName(ExprOperation operation) {
    // The names must stay in the enum's declaration order, because the operation's underlying
    // value indexes them.
    static const char* const kNames[] = {
        "SELECT", "NOT",    "OR",    "AND",    "POS",   "NEG",   "ADD",   "SUB",    "MUL",
        "DIV",    "BITAND", "BITOR", "BITXOR", "NE",    "EQ",    "GT",    "LT",     "GE",
        "LE",     "STRNE",  "STREQ", "STRGT",  "STRLT", "STRGE", "STRLE", "CONCAT",
    };
    auto index = static_cast<size_t>(operation);
    // A value past the table's end gives "?" instead of reading out of bounds.
    return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "?";
}
