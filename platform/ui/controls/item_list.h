#pragma once
// Internal to the standard controls: the strings and item data of a list box or of a combo
// box's list, with their insertion, sorted insertion and search rules.

#include "platform/win32/types.h"

#include <string>
#include <vector>

namespace vsp::ui {

class ItemList {
public:
    struct Item {
        std::string text;
        LPARAM data = 0;
        bool selected = false;
        int image = -1; // an extended combo box's images; -1: none
        int selectedImage = -1;
    };

    int Count() const { return static_cast<int>(m_items.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    Item& At(int index) { return m_items[static_cast<size_t>(index)]; }
    const Item& At(int index) const { return m_items[static_cast<size_t>(index)]; }

    // Appends, or with `sorted` inserts before the first item that compares greater without
    // case; returns the index.
    int Add(std::string text, bool sorted);
    // Inserts at index (-1 or the count: at the end); -1 when the index is past the end.
    int Insert(int index, std::string text);
    bool Erase(int index);
    void Clear() { m_items.clear(); }

    // The first item from after `start` (wrapping round; -1 searches from the beginning) whose
    // text starts with the prefix, or equals the text, without case; -1 when none.
    int FindPrefix(int start, const std::string& prefix) const;
    int FindExact(int start, const std::string& text) const;

    // An item's text length and data, or -1 (the error of both controls) for a bad index.
    LRESULT TextLength(int index) const;
    LRESULT Data(int index) const;
    // False for a bad index.
    bool SetData(int index, LPARAM data);

    // Copies an item's text with its NUL into a caller's buffer (no size is given by the
    // message, as on the platform); the length, or -1 for a bad index.
    int CopyText(int index, char* buffer) const;

private:
    template <class Matches> int Search(int start, Matches matches) const;

    std::vector<Item> m_items;
};

} // namespace vsp::ui
