// System colours (the classic scheme), system metrics and the rectangle helpers.

#include "platform/ui/gdi.h"

#include <algorithm>
#include <cstdint>

// The table follows the order of the COLOR_ indices, so the index selects its entry directly; an
// index outside the table answers 0, which is black.
DWORD GetSysColor(int index) {
    static constexpr COLORREF kColours[] = {
        RGB(212, 208, 200), // COLOR_SCROLLBAR
        RGB(58, 110, 165),  // COLOR_BACKGROUND
        RGB(10, 36, 106),   // COLOR_ACTIVECAPTION
        RGB(128, 128, 128), // COLOR_INACTIVECAPTION
        RGB(212, 208, 200), // COLOR_MENU
        RGB(255, 255, 255), // COLOR_WINDOW
        RGB(0, 0, 0),       // COLOR_WINDOWFRAME
        RGB(0, 0, 0),       // COLOR_MENUTEXT
        RGB(0, 0, 0),       // COLOR_WINDOWTEXT
        RGB(255, 255, 255), // COLOR_CAPTIONTEXT
        RGB(212, 208, 200), // COLOR_ACTIVEBORDER
        RGB(212, 208, 200), // COLOR_INACTIVEBORDER
        RGB(128, 128, 128), // COLOR_APPWORKSPACE
        RGB(10, 36, 106),   // COLOR_HIGHLIGHT
        RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
        RGB(212, 208, 200), // COLOR_BTNFACE
        RGB(128, 128, 128), // COLOR_BTNSHADOW
        RGB(128, 128, 128), // COLOR_GRAYTEXT
        RGB(0, 0, 0),       // COLOR_BTNTEXT
        RGB(212, 208, 200), // COLOR_INACTIVECAPTIONTEXT
        RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
        RGB(64, 64, 64),    // COLOR_3DDKSHADOW
        RGB(212, 208, 200), // COLOR_3DLIGHT
        RGB(0, 0, 0),       // COLOR_INFOTEXT
        RGB(255, 255, 225), // COLOR_INFOBK
    };
    if (index < 0 || index >= static_cast<int>(std::size(kColours)))
        return 0;
    return kColours[index];
}

// A fixed 1024 by 768 screen with classic frame sizes; any metric not listed answers 0.
int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
        return 1024;
    case SM_CYSCREEN:
        return 768;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
        return 16;
    case SM_CYCAPTION:
    case SM_CYMENU:
        return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    default:
        return 0;
    }
}

LONG GetDialogBaseUnits() {
    // The low word, 6, is the horizontal base unit and the high word, 13, the vertical one; with
    // the usual conversion, 4 horizontal dialog units make 6 pixels and 8 vertical ones make 13.
    return static_cast<LONG>(MAKELONG(6, 13));
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (rect == nullptr)
        return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) {
    return SetRect(rect, 0, 0, 0, 0);
}

BOOL CopyRect(LPRECT destination, const RECT* source) {
    if (destination == nullptr || source == nullptr)
        return FALSE;
    *destination = *source;
    return TRUE;
}

// Positive amounts grow the rectangle on both sides and negative ones shrink it: {10,10,20,20}
// inflated by 2 and 0 becomes {8,10,22,20}.
BOOL InflateRect(LPRECT rect, int dx, int dy) {
    if (rect == nullptr)
        return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
    if (rect == nullptr)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IsRectEmpty(const RECT* rect) {
    // A null rectangle counts as empty, as does one whose width or height is zero or negative.
    return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL IntersectRect(LPRECT destination, const RECT* first, const RECT* second) {
    if (destination == nullptr || first == nullptr || second == nullptr)
        return FALSE;
    // {0,0,10,10} and {5,5,20,20} overlap in {5,5,10,10}; rectangles that only touch or are
    // disjoint give an empty result, which is zeroed and answers FALSE.
    RECT result{std::max(first->left, second->left), std::max(first->top, second->top),
                std::min(first->right, second->right), std::min(first->bottom, second->bottom)};
    if (IsRectEmpty(&result)) {
        *destination = RECT{};
        return FALSE;
    }
    *destination = result;
    return TRUE;
}

BOOL UnionRect(LPRECT destination, const RECT* first, const RECT* second) {
    if (destination == nullptr || first == nullptr || second == nullptr)
        return FALSE;
    // An empty rectangle adds nothing, so it never stretches the union toward its corner; when
    // both are empty the second is copied and FALSE is returned.
    if (IsRectEmpty(first)) {
        *destination = *second;
    } else if (IsRectEmpty(second)) {
        *destination = *first;
    } else {
        *destination = RECT{std::min(first->left, second->left), std::min(first->top, second->top),
                            std::max(first->right, second->right),
                            std::max(first->bottom, second->bottom)};
    }
    return !IsRectEmpty(destination);
}

BOOL PtInRect(const RECT* rect, POINT point) {
    // Right and bottom edges are exclusive: {0,0,10,10} contains (9,9) but not (10,5).
    return rect != nullptr && point.x >= rect->left && point.x < rect->right &&
           point.y >= rect->top && point.y < rect->bottom;
}

BOOL EqualRect(const RECT* first, const RECT* second) {
    return first != nullptr && second != nullptr && first->left == second->left &&
           first->top == second->top && first->right == second->right &&
           first->bottom == second->bottom;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    // The product is taken in 64 bits so large operands do not overflow before the division.
    std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    // Rounded half away from zero, as the platform does.
    bool negative = (product < 0) != (denominator < 0);
    std::int64_t magnitude = product < 0 ? -product : product;
    std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    // Working on magnitudes makes the rounding symmetric: MulDiv(7,1,2) gives (7+1)/2 = 4 and
    // MulDiv(-7,1,2) gives -4, while MulDiv(5,1,3) gives (5+1)/3 = 2.
    std::int64_t result = (magnitude + divisor / 2) / divisor;
    return static_cast<int>(negative ? -result : result);
}
