// The item list of list boxes and combo boxes.

#include "platform/ui/controls/item_list.h"

#include <cstring>
#include <strings.h>

namespace vsp::ui {

int ItemList::Add(std::string text, bool sorted) {
    size_t at = m_items.size();
    if (sorted) {
        at = 0;
        // Stops at the first item that compares greater without case, so equal texts keep the
        // order they were added in: adding "b" to "a", "B", "c" lands at index 2, after "B".
        while (at < m_items.size() && strcasecmp(m_items[at].text.c_str(), text.c_str()) <= 0)
            ++at;
    }
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), Item{std::move(text)});
    return static_cast<int>(at);
}

int ItemList::Insert(int index, std::string text) {
    // Any negative index appends, not only -1.
    if (index < 0 || index == Count()) {
        m_items.push_back(Item{std::move(text)});
        return Count() - 1;
    }
    if (index > Count())
        return -1;
    m_items.insert(m_items.begin() + index, Item{std::move(text)});
    return index;
}

bool ItemList::Erase(int index) {
    if (!Valid(index))
        return false;
    m_items.erase(m_items.begin() + index);
    return true;
}

template <class Matches> int ItemList::Search(int start, Matches matches) const {
    int count = Count();
    if (count == 0)
        return -1;
    // The search starts after start and wraps, so start itself is tested last: with 5 items and
    // start 3 the order is 4, 0, 1, 2, 3. An out-of-range start searches from 0.
    int first = start < 0 || start >= count ? 0 : start + 1;
    for (int step = 0; step < count; ++step) {
        int index = (first + step) % count;
        if (matches(m_items[static_cast<size_t>(index)].text))
            return index;
    }
    return -1;
}

int ItemList::FindPrefix(int start, const std::string& prefix) const {
    return Search(start, [&](const std::string& text) {
        // An empty prefix matches the first item searched.
        return strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
    });
}

int ItemList::FindExact(int start, const std::string& text) const {
    return Search(start, [&](const std::string& candidate) {
        return strcasecmp(candidate.c_str(), text.c_str()) == 0;
    });
}

LRESULT ItemList::TextLength(int index) const {
    return Valid(index) ? static_cast<LRESULT>(At(index).text.size()) : -1;
}

LRESULT ItemList::Data(int index) const {
    return Valid(index) ? At(index).data : -1;
}

bool ItemList::SetData(int index, LPARAM data) {
    if (!Valid(index))
        return false;
    At(index).data = data;
    return true;
}

int ItemList::CopyText(int index, char* buffer) const {
    if (!Valid(index))
        return -1;
    const std::string& text = At(index).text;
    // The NUL is copied too, so the buffer needs size + 1 bytes; a null buffer only yields the
    // length.
    if (buffer != nullptr)
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

} // namespace vsp::ui
