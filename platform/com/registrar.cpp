/*
 * Runs registry scripts in three passes. Tokenize cuts the text into words, quoted texts, braces
 * and equals signs. Parser turns those tokens into a tree of roots, keys and values, applying
 * %NAME% replacements as it goes. Only after the whole script has parsed does RunRegistryScript
 * walk the tree: RegisterKeys creates keys and sets values, and UnregisterKeys removes them. The
 * tree is plain data owned by the call, and nothing reaches the registry until parsing has
 * succeeded.
 */
#include "platform/com/registrar.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/rtl.h"
#include "platform/registry/registry.h"
#include "platform/ui/resources.h"
#include "platform/win32/registry.h"

#include <cctype>
#include <optional>
#include <vector>

namespace vsp::com {

namespace {

constexpr size_t kMaximumScript = 64 * 1024;
constexpr int kMaximumDepth = 16;

// A value is either text (REG_SZ) or, when number is set, value (REG_DWORD); the other field goes
// unused.
struct ScriptValue {
    bool number = false;
    std::string text;
    DWORD value = 0;
};

struct ScriptKey {
    enum class Removal { Normal, NoRemove, ForceRemove };
    Removal removal = Removal::Normal;
    std::string name;
    std::optional<ScriptValue> defaultValue;
    std::vector<std::pair<std::string, ScriptValue>> values;
    std::vector<ScriptKey> children;
};

struct ScriptRoot {
    HKEY key = nullptr;
    std::vector<ScriptKey> keys;
};

// Word keeps its text exactly as written. Quoted keeps its text with each doubled quote already
// collapsed to one.
struct Token {
    enum class Kind { Word, Quoted, Open, Close, Equals, End };
    Kind kind = Kind::End;
    std::string text;
};

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Splits the script into tokens; false for an unterminated quoted text.
bool Tokenize(std::string_view script, std::vector<Token>* tokens) {
    size_t at = 0;
    while (at < script.size()) {
        char c = script[at];
        if (IsSpace(c)) {
            ++at;
            continue;
        }
        // A brace counts as Open or Close only when whitespace or the end of the script follows
        // it. Otherwise it starts a word, so {abc} is read as one Word.
        bool alone = at + 1 >= script.size() || IsSpace(script[at + 1]);
        if ((c == '{' || c == '}') && alone) {
            tokens->push_back({c == '{' ? Token::Kind::Open : Token::Kind::Close, {}});
            ++at;
            continue;
        }
        if (c == '=') {
            tokens->push_back({Token::Kind::Equals, {}});
            ++at;
            continue;
        }
        if (c == '\'') {
            std::string text;
            ++at;
            for (;;) {
                if (at >= script.size())
                    return false;
                // Two quotes in a row stand for one quote in the text, so 'it''s' gives it's.
                if (script[at] == '\'') {
                    if (at + 1 < script.size() && script[at + 1] == '\'') {
                        text.push_back('\'');
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                text.push_back(script[at++]);
            }
            tokens->push_back({Token::Kind::Quoted, std::move(text)});
            continue;
        }
        // A word ends at whitespace, '=' or a quote, but not at a brace, so Key{ is read as a
        // single word.
        size_t end = at;
        while (end < script.size() && !IsSpace(script[end]) && script[end] != '=' &&
               script[end] != '\'')
            ++end;
        tokens->push_back({Token::Kind::Word, std::string(script.substr(at, end - at))});
        at = end;
    }
    // The trailing End lets the parser look ahead without bounds checks, because Next never moves
    // past it.
    tokens->push_back({Token::Kind::End, {}});
    return true;
}

bool EqualsWord(const std::string& a, const char* b) {
    return EqualsIgnoringCase(Utf16(a), Utf16(b));
}

class Parser {
public:
    Parser(std::vector<Token> tokens, const std::map<std::string, std::string>& replacements)
        : m_tokens(std::move(tokens)), m_replacements(replacements) {}

    // Each top-level entry must be a root name followed by a braced body; any other word fails the
    // whole parse.
    bool Parse(std::vector<ScriptRoot>* roots) {
        while (Peek().kind != Token::Kind::End) {
            const Token& name = Next();
            if (name.kind != Token::Kind::Word)
                return false;
            ScriptRoot root;
            if (EqualsWord(name.text, "HKCR") || EqualsWord(name.text, "HKEY_CLASSES_ROOT"))
                root.key = HKEY_CLASSES_ROOT;
            else if (EqualsWord(name.text, "HKLM") || EqualsWord(name.text, "HKEY_LOCAL_MACHINE"))
                root.key = HKEY_LOCAL_MACHINE;
            else if (EqualsWord(name.text, "HKCU") || EqualsWord(name.text, "HKEY_CURRENT_USER"))
                root.key = HKEY_CURRENT_USER;
            else
                return false;
            if (Next().kind != Token::Kind::Open || !ParseBody(&root.keys, nullptr, 1))
                return false;
            roots->push_back(std::move(root));
        }
        return true;
    }

private:
    const Token& Peek() const { return m_tokens[m_at]; }
    // Returns a reference into m_tokens, which never changes after construction, so the reference
    // stays valid. At End it keeps returning End, so reading past the script yields End again and
    // fails as a wrong token kind.
    const Token& Next() {
        const Token& token = m_tokens[m_at];
        if (token.kind != Token::Kind::End)
            ++m_at;
        return token;
    }

    // A key's contents up to its closing brace: keys, and values when `owner` is a key.
    bool ParseBody(std::vector<ScriptKey>* keys, ScriptKey* owner, int depth) {
        // The root body is depth 1 and each nested brace adds one, so more than 16 nested levels
        // fail before anything is read.
        if (depth > kMaximumDepth)
            return false;
        // Running out of tokens also ends here. End is neither Close nor a name, so an unclosed
        // brace returns false.
        for (;;) {
            const Token& token = Next();
            if (token.kind == Token::Kind::Close)
                return true;
            if (token.kind != Token::Kind::Word && token.kind != Token::Kind::Quoted)
                return false;
            // The word val starts a value only inside a key; directly under a root it is an
            // ordinary key name. Value names are taken as written, with no %NAME% replacement.
            if (owner != nullptr && token.kind == Token::Kind::Word &&
                EqualsWord(token.text, "val")) {
                const Token& name = Next();
                if (name.kind != Token::Kind::Word && name.kind != Token::Kind::Quoted)
                    return false;
                std::string valueName = name.text;
                ScriptValue value;
                if (Next().kind != Token::Kind::Equals || !ParseValue(&value))
                    return false;
                owner->values.emplace_back(std::move(valueName), std::move(value));
                continue;
            }
            ScriptKey key;
            const Token* name = &token;
            // NoRemove and ForceRemove are markers only when unquoted; 'NoRemove' in quotes names
            // a key.
            if (token.kind == Token::Kind::Word && EqualsWord(token.text, "NoRemove")) {
                key.removal = ScriptKey::Removal::NoRemove;
                name = &Next();
            } else if (token.kind == Token::Kind::Word && EqualsWord(token.text, "ForceRemove")) {
                key.removal = ScriptKey::Removal::ForceRemove;
                name = &Next();
            }
            if (name->kind != Token::Kind::Word && name->kind != Token::Kind::Quoted)
                return false;
            // A key name that comes out empty after replacement fails the parse.
            if (!Replace(name->text, &key.name) || key.name.empty())
                return false;
            // Both optional parts must come in this order, name = value { ... }, so a key may have
            // neither, either or both.
            if (Peek().kind == Token::Kind::Equals) {
                Next();
                ScriptValue value;
                if (!ParseValue(&value))
                    return false;
                key.defaultValue = std::move(value);
            }
            if (Peek().kind == Token::Kind::Open) {
                Next();
                if (!ParseBody(&key.children, &key, depth + 1))
                    return false;
            }
            keys->push_back(std::move(key));
        }
    }

    bool ParseValue(ScriptValue* value) {
        const Token& type = Next();
        const Token& data = Next();
        if (type.kind != Token::Kind::Word || data.kind != Token::Kind::Quoted)
            return false;
        std::string text;
        if (!Replace(data.text, &text))
            return false;
        if (EqualsWord(type.text, "s")) {
            value->text = std::move(text);
            return true;
        }
        // Any type other than s or d fails, and so does a d with an empty text.
        if (!EqualsWord(type.text, "d") || text.empty())
            return false;
        char* end = nullptr;
        // Base 0 follows the text's prefix: '0x1F' gives 31, '10' gives 10, and a leading zero
        // reads as octal, so '010' gives 8. Trailing characters or a result above 0xFFFFFFFF fail.
        unsigned long long number = std::strtoull(text.c_str(), &end, 0);
        if (*end != '\0' || number > 0xFFFFFFFFull)
            return false;
        value->number = true;
        value->value = static_cast<DWORD>(number);
        return true;
    }

    bool Replace(const std::string& text, std::string* out) const {
        out->clear();
        for (size_t at = 0; at < text.size(); ++at) {
            if (text[at] != '%') {
                out->push_back(text[at]);
                continue;
            }
            // With MODULE mapped to x.dll, 'p%MODULE%' gives px.dll and '100%%' gives 100%. A lone
            // % or a name the caller did not supply fails the parse.
            size_t end = text.find('%', at + 1);
            if (end == std::string::npos)
                return false;
            std::string name = text.substr(at + 1, end - at - 1);
            if (name.empty()) {
                out->push_back('%');
            } else {
                auto found = m_replacements.find(name);
                if (found == m_replacements.end())
                    return false;
                *out += found->second;
            }
            // Jumps to the closing percent sign; the loop's ++at then steps past it.
            at = end;
        }
        return true;
    }

    std::vector<Token> m_tokens;
    size_t m_at = 0;
    const std::map<std::string, std::string>& m_replacements;
};

LONG SetScriptValue(HKEY key, const char* name, const ScriptValue& value) {
    if (value.number)
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.value),
                              sizeof(value.value));
    // The size counts the terminating null, because REG_SZ data carries it.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                          static_cast<DWORD>(value.text.size() + 1));
}

// Deletes `path` below `root` with everything below it; true when it is gone.
bool DeleteTree(HKEY root, const std::string& path) {
    // A key that cannot be opened counts as already gone, so ForceRemove on a missing key
    // succeeds.
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return true;
    Registry::KeyPtr tree;
    // The deletion goes through the kernel registry's DeleteTree on the key behind the handle. The
    // handle is closed either way.
    bool deleted = UserKeyFromHandle(key, tree) &&
                   Kernel::Get().GetRegistry().DeleteTree(tree) == RegistryStatus::Success;
    RegCloseKey(key);
    return deleted;
}

// A key that cannot be opened counts as having no subkeys.
bool HasSubkeys(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return subkeys != 0;
}

// Keys are handled depth first in script order. The first failure returns at once and leaves
// whatever was already written in place.
HRESULT RegisterKeys(HKEY root, const std::string& parent, const std::vector<ScriptKey>& keys) {
    for (const ScriptKey& entry : keys) {
        std::string path = parent.empty() ? entry.name : parent + "\\" + entry.name;
        // ForceRemove deletes the old tree first, so values and subkeys that the script does not
        // name do not survive registration.
        if (entry.removal == ScriptKey::Removal::ForceRemove && !DeleteTree(root, path))
            return REGDB_E_WRITEREGDB;
        HKEY key = nullptr;
        if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return REGDB_E_WRITEREGDB;
        LONG result = ERROR_SUCCESS;
        if (entry.defaultValue)
            result = SetScriptValue(key, nullptr, *entry.defaultValue);
        // Once a set fails, the remaining values are skipped, and the key is still closed before
        // returning.
        for (const auto& [name, value] : entry.values)
            if (result == ERROR_SUCCESS)
                result = SetScriptValue(key, name.c_str(), value);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS)
            return REGDB_E_WRITEREGDB;
        if (HRESULT children = RegisterKeys(root, path, entry.children); FAILED(children))
            return children;
    }
    return S_OK;
}

// Errors are ignored throughout, so one key that cannot be removed does not stop the rest.
void UnregisterKeys(HKEY root, const std::string& parent, const std::vector<ScriptKey>& keys) {
    for (const ScriptKey& entry : keys) {
        std::string path = parent.empty() ? entry.name : parent + "\\" + entry.name;
        if (entry.removal == ScriptKey::Removal::ForceRemove) {
            DeleteTree(root, path);
            continue;
        }
        // Children are removed first, so their removal can leave this key without subkeys and let
        // it be deleted below.
        UnregisterKeys(root, path, entry.children);
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            continue;
        // Only the named values are deleted; the default value goes only along with the key.
        // NoRemove keys lose their named values too.
        for (const auto& [name, value] : entry.values)
            RegDeleteValueA(key, name.c_str());
        RegCloseKey(key);
        // A Normal key stays in place while it still has subkeys the script did not create or
        // could not remove.
        if (entry.removal == ScriptKey::Removal::Normal && !HasSubkeys(root, path))
            RegDeleteKeyA(root, path.c_str());
    }
}

} // namespace

HRESULT RunRegistryScript(std::string_view script,
                          const std::map<std::string, std::string>& replacements,
                          RegistryScriptMode mode) {
    if (script.size() > kMaximumScript)
        return E_INVALIDARG;
    std::vector<Token> tokens;
    if (!Tokenize(script, &tokens))
        return E_INVALIDARG;
    std::vector<ScriptRoot> roots;
    Parser parser(std::move(tokens), replacements);
    if (!parser.Parse(&roots))
        return E_INVALIDARG;
    // Registration stops at the first root that fails, while unregistration runs every root
    // regardless.
    for (const ScriptRoot& root : roots) {
        if (mode == RegistryScriptMode::Unregister) {
            UnregisterKeys(root.key, {}, root.keys);
            continue;
        }
        if (HRESULT result = RegisterKeys(root.key, {}, root.keys); FAILED(result))
            return result;
    }
    return S_OK;
}

std::string ModuleFilePath(HMODULE module) {
    char path[1024] = {};
    // GetModuleFileNameA returns the buffer size when the path was cut short and 0 on failure.
    // Both cases give an empty string here.
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return length < sizeof path ? std::string(path, length) : std::string();
}

HRESULT RegisterModule(HMODULE module, std::string_view script, RegistryScriptMode mode) {
    std::string path = ModuleFilePath(module);
    // Unregistration still runs with an empty path, and %MODULE% is then replaced by nothing.
    if (path.empty() && mode == RegistryScriptMode::Register)
        return SELFREG_E_CLASS;
    return RunRegistryScript(script, {{"MODULE", path}}, mode);
}

} // namespace vsp::com
