#pragma once
// Described settings: a settings object whose settings come from a description file read at
// run time. After Load it is an ordinary settings object: stored to and loaded from any medium,
// shown in the settings grid, exchanged with a device server.
//
// Load reads the file line by line up to the first empty line (see sdf_line.h for a line's
// format), then compiles every status and validator expression; expressions may name any
// setting of the file. Any rejected line or uncompilable expression fails the whole load with
// one of these messages, and leaves the object empty:
//   Error opening file <path>
//   Error at line <n>: "<the line>"
//   Invalid status expression at line <n>: "<expression>"
//   Invalid validator expression at line <n>: "<expression>"
// Status and validator expressions must yield text. A validator may compare its setting as
// often as it likes: the range extraction bounds its own cost (see expr_minmax_machine.h).

#include "applet/common/config_item.h"
#include "applet/common/config_object.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CConfigEx : public CConfig {
    DECLARE_DYNAMIC(CConfigEx)
public:
    CConfigEx() = default;
    ~CConfigEx() override;

    // Reads a description file; on failure the object is empty and error (when given) holds
    // the message.
    BOOL Load(LPCSTR path, CString* error);
    // The same for a description already in memory (the text of a file).
    BOOL LoadText(std::string_view text, CString* error);

    // Every item in file order; items marked "*" are left out of INI exchanges.
    void Exchange(CConfigExchange* exchange) override;

    // The item of that name (the later one when two share it), or null.
    CConfigItem* FindItem(LPCSTR name) const;
    // The named item's Exchange; FALSE when there is no such item.
    BOOL ExchangeItem(CConfigExchange* exchange, LPCSTR name);
    // A string item's text; the default when absent or of another type.
    CString GetString(LPCSTR name, LPCSTR defaultText) const;
    // Sets a string item, creating it when absent; FALSE when the item has another type.
    BOOL SetString(LPCSTR name, LPCSTR text);
    // A numeric item's value as an int; the default when absent or not numeric.
    int GetInt(LPCSTR name, int defaultValue) const;
    // Stores into a numeric item (other items are left alone), creating a CFG_INT item when
    // absent; always TRUE.
    BOOL SetInt(LPCSTR name, int value);
    // A new item with its value object, appended and indexed; null for a type without a value
    // class (such as CFG_UINT).
    CConfigItem* AddItem(LPCSTR name, CfgType type);
    void RemoveAll();

    const std::vector<std::unique_ptr<CConfigItem>>& GetItems() const { return m_items; }

private:
    CConfigItem* Append(std::unique_ptr<CConfigItem> item);
    // Compiles one expression of an item into code; false when it does not compile or is not
    // of string type.
    bool CompileExpression(CConfigItem& item, const CString& text, ExprCode& code);

    std::vector<std::unique_ptr<CConfigItem>> m_items;
    std::unordered_map<std::string, CConfigItem*> m_index;
};
