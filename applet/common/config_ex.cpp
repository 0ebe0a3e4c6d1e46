/*
 * Builds a settings object from a description text and serves its items by name. Load reads a file
 * into memory and hands it to LoadText, which parses one item per line and then, in a second pass,
 * compiles each item's status and validator expressions. The second pass runs only once every item
 * exists, so an expression may name an item from a later line. m_items owns the items in file
 * order, and m_index maps names to raw pointers into them. Append is the only place that fills
 * both containers, and RemoveAll empties both. The typed getters and setters find items through
 * m_index and convert values with the value_conversion helpers.
 */
#include "applet/common/config_ex.h"

#include "applet/common/expr_compiler.h"
#include "applet/common/ini_exchange.h"
#include "applet/common/sdf_line.h"
#include "applet/common/value_conversion.h"
#include "platform/base/host_file.h"
#include "platform/win32/disk_file.h"

IMPLEMENT_DYNAMIC(CConfigEx, CConfig)

CConfigEx::~CConfigEx() = default;

BOOL CConfigEx::Load(LPCSTR path, CString* error) {
    // The object is cleared here as well, because when the read fails LoadText is never reached
    // and the object would otherwise keep its old items.
    RemoveAll();
    // The path is a Windows file name; the platform maps it to the disk.
    // Only a regular file of a description's size is read: a directory, a device or a huge
    // file cannot be opened as a description.
    vsp::HostFile file =
        vsp::ReadHostFile(vsp::HostPath(path != nullptr ? path : ""), vsp::kMaxDescriptionFileSize);
    // A null path is read as the empty path, and the message then ends right after its prefix.
    if (!file.Read()) {
        if (error != nullptr)
            *error = CString("Error opening file ") + (path != nullptr ? path : "");
        return FALSE;
    }
    return LoadText(file.content, error);
}

BOOL CConfigEx::LoadText(std::string_view text, CString* error) {
    RemoveAll();
    std::vector<int> lines; // the line number of each item
    int lineNumber = 1;
    while (!text.empty()) {
        // When no newline is left, end is npos, so substr takes the rest of the text and
        // remove_prefix consumes all of it. For example, "a\r\nb" yields "a" (after the '\r' is
        // stripped) and then "b".
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A line is text: it ends at a NUL as the line reader's string does.
        line = line.substr(0, line.find('\0'));
        // An empty line ends the description, and so does a lone "\r" or a line that begins with
        // NUL. Nothing after that line is read.
        if (line.empty())
            break;
        std::unique_ptr<CConfigItem> item = ParseDescriptionLine(line);
        // A rejected line throws away every item parsed so far. The message quotes the line as cut
        // at its first NUL.
        if (!item) {
            if (error != nullptr)
                error->Format("Error at line %d: \"%s\"", lineNumber, std::string(line).c_str());
            RemoveAll();
            return FALSE;
        }
        Append(std::move(item));
        // lineNumber moves on only when a line yields an item, and parsing stops at the first
        // empty line. So lines[i] is always i + 1, the file line of m_items[i].
        lines.push_back(lineNumber++);
    }

    for (size_t index = 0; index < m_items.size(); ++index) {
        CConfigItem& item = *m_items[index];
        // The status expression is compiled first, then the validator. Both compile into the same
        // item's string pool.
        for (bool validator : {false, true}) {
            const CString& text =
                validator ? item.GetValidatorExpression() : item.GetStatusExpression();
            if (text.IsEmpty())
                continue;
            ExprCode& code = validator ? item.GetValidatorCode() : item.GetStatusCode();
            if (!CompileExpression(item, text, code)) {
                if (error != nullptr)
                    error->Format(validator ? "Invalid validator expression at line %d: \"%s\""
                                            : "Invalid status expression at line %d: \"%s\"",
                                  lines[index], static_cast<LPCSTR>(text));
                RemoveAll();
                return FALSE;
            }
            // The mark moves past each compiled expression's literals. Later TrimStringPool calls
            // therefore drop only what an evaluation appends.
            item.MarkStringPool();
        }
    }
    return TRUE;
}

// A CCompilerException becomes false. An expression that compiles but yields a type other than
// EXPR_STRING also fails. Names are resolved through FindItem, so with duplicate names the last
// one added wins.
bool CConfigEx::CompileExpression(CConfigItem& item, const CString& text, ExprCode& code) {
    CExprCompiler compiler;
    try {
        return compiler.Compile(text, &code, &item.GetStringPool(),
                                [this](LPCSTR name) { return FindItem(name); }) == EXPR_STRING;
    } catch (const CCompilerException&) {
        return false;
    }
}

void CConfigEx::Exchange(CConfigExchange* exchange) {
    bool iniFile = exchange->IsKindOf(RUNTIME_CLASS(CIniExchange));
    for (const auto& item : m_items) {
        if (iniFile && item->HasMarker('*'))
            continue;
        item->Exchange(exchange);
    }
}

CConfigItem* CConfigEx::FindItem(LPCSTR name) const {
    // A null name is looked up as "". Append overwrites the index entry, so a repeated name finds
    // the later item, while m_items keeps both.
    auto found = m_index.find(name != nullptr ? name : "");
    return found == m_index.end() ? nullptr : found->second;
}

BOOL CConfigEx::ExchangeItem(CConfigExchange* exchange, LPCSTR name) {
    CConfigItem* item = FindItem(name);
    return item != nullptr && item->Exchange(exchange);
}

CString CConfigEx::GetString(LPCSTR name, LPCSTR defaultText) const {
    CConfigItem* item = FindItem(name);
    if (item == nullptr || CfgTypeCode(item->GetType()) != CFG_STRING)
        return CString(defaultText);
    return item->GetValue()->ToString();
}

BOOL CConfigEx::SetString(LPCSTR name, LPCSTR text) {
    CConfigItem* item = FindItem(name);
    if (item == nullptr)
        item = AddItem(name, CFG_STRING);
    // An existing item of another type is left untouched. Otherwise the result is FromString's
    // own, so text the value rejects gives FALSE.
    if (item == nullptr || CfgTypeCode(item->GetType()) != CFG_STRING)
        return FALSE;
    return item->GetValue()->FromString(text);
}

int CConfigEx::GetInt(LPCSTR name, int defaultValue) const {
    CConfigItem* item = FindItem(name);
    // Group items have no value object, and the null check keeps them out together with every
    // non-numeric type.
    if (item == nullptr || item->GetValue() == nullptr ||
        !(CfgIsIntegerCode(item->GetType()) || CfgIsFloatingCode(item->GetType())))
        return defaultValue;
    // value starts at the default, and that is what is returned wherever ValueToInt does not write
    // it.
    int value = defaultValue;
    ValueToInt(item->GetValue()->GetData(), &value, item->GetType());
    return value;
}

BOOL CConfigEx::SetInt(LPCSTR name, int value) {
    CConfigItem* item = FindItem(name);
    if (item == nullptr)
        item = AddItem(name, CFG_INT);
    // Unlike SetString there is no type check here. Converting into the item's own type is left to
    // ValueFromInt, and nothing is stored when the item could not be created.
    if (item != nullptr && item->GetValue() != nullptr)
        ValueFromInt(value, item->GetValue()->GetData(), item->GetType());
    return TRUE;
}

CConfigItem* CConfigEx::AddItem(LPCSTR name, CfgType type) {
    std::unique_ptr<CConfigItem> item = CConfigItem::Create(name, type);
    return item ? Append(std::move(item)) : nullptr;
}

CConfigItem* CConfigEx::Append(std::unique_ptr<CConfigItem> item) {
    CConfigItem* added = item.get();
    m_items.push_back(std::move(item));
    // The key is a copy of the name. An earlier item of the same name loses its index entry but
    // stays in m_items.
    m_index[std::string(added->GetName())] = added;
    return added;
}

void CConfigEx::RemoveAll() {
    // The index holds raw pointers into m_items, so the two are always emptied together.
    m_index.clear();
    m_items.clear();
}
