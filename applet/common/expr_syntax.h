#pragma once
// The configurable syntax of the settings expression language: character classes, the keyword
// map of two-character operators, comment delimiters (none for expressions) and the operator
// tables that say which operand types each operator accepts and which operation it compiles to.
// One instance, built on first use (a function-local static, so the first use from any thread
// builds it once) and only read afterwards, from any thread.

#include "applet/common/expr_types.h"

#include <map>
#include <string>
#include <tuple>

// Character classes.
constexpr unsigned EXPR_CHAR_IDENT_START = 0x01;
constexpr unsigned EXPR_CHAR_IDENT = 0x02;
constexpr unsigned EXPR_CHAR_OPERATOR = 0x04;
constexpr unsigned EXPR_CHAR_STRING = 0x08;
constexpr unsigned EXPR_CHAR_CHARACTER = 0x10;

// Token kinds beside single operator characters (which are their own character code).
constexpr int EXPR_TOKEN_END = 0;
constexpr int EXPR_TOKEN_INVALID = -1;
constexpr int EXPR_TOKEN_CHARACTER = 127;
constexpr int EXPR_TOKEN_STRING = 128;
constexpr int EXPR_TOKEN_NUMBER = 129;
constexpr int EXPR_TOKEN_IDENTIFIER = 130;
constexpr int EXPR_TOKEN_GE = 131;    // >=
constexpr int EXPR_TOKEN_LE = 132;    // <=
constexpr int EXPR_TOKEN_EQ = 133;    // ==
constexpr int EXPR_TOKEN_NE = 134;    // !=
constexpr int EXPR_TOKEN_OR = 135;    // ||
constexpr int EXPR_TOKEN_AND = 136;   // &&
constexpr int EXPR_TOKEN_MATCH = 137; // ~~ (scanned, but no rule of the grammar takes it)

struct ExprOperatorRow {
    int resultType;
    ExprOperation operation;
};

class CExprSyntax {
public:
    // The language's syntax, built by InitExprOperators on first use.
    static const CExprSyntax& Get();

    unsigned CharacterClass(char character) const {
        return m_classes[static_cast<unsigned char>(character)];
    }
    // The token kind of a keyword text (two operator characters or an identifier), or 0.
    int Keyword(const std::string& text) const;
    // The row of an operator token for its operand types, or null when there is none.
    const ExprOperatorRow* FindUnary(int token, int operandType) const;
    const ExprOperatorRow* FindBinary(int token, int leftType, int rightType) const;

    const std::string& LineCommentStart() const { return m_lineComment; }
    const std::string& BlockCommentStart() const { return m_blockCommentStart; }
    const std::string& BlockCommentEnd() const { return m_blockCommentEnd; }

private:
    CExprSyntax();
    friend void InitExprOperators(CExprSyntax& syntax);

    unsigned m_classes[256] = {};
    std::map<std::string, int> m_keywords;
    std::string m_lineComment;
    std::string m_blockCommentStart;
    std::string m_blockCommentEnd;
    std::map<std::tuple<int, int>, ExprOperatorRow> m_unary;
    std::map<std::tuple<int, int, int>, ExprOperatorRow> m_binary;
};

// Fills the character classes, keywords and operator tables of the expression language.
void InitExprOperators(CExprSyntax& syntax);
