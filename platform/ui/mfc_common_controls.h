/*
 * Wraps the common controls as CWnd subclasses whose members mostly send one control message
 * through SendMessage and cast the reply to the caller's type. Create and the helpers that fill
 * LVITEMA or TCITEMA structures live in mfc_controls.cpp; the rest are inline. Pointer arguments
 * travel in WPARAM or LPARAM, so the control reads or fills the caller's structure during the
 * call, and the pointer only has to stay valid until SendMessage returns. Every member talks to
 * the object's window, so it has to be created or attached first.
 */
#pragma once
// The class library's objects for the common controls the applets use: CListCtrl (report
// mode), CSpinButtonCtrl, CIPAddressCtrl, CTabCtrl, CProgressCtrl and CComboBoxEx.

#include "platform/ui/commctrl.h"
#include "platform/ui/mfc_controls.h"
#include "platform/ui/mfc_window.h"

// A report-mode list view; text, item data and state go through LVITEMA structures that the
// helpers in mfc_controls.cpp build with only the needed mask bits.
class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    int InsertItem(int index, LPCSTR text);
    // The item's iItem picks the position; the reply is the new item's index or -1 when the insert
    // fails.
    int InsertItem(const LVITEMA* item) {
        return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(const LVITEMA* item) {
        return static_cast<BOOL>(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    // The caller sets mask and iItem beforehand; the control fills only the fields the mask asks
    // for, which GetItemData relies on.
    BOOL GetItem(LVITEMA* item) const {
        return static_cast<BOOL>(SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItemText(int index, int subItem, LPCSTR text);
    CString GetItemText(int index, int subItem) const;
    BOOL SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    BOOL SetItemState(int index, UINT state, UINT mask);
    // Only the state bits named in mask come back, for example LVIS_SELECTED to test a selection.
    UINT GetItemState(int index, UINT mask) const {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), mask));
    }
    BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    // A start of -1 searches from the first item; flags such as LVNI_SELECTED choose what counts
    // as a match, and -1 comes back when nothing matches.
    int GetNextItem(int start, int flags) const {
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
    }
    // With the default start of -1 the search begins at the first item; -1 means no match.
    int FindItem(LVFINDINFOA* find, int start = -1) const {
        return static_cast<int>(
            SendMessage(LVM_FINDITEMA, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(find)));
    }
    // The portion wanted (LVIR_BOUNDS and similar) travels in rect->left, so rect must not be
    // null.
    BOOL GetItemRect(int index, LPRECT rect, UINT code) const;
    int HitTest(LVHITTESTINFO* info) const {
        return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    // Builds an LVHITTESTINFO from the point and returns the item index, or -1 when the point is
    // over no item.
    int HitTest(CPoint point, UINT* flags = nullptr) const;
    // A nonzero partialOk accepts an item that is only partly visible, so the list does not
    // scroll.
    BOOL EnsureVisible(int index, BOOL partialOk) {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partialOk));
    }
    int InsertColumn(int index, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1,
                     int subItem = -1);
    BOOL DeleteColumn(int index) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(index))); }
    int GetColumnWidth(int index) const {
        return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(index)));
    }
    // MAKELPARAM keeps only the low 16 bits of the width.
    BOOL SetColumnWidth(int index, int width) {
        return static_cast<BOOL>(
            SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(index), MAKELPARAM(static_cast<DWORD>(width), 0)));
    }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
    int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    int GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }
    // Unlike most members here, the index goes in lParam; the reply is the previous mark.
    int SetSelectionMark(int index) {
        return static_cast<int>(SendMessage(LVM_SETSELECTIONMARK, 0, index));
    }
    // wParam 0 means every extended style is affected, so style replaces the whole set; the reply
    // is the previous set.
    DWORD SetExtendedStyle(DWORD style) {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
};

class CSpinButtonCtrl : public CWnd {
    DECLARE_DYNAMIC(CSpinButtonCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The minimum goes in wParam and the maximum in lParam; a minimum above the maximum reverses
    // the arrows' direction.
    void SetRange32(int minimum, int maximum) {
        SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(minimum), maximum);
    }
    // The control writes both limits through the two pointers.
    void GetRange32(int& minimum, int& maximum) const {
        SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&minimum),
                    reinterpret_cast<LPARAM>(&maximum));
    }
    int SetPos32(int position) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, position)); }
    // When error is given, it becomes nonzero if the position could not be read, for example from
    // a buddy whose text is not a number.
    int GetPos32(BOOL* error = nullptr) const {
        return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
    }
    // A null buddy sends a null handle, which detaches the buddy; the reply is the previous buddy
    // as a CWnd.
    CWnd* SetBuddy(CWnd* buddy) {
        return CWnd::FromHandle(reinterpret_cast<HWND>(
            SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy != nullptr ? buddy->m_hWnd : nullptr))));
    }
    CWnd* GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
    // steps points at count UDACCEL entries, each giving a delay in seconds and an increment.
    BOOL SetAccel(int count, UDACCEL* steps) {
        return static_cast<BOOL>(
            SendMessage(UDM_SETACCEL, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(steps)));
    }
    // Copies up to count entries into steps; the reply is the number of accelerators the control
    // holds.
    UINT GetAccel(int count, UDACCEL* steps) const {
        return static_cast<UINT>(
            SendMessage(UDM_GETACCEL, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(steps)));
    }
};

class CIPAddressCtrl : public CWnd {
    DECLARE_DYNAMIC(CIPAddressCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The DWORD holds the four fields with the first field in its highest byte, the layout
    // MAKEIPADDRESS builds.
    void SetAddress(DWORD address) { SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(address)); }
    // The number of fields that are filled in.
    int GetAddress(DWORD& address) const {
        return static_cast<int>(SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)));
    }
    void ClearAddress() { SendMessage(IPM_CLEARADDRESS); }
    // Nonzero only when every field is empty.
    BOOL IsBlank() const { return static_cast<BOOL>(SendMessage(IPM_ISBLANK)); }
};

class CTabCtrl : public CWnd {
    DECLARE_DYNAMIC(CTabCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    LONG InsertItem(int index, LPCSTR text);
    // The reply is the new tab's index, or -1 on failure.
    LONG InsertItem(int index, TCITEMA* item) {
        return static_cast<LONG>(
            SendMessage(TCM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    BOOL GetItem(int index, TCITEMA* item) const {
        return static_cast<BOOL>(
            SendMessage(TCM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(int index, TCITEMA* item) {
        return static_cast<BOOL>(
            SendMessage(TCM_SETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
    // -1 when no tab is selected.
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    // The reply is the previously selected tab, or -1.
    int SetCurSel(int index) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index))); }
    BOOL GetItemRect(int index, LPRECT rect) const {
        return static_cast<BOOL>(
            SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
    // With larger nonzero, a display rectangle becomes the window rectangle that holds it; with
    // zero, a window rectangle shrinks to its display area.
    void AdjustRect(BOOL larger, LPRECT rect) {
        SendMessage(TCM_ADJUSTRECT, static_cast<WPARAM>(larger), reinterpret_cast<LPARAM>(rect));
    }
};

class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The minimum goes in wParam and the maximum in lParam, both as full 32-bit values.
    void SetRange32(int minimum, int maximum) {
        SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(minimum), maximum);
    }
    // The reply is the previous position.
    int SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position))); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    // Moves the bar by delta, which may be negative, and returns the previous position.
    int OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
    // Sets the increment StepIt uses and returns the previous increment.
    int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

// The extended combo box: its items are inserted with their images; the plain combo box's
// operations read them.
class CComboBoxEx : public CComboBox {
    DECLARE_DYNAMIC(CComboBoxEx)
public:
    // The structure's iItem picks the position, -1 appending at the end; the reply is the new
    // index or -1.
    int InsertItem(const COMBOBOXEXITEMA* item) {
        return static_cast<int>(SendMessage(CBEM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    int DeleteItem(int index) {
        return static_cast<int>(SendMessage(CBEM_DELETEITEM, static_cast<WPARAM>(index)));
    }
    BOOL GetItem(COMBOBOXEXITEMA* item) const {
        return static_cast<BOOL>(SendMessage(CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(const COMBOBOXEXITEMA* item) {
        return static_cast<BOOL>(SendMessage(CBEM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    // The reply is the image list the control held before.
    HIMAGELIST SetImageList(HIMAGELIST images) {
        return reinterpret_cast<HIMAGELIST>(
            SendMessage(CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images)));
    }
    HIMAGELIST GetImageList() const {
        return reinterpret_cast<HIMAGELIST>(SendMessage(CBEM_GETIMAGELIST));
    }
};
