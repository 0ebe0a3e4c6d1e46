/*
 * Shows one routing-status job's results in a property grid. OnInitDialog builds section and value
 * rows from kLines and records each value row's id in m_rows, in Value order. Fill then writes
 * every value through SetValue, from the job's DSStatus flags and DSRoutingStatus fields. Refresh
 * runs the job again on the same exchange and refills the grid through UpdateData(FALSE). The
 * anchors keep the grid and buttons in place as the dialog is resized.
 */
#include "applet/ds/ds_status_dlg.h"

#include "applet/common/product_settings.h"
#include "applet/ds/ds_templates.h"
#include "applet/ds/scoutel_templates.h"

IMPLEMENT_DYNAMIC(CDSStatusDlg, CDialog)

namespace {

constexpr int kNameWidth = 250;
constexpr int kMinimumWidth = 350;
constexpr int kMinimumHeight = 250;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 128, 0);

// The grid's rows: sections (no value) and the value rows, in order.
struct GridLine {
    const char* name;
    bool section;
};
// The non-section rows must stay in the order of Value, because m_rows is indexed by Value. There
// are sixteen of them, matching kDtr + 1 as Fill checks.
constexpr GridLine kLines[] = {
    {"Routing Buffers", true},
    {"Ethernet -> Serial (data/capacity)", false},
    {"Serial -> Ethernet (committed/data/capacity)", false},
    {"Network Connection", true},
    {"Connection state", false},
    {"Local port", false},
    {"Remote IP", false},
    {"Remote port", false},
    {"Serial Port", true},
    {"Port state", false},
    {"Comm mode", false},
    {"Baud rate", false},
    {"Flow control", false},
    {"Parity", false},
    {"Data bits", false},
    {"CTS", false},
    {"DSR", false},
    {"RTS", false},
    {"DTR", false},
};

enum Value {
    kNetToSerial,
    kSerialToNet,
    kConnectionState,
    kLocalPort,
    kRemoteIp,
    kRemotePort,
    kPortState,
    kCommMode,
    kBaudRate,
    kFlowControl,
    kParity,
    kDataBits,
    kCts,
    kDsr,
    kRts,
    kDtr,
};

// The entry of a table by index, or "?" outside it.
CString Choice(int index, std::initializer_list<const char*> table) {
    // Any index outside the table gives "?", including the -1 the parser gives for an unknown
    // character. For example, baudIndex 8 gives "150 bps" and 12 gives "?".
    if (index < 0 || index >= static_cast<int>(table.size()))
        return "?";
    return *(table.begin() + index);
}

// Text for the character at kFlagConnection; any letter not listed gives "Unknown".
CString ConnectionText(char state) {
    switch (state) {
    case '*':
        return "Connection is closed";
    case 'A':
        return "Device Server is locating the destination device (ARP search)";
    case 'C':
        return "TCP connection established";
    case 'F':
        return "ZRS login failed";
    case 'L':
        return "Logging onto the ZRS server";
    case 'O':
        return "Connection is being established";
    case 'R':
        return "Connection reset by remote host";
    case 'U':
        return "UDP connection established";
    default:
        return "Unknown";
    }
}

CString Number(int value) {
    CString text;
    text.Format("%d", value);
    return text;
}

} // namespace

CDSStatusDlg::CDSStatusDlg(CDSNetworkExchange* exchange, CWnd* parent)
    : CDialog(IDD_DS_STATUS, parent), m_exchange(exchange) {
    EnsureDSResources();
}

BOOL CDSStatusDlg::RunJob() {
    return m_exchange->Exchange(&m_job);
}

BOOL CDSStatusDlg::OnInitDialog() {
    CRect area;
    GetDlgItem(IDC_STATUS_GRID_AREA)->GetWindowRect(&area);
    ScreenToClient(&area);
    // The grid takes the rectangle of the placeholder control IDC_STATUS_GRID_AREA, converted from
    // screen to dialog client coordinates.
    m_grid.CreateEx(WS_EX_CLIENTEDGE, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, area, this,
                    CPropertyCtrl::kHostId);
    m_grid.SetNameWidth(kNameWidth);
    for (const GridLine& line : kLines) {
        if (line.section) {
            m_grid.InsertSection(-1, line.name, nullptr);
            continue;
        }
        // Only value rows are recorded, so m_rows[k] is the grid id of the row for Value k.
        m_rows.push_back(m_grid.InsertItem(-1, line.name, "", nullptr, nullptr, 0));
    }
    m_anchors.Add(&m_grid, ANCHOR_STRETCH_WIDTH | ANCHOR_STRETCH_HEIGHT);
    m_anchors.Add(this, IDC_RESET_OVERRUNS, ANCHOR_MOVE_DOWN);
    m_anchors.Add(this, IDC_REFRESH, ANCHOR_MOVE_RIGHT | ANCHOR_MOVE_DOWN);
    m_anchors.Add(this, IDCANCEL, ANCHOR_MOVE_RIGHT | ANCHOR_MOVE_DOWN);
    // CDialog::OnInitDialog runs UpdateData(FALSE), which reaches Fill, so the rows must exist
    // before this call or the first fill is skipped. Returning TRUE lets the system set the
    // initial focus.
    CDialog::OnInitDialog();
    return TRUE;
}

void CDSStatusDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    // Only the display direction fills the grid; nothing is read back from it.
    if (!exchange->m_bSaveAndValidate)
        Fill();
}

void CDSStatusDlg::SetValue(int row, const CString& text, COLORREF colour) {
    CPropertyRow* item = m_grid.GetRow(m_rows[static_cast<std::size_t>(row)]);
    if (item == nullptr)
        return;
    item->m_valueText = text;
    // CLR_INVALID clears PRS_VALUECOLOR so that the row goes back to its normal text colour
    // instead of keeping a red or green one from an earlier fill.
    if (colour == CLR_INVALID) {
        item->m_state &= ~PRS_VALUECOLOR;
    } else {
        item->m_state |= PRS_VALUECOLOR;
        item->m_valueColor = colour;
    }
    // Repaints only this row after its text or colour changed.
    m_grid.InvalidateRow(m_rows[static_cast<std::size_t>(row)]);
}

void CDSStatusDlg::Fill() {
    // Before OnInitDialog, m_rows is empty, so an early UpdateData(FALSE) returns here instead of
    // indexing past its end.
    if (m_rows.size() != kDtr + 1)
        return;
    const DSStatus& status = m_job.Status();
    const DSRoutingStatus& routing = m_job.Routing();
    CString text;
    text.Format("%d/%d", routing.netToSerialData, routing.netToSerialCapacity);
    // Any character but '*' marks an overflow. The text gains " (overflow)" and turns red, e.g.
    // "12/512 (overflow)".
    bool netOverflow = status.flags[kFlagNetOverflow] != '*';
    SetValue(kNetToSerial, netOverflow ? text + " (overflow)" : text,
             netOverflow ? kRed : CLR_INVALID);
    text.Format("%d/%d/%d", routing.serialToNetCommitted, routing.serialToNetData,
                routing.serialToNetCapacity);
    bool serialOverflow = status.flags[kFlagSerOverflow] != '*';
    SetValue(kSerialToNet, serialOverflow ? text + " (overflow)" : text,
             serialOverflow ? kRed : CLR_INVALID);
    SetValue(kConnectionState, ConnectionText(status.flags[kFlagConnection]));
    SetValue(kLocalPort, Number(static_cast<int>(status.dataport)));
    SetValue(kRemoteIp, routing.remoteIp);
    SetValue(kRemotePort, Number(routing.remotePort));
    SetValue(kPortState, Choice(routing.portState, {"Closed", "Opened"}));
    SetValue(kCommMode, Choice(routing.commMode, {"Half-duplex", "Full-duplex"}));
    SetValue(kBaudRate,
             Choice(routing.baudIndex,
                    {"1200 bps", "2400 bps", "4800 bps", "9600 bps", "19200 bps", "38400 bps",
                     "57600 bps", "115200 bps", "150 bps", "300 bps", "600 bps", "28800 bps"}));
    SetValue(kFlowControl, Choice(routing.flowControl, {"None", "RTS/CTS"}));
    SetValue(kParity, Choice(routing.parity, {"None", "Even", "Odd", "Mark", "Space"}));
    SetValue(kDataBits, Choice(routing.dataBits, {"7", "8"}));
    const std::pair<Value, int> lines[] = {
        {kCts, routing.cts}, {kDsr, routing.dsr}, {kRts, routing.rts}, {kDtr, routing.dtr}};
    // A level is 0 or 1 when its letter parsed, and otherwise -1. The "?" case gets an explicit
    // window-text colour rather than CLR_INVALID, so it still sets PRS_VALUECOLOR.
    for (const auto& [row, level] : lines) {
        if (level == 0)
            SetValue(row, "Low", kRed);
        else if (level == 1)
            SetValue(row, "High", kGreen);
        else
            SetValue(row, "?", GetSysColor(COLOR_WINDOWTEXT));
    }
}

BOOL CDSStatusDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_REFRESH && HIWORD(wParam) == BN_CLICKED) {
        // The grid is refilled only when the job ran to its end. TRUE is returned either way, so
        // the click is not handled again by CDialog.
        if (RunJob())
            UpdateData(FALSE);
        return TRUE;
    }
    // Every other command, Cancel included, goes to CDialog's handling.
    return CDialog::OnCommand(wParam, lParam);
}

void CDSStatusDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // The base handling runs first, and then the anchors are moved for the new client width and
    // height.
    m_anchors.Resize(cx, cy);
}

void CDSStatusDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
    // Only the minimum tracking size is set, so the dialog cannot be dragged below 350 by 250
    // pixels. The other limits keep the values the message arrived with.
    info->ptMinTrackSize.x = kMinimumWidth;
    info->ptMinTrackSize.y = kMinimumHeight;
}

BOOL CDSStatusDlg::OnHelpInfo(HELPINFO*) {
    // F1 opens the status help topic, and TRUE marks the request as handled.
    ShowHelpTopic("sct_status.htm");
    return TRUE;
}
