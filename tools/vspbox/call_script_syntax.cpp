/*
 * Parses script text into a tree of Statements. Parse splits the text into lines; each line is cut
 * into tokens by Tokens and parsed by a LineParser. The LineParser descends from `is` through `&`
 * and unary minus down to literals, parentheses and name chains. ParseLine picks a keyword
 * statement or falls back to a chain statement. Parse keeps a stack of open for each loops, places
 * each statement in the innermost body and stops at the first error, which it reports with its
 * line number.
 */
#include "tools/vspbox/call_script_syntax.h"

#include "tools/vspbox/printable.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <sstream>
#include <stdexcept>

namespace vspbox::script {

namespace {

// Tokens always ends its list with an End token, which Peek and Take rely on at the end of a line.
struct Token {
    enum class Kind { Name, Number, Text, Symbol, End };
    Kind kind = Kind::End;
    std::string text; // the name as written, the text's characters, or the symbol
    long long number = 0;
};

// A line that is no statement; caught per line and told with its number.
struct SyntaxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keywords and function names are matched without regard to case.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsNamePart(char c) {
    return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Digits are accumulated in 64 bits and checked after each one. For example, &HFFFFFFFF reaches
// 4294967295 and is returned as -1, and &H80000000 becomes -2147483648, while decimal 2147483648
// is refused as too large.
long long NumberOf(const std::string& digits, int base) {
    long long value = 0;
    for (char c : digits) {
        int digit = std::isdigit(static_cast<unsigned char>(c)) != 0
                        ? c - '0'
                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        value = value * base + digit;
        // Numbers are 32-bit as the members take them; &HFFFFFFFF is -1, as in the platform's
        // scripts.
        if (value > 0xFFFFFFFFLL)
            throw SyntaxError("the number " + digits + " is too large");
    }
    if (base == 10 && value > INT_MAX)
        throw SyntaxError("the number " + digits + " is too large");
    return base == 16 && value > INT_MAX ? value - 0x100000000LL : value;
}

// An apostrophe outside a text starts a comment that runs to the end of the line. Spaces, tabs and
// carriage returns only separate tokens.
std::vector<Token> Tokens(const std::string& line) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '\'') {
            break;
        } else if (IsNameStart(c)) {
            size_t end = i;
            while (end < line.size() && IsNamePart(line[end]))
                ++end;
            tokens.push_back({Token::Kind::Name, line.substr(i, end - i)});
            i = end;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            size_t end = i;
            while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])) != 0)
                ++end;
            // `12ab` is refused rather than read as the number 12 followed by a name.
            if (end < line.size() && IsNameStart(line[end]))
                throw SyntaxError("a number runs into a name: " + Printable(line.substr(i)));
            std::string digits = line.substr(i, end - i);
            tokens.push_back({Token::Kind::Number, digits, NumberOf(digits, 10)});
            i = end;
        } else if (c == '&' && i + 1 < line.size() && (line[i + 1] == 'h' || line[i + 1] == 'H')) {
            size_t end = i + 2;
            while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end])) != 0)
                ++end;
            std::string digits = line.substr(i + 2, end - i - 2);
            // `&H` with no digits, or `&H1G`, is refused.
            if (digits.empty() || (end < line.size() && IsNamePart(line[end])))
                throw SyntaxError("not a hexadecimal number: " + Printable(line.substr(i)));
            tokens.push_back({Token::Kind::Number, "&H" + digits, NumberOf(digits, 16)});
            i = end;
        } else if (c == '"') {
            std::string text;
            size_t at = i + 1;
            for (;; ++at) {
                if (at >= line.size())
                    throw SyntaxError("a text has no closing \"");
                if (line[at] == '"') {
                    // A doubled quote inside a text stands for one quote: "a""b" gives a"b.
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        text += '"';
                        ++at;
                        continue;
                    }
                    break;
                }
                text += line[at];
            }
            tokens.push_back({Token::Kind::Text, text});
            i = at + 1;
        } else if (std::string(".,()=&-").find(c) != std::string::npos) {
            tokens.push_back({Token::Kind::Symbol, std::string(1, c)});
            ++i;
        } else {
            throw SyntaxError("unexpected " + Printable(std::string(1, c)));
        }
    }
    // The closing End token.
    tokens.push_back({});
    return tokens;
}

// One line's statement from its tokens.
class LineParser {
public:
    explicit LineParser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    // Positions past the end are clamped to the final End token, so looking ahead never reads
    // outside the list.
    const Token& Peek(size_t ahead = 0) const {
        return m_tokens[std::min(m_at + ahead, m_tokens.size() - 1)];
    }
    bool AtEnd() const { return Peek().kind == Token::Kind::End; }
    bool IsSymbol(const char* symbol, size_t ahead = 0) const {
        return Peek(ahead).kind == Token::Kind::Symbol && Peek(ahead).text == symbol;
    }
    bool IsWord(const char* word, size_t ahead = 0) const {
        return Peek(ahead).kind == Token::Kind::Name && Lower(Peek(ahead).text) == word;
    }
    // m_at may move past the end, but every read stays clamped to the End token.
    Token Take() { return m_tokens[std::min(m_at++, m_tokens.size() - 1)]; }
    void Expect(const char* symbol) {
        if (!IsSymbol(symbol))
            throw SyntaxError(std::string("expected ") + symbol + Here());
        Take();
    }
    void ExpectWord(const char* word) {
        if (!IsWord(word))
            throw SyntaxError(std::string("expected ") + word + Here());
        Take();
    }
    std::string Name() {
        if (Peek().kind != Token::Kind::Name)
            throw SyntaxError("expected a name" + Here());
        return Take().text;
    }
    void ExpectEnd() {
        if (!AtEnd())
            throw SyntaxError("unexpected" + Here());
    }
    // Names the token where parsing stopped, so that error messages point into the line.
    std::string Here() const {
        if (AtEnd())
            return " at the end of the line";
        const Token& token = Peek();
        return " at " + (token.kind == Token::Kind::Text ? "\"" + Printable(token.text) + "\""
                                                         : Printable(token.text));
    }

    // JOINED [is JOINED]
    ExpressionPointer ParseExpression() {
        Deeper deeper(*this);
        ExpressionPointer first = ParseJoined();
        if (!IsWord("is"))
            return first;
        Take();
        auto same = std::make_unique<Expression>();
        same->kind = Expression::Kind::Same;
        same->arguments.push_back(std::move(first));
        same->arguments.push_back(ParseJoined());
        return same;
    }

    // VALUE {& VALUE}
    ExpressionPointer ParseJoined() {
        ExpressionPointer first = ParseUnary();
        if (!IsSymbol("&"))
            return first;
        auto join = std::make_unique<Expression>();
        join->kind = Expression::Kind::Join;
        join->arguments.push_back(std::move(first));
        while (IsSymbol("&")) {
            Take();
            join->arguments.push_back(ParseUnary());
        }
        return join;
    }

    // NAME [(ARGS)] {.MEMBER [(ARGS)]}
    ExpressionPointer ParseChain() {
        auto chain = std::make_unique<Expression>();
        chain->kind = Expression::Kind::Chain;
        chain->head = Name();
        if (IsSymbol("(")) {
            chain->kind = Expression::Kind::Function;
            chain->arguments = ParseParenthesised();
        }
        while (IsSymbol(".")) {
            Take();
            MemberCall member;
            member.name = Name();
            if (IsSymbol("("))
                member.arguments = ParseParenthesised();
            chain->members.push_back(std::move(member));
        }
        return chain;
    }

    // ARG {, ARG}; an empty place is an argument left out.
    std::vector<ExpressionPointer> ParseArguments(const char* closing) {
        std::vector<ExpressionPointer> arguments;
        if (closing != nullptr ? IsSymbol(closing) : AtEnd())
            return arguments;
        for (;;) {
            if (arguments.size() >= kMaximumArguments)
                throw SyntaxError("more than " + std::to_string(kMaximumArguments) + " arguments");
            bool leftOut = IsSymbol(",") || (closing != nullptr && IsSymbol(closing));
            arguments.push_back(leftOut ? nullptr : ParseExpression());
            if (!IsSymbol(","))
                return arguments;
            Take();
        }
    }

private:
    // Counts how deep expressions nest, so that a line of parentheses cannot exhaust the stack.
    struct Deeper {
        explicit Deeper(LineParser& parser) : m_parser(parser) {
            if (++m_parser.m_depth > kMaximumNesting)
                throw SyntaxError("expressions nest deeper than " +
                                  std::to_string(kMaximumNesting));
        }
        ~Deeper() { --m_parser.m_depth; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;
        LineParser& m_parser;
    };

    std::vector<ExpressionPointer> ParseParenthesised() {
        Deeper deeper(*this);
        Expect("(");
        std::vector<ExpressionPointer> arguments = ParseArguments(")");
        Expect(")");
        return arguments;
    }

    ExpressionPointer ParseUnary() {
        // Each minus takes a level of depth, so `--5` nests two Negates and a long run of minuses
        // hits the nesting limit.
        if (IsSymbol("-")) {
            Take();
            Deeper deeper(*this);
            auto negate = std::make_unique<Expression>();
            negate->kind = Expression::Kind::Negate;
            negate->arguments.push_back(ParseUnary());
            return negate;
        }
        return ParsePrimary();
    }

    // true, false and nothing are checked before names, so they never become chains.
    ExpressionPointer ParsePrimary() {
        auto literal = std::make_unique<Expression>();
        const Token& token = Peek();
        if (token.kind == Token::Kind::Number) {
            literal->number = Take().number;
            return literal;
        }
        if (token.kind == Token::Kind::Text) {
            literal->kind = Expression::Kind::Text;
            literal->text = Take().text;
            return literal;
        }
        if (IsWord("true") || IsWord("false")) {
            literal->kind = Expression::Kind::Boolean;
            literal->number = IsWord("true") ? 1 : 0;
            Take();
            return literal;
        }
        if (IsWord("nothing")) {
            Take();
            literal->kind = Expression::Kind::Nothing;
            return literal;
        }
        // Parentheses only group; the inner expression is returned without a node of its own.
        if (IsSymbol("(")) {
            Take();
            ExpressionPointer inner = ParseExpression();
            Expect(")");
            return inner;
        }
        if (token.kind == Token::Kind::Name)
            return ParseChain();
        throw SyntaxError("expected a value" + Here());
    }

    std::vector<Token> m_tokens;
    size_t m_at = 0;
    size_t m_depth = 0;
};

// A statement that starts with a chain: a put, a name's value, or a call.
Statement ChainStatement(LineParser& parser, bool objectPut) {
    Statement statement;
    ExpressionPointer chain = parser.ParseChain();
    if (parser.IsSymbol("=")) {
        parser.Take();
        statement.value = parser.ParseExpression();
        parser.ExpectEnd();
        if (chain->kind == Expression::Kind::Chain && chain->members.empty()) {
            statement.kind = Statement::Kind::Set;
            statement.name = chain->head;
            return statement;
        }
        if (chain->members.empty())
            throw SyntaxError("only a name or a property takes a value");
        statement.kind = Statement::Kind::Put;
        statement.objectPut = objectPut;
        statement.target = std::move(chain);
        return statement;
    }
    if (objectPut)
        throw SyntaxError("set needs = and a value" + parser.Here());
    if (chain->members.empty())
        throw SyntaxError(Printable(chain->head) + " alone does nothing: call a member of it");
    // Arguments without parentheses belong to the last member.
    if (!parser.AtEnd()) {
        if (!chain->members.back().arguments.empty())
            throw SyntaxError("arguments follow a member's parenthesised ones" + parser.Here());
        chain->members.back().arguments = parser.ParseArguments(nullptr);
        parser.ExpectEnd();
    }
    statement.kind = Statement::Kind::Call;
    statement.target = std::move(chain);
    return statement;
}

enum class LineKind { Empty, Statement, LoopStart, LoopEnd };

// Lines that begin with rem, dim or option are dropped whole, so `dim x` declares nothing.
LineKind ParseLine(const std::string& line, Statement* statement) {
    LineParser parser(Tokens(line));
    if (parser.AtEnd() || parser.IsWord("rem") || parser.IsWord("dim") || parser.IsWord("option"))
        return LineKind::Empty;
    // A name after next is read but not compared with the loop's name.
    if (parser.IsWord("next")) {
        parser.Take();
        if (!parser.AtEnd())
            parser.Name();
        parser.ExpectEnd();
        return LineKind::LoopEnd;
    }
    if (parser.IsWord("for")) {
        parser.Take();
        parser.ExpectWord("each");
        statement->kind = Statement::Kind::ForEach;
        statement->name = parser.Name();
        parser.ExpectWord("in");
        statement->value = parser.ParseExpression();
        parser.ExpectEnd();
        return LineKind::LoopStart;
    }
    if (parser.IsWord("print")) {
        parser.Take();
        statement->kind = Statement::Kind::Print;
        statement->values = parser.ParseArguments(nullptr);
        for (const ExpressionPointer& value : statement->values)
            if (!value)
                throw SyntaxError("print has an empty place between commas");
        parser.ExpectEnd();
        return LineKind::Statement;
    }
    if (parser.IsWord("help")) {
        parser.Take();
        statement->kind = Statement::Kind::Help;
        statement->value = parser.ParseExpression();
        parser.ExpectEnd();
        return LineKind::Statement;
    }
    if (parser.IsWord("on")) {
        parser.Take();
        parser.ExpectWord("error");
        if (parser.IsWord("resume")) {
            parser.Take();
            parser.ExpectWord("next");
            statement->kind = Statement::Kind::ResumeOnError;
        } else {
            parser.ExpectWord("goto");
            // Only `on error goto 0` is accepted; it turns resume-next off again.
            if (parser.Peek().kind != Token::Kind::Number || parser.Peek().number != 0)
                throw SyntaxError("on error goto takes only 0" + parser.Here());
            parser.Take();
            statement->kind = Statement::Kind::StopOnError;
        }
        parser.ExpectEnd();
        return LineKind::Statement;
    }
    // A leading `call` is simply dropped, while `set` marks an object put.
    bool objectPut = parser.IsWord("set");
    if (objectPut || parser.IsWord("call"))
        parser.Take();
    *statement = ChainStatement(parser, objectPut);
    return LineKind::Statement;
}

} // namespace

ParseResult Parse(const std::string& text) {
    ParseResult result;
    // The open loops, outermost first; statements go into the innermost one's body.
    std::vector<Statement> open;
    std::istringstream lines(text);
    size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // The line count is checked before the line's length, and parsing stops at the first line
        // over the limit.
        if (number > kMaximumLines) {
            result.error = "a script has at most " + std::to_string(kMaximumLines) + " lines";
            return result;
        }
        if (line.size() > kMaximumLineLength) {
            result.error = "line " + std::to_string(number) + ": longer than " +
                           std::to_string(kMaximumLineLength) + " characters";
            return result;
        }
        Statement statement;
        statement.line = number;
        LineKind kind = LineKind::Empty;
        try {
            kind = ParseLine(line, &statement);
            // ChainStatement returns a new Statement that replaces the one filled in above, so the
            // line number is set again here.
            statement.line = number;
        } catch (const SyntaxError& error) {
            result.error = "line " + std::to_string(number) + ": " + error.what();
            return result;
        }
        // Chosen before the switch; the LoopEnd case does not use it, because popping the loop it
        // may point into would leave it dangling.
        std::vector<Statement>& into = open.empty() ? result.statements : open.back().body;
        switch (kind) {
        case LineKind::Empty:
            break;
        case LineKind::Statement:
            into.push_back(std::move(statement));
            break;
        case LineKind::LoopStart:
            // Loops share the limit on nesting with expressions.
            if (open.size() >= kMaximumNesting) {
                result.error = "line " + std::to_string(number) + ": loops nest deeper than " +
                               std::to_string(kMaximumNesting);
                return result;
            }
            open.push_back(std::move(statement));
            break;
        case LineKind::LoopEnd: {
            if (open.empty()) {
                result.error = "line " + std::to_string(number) + ": next without for each";
                return result;
            }
            Statement loop = std::move(open.back());
            open.pop_back();
            (open.empty() ? result.statements : open.back().body).push_back(std::move(loop));
            break;
        }
        }
    }
    // An unclosed loop is told at the line of the innermost open for each.
    if (!open.empty())
        result.error = "line " + std::to_string(open.back().line) + ": for each without next";
    return result;
}

} // namespace vspbox::script
