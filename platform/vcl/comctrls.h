#pragma once
// The common controls: list views with columns, rows and images, status bars, progress bars,
// page controls with their sheets, and image lists.

#include "platform/ui/commctrl.h"
#include "platform/vcl/controls.h"

#include <memory>
#include <string>
#include <vector>

namespace vsp::vcl {

class TListView;

// Numbered images of one size for list views. The model keeps icons only to count them.
class TImageList : public TComponent {
public:
    TImageList(TComponent* owner, int width = 16, int height = 16);
    ~TImageList() override;
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const;
    int AddIcon(HICON icon);
    HIMAGELIST Handle() const { return m_list; }

private:
    int m_width;
    int m_height;
    HIMAGELIST m_list;
};

// One row of a list view; the row's data live in the control.
class TListItem {
public:
    TListItem(TListView* owner, int index) : m_owner(owner), m_index(index) {}
    int Index() const { return m_index; }
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    // The texts of the columns after the first.
    std::vector<std::string> SubItems() const;
    void AddSubItem(const std::string& text);
    void SetSubItem(int index, const std::string& text);
    int ImageIndex() const;
    void SetImageIndex(int index);
    bool Selected() const;
    void SetSelected(bool selected);

private:
    TListView* m_owner;
    int m_index;
    int m_subItems = 0;
};

using TLVSelectItemEvent = std::function<void(TObject* sender, TListItem* item, bool selected)>;
// Lets the program choose a row's background before it is drawn.
using TLVCustomDrawItemEvent =
    std::function<void(TObject* sender, TListItem* item, TColor& background)>;

// A list view in report style: a header of columns, rows of texts with an image each.
class TListView : public TControl {
public:
    explicit TListView(TComponent* owner);

    bool MultiSelect = false;
    bool ReadOnly = true;
    bool HideSelection = false;
    void SetLargeImages(TImageList* images);
    void SetSmallImages(TImageList* images);

    void AddColumn(const std::string& caption, int width);
    void DeleteColumn(int index);
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    std::string ColumnCaption(int index) const;

    TListItem* AddItem();
    void Clear();
    int Count() const { return static_cast<int>(m_items.size()); }
    TListItem* Item(int index) const;
    // The first selected row, or null.
    TListItem* Selected() const;
    int SelCount() const;

    TLVSelectItemEvent OnSelectItem;
    TLVCustomDrawItemEvent OnCustomDrawItem;

protected:
    WindowParams CreateParams() override;
    void WindowCreated() override;
    LRESULT NotifyNotify(NMHDR* header) override;
    bool WantsKey(WORD key) override;

private:
    friend class TListItem;
    struct Column {
        std::string caption;
        int width;
    };
    void InsertColumn(int index);
    HWND ListWindow() const { return m_handle; }

    std::vector<Column> m_columns;
    std::vector<std::unique_ptr<TListItem>> m_items;
    TImageList* m_largeImages = nullptr;
    TImageList* m_smallImages = nullptr;
};

// A status bar with one simple text (the library's SimplePanel).
class TStatusBar : public TControl {
public:
    explicit TStatusBar(TComponent* owner);
    std::string SimpleText() { return Caption(); }
    void SetSimpleText(const std::string& text) { SetCaption(text); }

protected:
    WindowParams CreateParams() override;
    void WindowCreated() override;
};

class TProgressBar : public TControl {
public:
    explicit TProgressBar(TComponent* owner);
    int Max() const { return m_max; }
    void SetMax(int max);
    int Position();
    void SetPosition(int position);

protected:
    WindowParams CreateParams() override;
    void WindowCreated() override;

private:
    int m_max = 100;
    int m_position = 0;
};

class TPageControl;

// One page of a page control: its caption (set before SetPageControl) is the tab's text; only
// the active page shows.
class TTabSheet : public TControl {
public:
    explicit TTabSheet(TComponent* owner);
    void SetPageControl(TPageControl* pages);
    TPageControl* PageControl() const { return m_pages; }

protected:
    WindowParams CreateParams() override;

private:
    TPageControl* m_pages = nullptr;
};

class TPageControl : public TControl {
public:
    explicit TPageControl(TComponent* owner);
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    TTabSheet* Page(int index) const;
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const { return m_active; }
    void SetActivePageIndex(int index);
    TNotifyEvent OnChange;

protected:
    WindowParams CreateParams() override;
    void WindowCreated() override;
    LRESULT NotifyNotify(NMHDR* header) override;

private:
    friend class TTabSheet;
    void AddPage(TTabSheet* page);
    void ShowActive();
    void PlacePage(TTabSheet* page);

    std::vector<TTabSheet*> m_pages;
    int m_active = -1;
};

} // namespace vsp::vcl
