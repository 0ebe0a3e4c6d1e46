#pragma once
// CScoutelDlg, the device-server manager "Device Servers" (template 1051): device servers in one
// of three access modes (0 the local segment found by broadcast, 1 the address book, 2 those
// attached to a COM port), each one's status, and jobs on the selected one through the exchange
// engine: settings, firmware upgrade, initialisation, routing status, buzz and change of IP
// address; the address book is edited here too. The same class with other templates is the
// select dialog (CDSSelectDlg, 1082) and the base of the pin demo (1054).
//
// The window's placement, the access mode and the column widths are kept in a REG_BINARY value
// under HKLM\Software\OMBREL\Scoutel ("ScoutelDlg" for the manager): 44 bytes of
// WINDOWPLACEMENT, the mode, the local list's four column widths, the book list's five.
//
// User-interface thread only; the jobs' bodies run on their exchanges' workers.

#include "applet/common/dialog_anchors.h"
#include "applet/common/link_text.h"
#include "applet/common/shared_memory.h"
#include "applet/ds/ds_images.h"
#include "applet/ds/ds_list.h"
#include "applet/ds/ds_list_ctrl.h"
#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/ds_serial_exchange.h"
#include "applet/ports/port_devices.h"
#include "platform/ui/afxwin.h"

#include <memory>
#include <string>
#include <vector>

class CScoutelDlg : public CDialog {
    DECLARE_DYNAMIC(CScoutelDlg)
public:
    explicit CScoutelDlg(UINT templateId = 1051, CWnd* parent = nullptr);
    ~CScoutelDlg() override;

    // The applet's shared-memory block: its first data word receives the window handle.
    void SetSharedMemory(CSharedMemory* block) { m_sharedMemory = block; }
    // The mode to open in (-1: the one the placement or the combo holds).
    void SetInitialAccessMode(int mode) { m_initialMode = mode; }
    int GetAccessMode() const { return m_accessMode; }
    virtual void SetAccessMode(int mode);

    CDSList& Lists() { return m_lists; }
    CDSListCtrl& LocalList() { return m_localList; }
    CDSListCtrl& BookList() { return m_bookList; }
    // The list control of the current mode (null in mode 2).
    CDSListCtrl* CurrentList() const { return m_current; }
    const CDSImages& Images() const { return m_images; }

    // The selected row's entry of the current list, or null. With checkBroadcast in mode 0, an
    // entry that answered neither at its IP nor with status information is refused with
    // message 300 (only broadcast reaches it, which its old firmware does not support).
    DSListEntry* GetSelectedEntry(BOOL checkBroadcast);
    // The COM port selected in mode 2 ("COM1"...), or empty.
    CString GetSelectedComPort();

    // The information area from the selection (or the mode).
    void UpdateInformation();

    // The notify procedure of the manager's exchanges: redraws the selected row and the
    // information area (data: the dialog).
    static void OnEntryNotify(void* data);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* message) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnPaint() override;
    void OnGetMinMaxInfo(MINMAXINFO* info) override;
    BOOL OnHelpInfo(HELPINFO* help) override;
    void OnDestroy() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The registry value of the window's placement.
    virtual LPCSTR PlacementValueName() const { return "ScoutelDlg"; }
    // The caption and the icon.
    virtual void SetupCaption();
    void AddAnchors();
    // The default button's action (also a double click on a row).
    UINT m_defaultButton;
    // The smallest size the person may give the window.
    int m_minimumWidth = 312;
    int m_minimumHeight = 0;

    // Shows or hides an item of the template (items it lacks are left out).
    void ShowItem(UINT id, BOOL show);
    void OnRefresh();

private:
    // Buttons.
    void OnSettings(BOOL showLog);
    void OnUpgrade();
    void OnInitialize();
    void OnRoutingStatus();
    void OnBuzz();
    void OnChangeIp();
    void OnAddEntry();
    void OnRemoveEntry();
    void OnEditEntry();
    void OnTuningSettings();
    // The selected entry for a job (message 428 when there is none; see GetSelectedEntry).
    DSListEntry* RequireEntry(BOOL checkBroadcast);
    // An exchange over the selected COM port (messages 428 and 295 when there is none).
    std::unique_ptr<CDSSerialExchange> OpenSerialExchange(DWORD flags);
    // A network exchange for the selected entry's job, set up as every manager job is.
    void PrepareExchange(CDSNetworkExchange& exchange);
    // After a job that changed the device server: close the exchange and refresh.
    void CloseAndRefresh(CDSNetworkExchange& exchange);

    void FillComList();
    void LoadPlacement();
    void SavePlacement();
    // The address book could not be saved: the person hears of it once.
    void SaveAddressBook();
    BOOL IsDuplicateBookEntry(DWORD ip, int port, int access, const DSListEntry* except) const;

    CDialogAnchors m_anchors;
    CDSList m_lists;
    CSharedMemory* m_sharedMemory = nullptr;
    CDSImages m_images;
    HBITMAP m_pictures[4] = {};
    CFont m_boldFont;
    CComboBox m_accessCombo;
    CLinkStatic m_information;
    CListCtrl m_comList;
    HIMAGELIST m_comImages = nullptr;
    CDSListCtrl m_localList{DSListKind::LocalSegment};
    CDSListCtrl m_bookList{DSListKind::AddressBook};
    CDSListCtrl* m_current = nullptr;
    int m_accessMode = 0;
    int m_initialMode = -1;
    std::vector<SubstitutablePort> m_comPorts; // the rows' item data; filled once
    BOOL m_socketsAvailable = TRUE;
};
