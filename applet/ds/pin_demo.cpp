/*
 * Implements the pin job and the demo's two dialogs. CPinDemoDlg reads the selected device server
 * through a network exchange made synchronous, then opens CIODemoDlg on that same exchange and
 * job. Each Update moves the radio buttons into m_outputs, runs the job (which writes the outputs
 * and then reads the inputs into m_states) and shows the states in colored boxes. When the demo
 * closes, the same exchange runs once more carrying only the reboot flag.
 */
#include "applet/ds/pin_demo.h"

#include "applet/common/product_settings.h"
#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_jobs.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_templates.h"
#include "applet/ds/scoutel_templates.h"

#include <algorithm>
#include <iterator>

IMPLEMENT_DYNAMIC(CIODemoDlg, CDialog)
IMPLEMENT_DYNAMIC(CPinDemoDlg, CScoutelDlg)

namespace {

constexpr COLORREF kHighText = RGB(255, 255, 0);
constexpr COLORREF kHighBack = RGB(255, 0, 0);
constexpr COLORREF kLowText = RGB(0, 255, 255);
constexpr COLORREF kLowBack = RGB(0, 0, 255);
constexpr const char* kOutputNames[] = {"PS0", "PS1", "PS3"};
constexpr const char* kInputNames[] = {"PG0", "PG1", "PG2", "PG3"};
constexpr UINT kRadioGroups[] = {IDC_PIN0_LO, IDC_PIN1_LO, IDC_PIN3_LO};
constexpr UINT kStateBoxes[] = {IDC_STATE0, IDC_STATE1, IDC_STATE2, IDC_STATE3};

// Any state other than 0 or 1, such as the -1 a job starts with, shows as empty text.
const char* StateText(int state) {
    return state == 0 ? "LO" : state == 1 ? "HI" : "";
}

} // namespace

void CPinJob::Exchange(CConfigExchange* exchange) {
    // The storing flag switches direction within one job: the outputs are written first, then
    // storing is turned off so that the inputs are read back into m_states.
    exchange->SetStoring(TRUE);
    for (int index = 0; index < 3; ++index)
        CFX_Int(exchange, kOutputNames[index], &m_outputs[index]);
    exchange->SetStoring(FALSE);
    for (int index = 0; index < 4; ++index)
        CFX_Int(exchange, kInputNames[index], &m_states[index]);
}

CIODemoDlg::CIODemoDlg(CPinJob* job, CDSNetworkExchange* exchange, CWnd* parent)
    : CDialog(IDD_IO_DEMO, parent), m_job(job), m_exchange(exchange),
      m_highBrush(CreateSolidBrush(kHighBack)), m_lowBrush(CreateSolidBrush(kLowBack)) {
    // The two brushes are handed to Windows from OnCtlColor on each paint, so they are kept for
    // the dialog's life and freed only in the destructor.
    EnsureDSResources();
}

CIODemoDlg::~CIODemoDlg() {
    DeleteObject(m_highBrush);
    DeleteObject(m_lowBrush);
}

void CIODemoDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    for (int index = 0; index < 3; ++index)
        DDX_Radio(exchange, static_cast<int>(kRadioGroups[index]), m_job->m_outputs[index]);
    // On saving, only the radio values move. The state boxes are display only and are filled only
    // when loading.
    if (exchange->m_bSaveAndValidate)
        return;
    for (int index = 0; index < 4; ++index)
        SetDlgItemText(kStateBoxes[index], StateText(m_job->m_states[index]));
}

BOOL CIODemoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    return TRUE;
}

BOOL CIODemoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_UPDATE && HIWORD(wParam) == BN_CLICKED) {
        Update();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CIODemoDlg::OnOK() {
    // Enter updates too; only Close ends the demo.
    Update();
}

void CIODemoDlg::Update() {
    if (!UpdateData(TRUE))
        return;
    // The copy is taken before the run because the job reads straight into m_states.
    int previous[4];
    std::copy(std::begin(m_job->m_states), std::end(m_job->m_states), previous);
    if (m_exchange->Exchange(m_job)) {
        // Only a successful run refreshes the radio buttons and the state boxes from the job.
        UpdateData(FALSE);
        return;
    }
    // A failed run keeps the states shown before it.
    std::copy(std::begin(previous), std::end(previous), m_job->m_states);
}

HBRUSH CIODemoDlg::OnCtlColor(CDC* dc, CWnd* window, UINT controlType) {
    // A null window gives id 0, which matches no state box.
    int id = window != nullptr ? window->GetDlgCtrlID() : 0;
    for (int index = 0; index < 4; ++index) {
        if (id != static_cast<int>(kStateBoxes[index]))
            continue;
        int state = m_job->m_states[index];
        // Only a state of 0 or 1 gets colors. Any other state, such as -1, falls through to the
        // default colors.
        if (state == 1) {
            dc->SetTextColor(kHighText);
            dc->SetBkColor(kHighBack);
            return m_highBrush;
        }
        if (state == 0) {
            dc->SetTextColor(kLowText);
            dc->SetBkColor(kLowBack);
            return m_lowBrush;
        }
    }
    return CDialog::OnCtlColor(dc, window, controlType);
}

CPinDemoDlg::CPinDemoDlg(CWnd* parent) : CScoutelDlg(IDD_PIN_DEMO, parent) {}

void CPinDemoDlg::SetupCaption() {
    SetWindowText(MakeVersionTitle(IDS_IO_DEMO_TITLE));
    HICON icon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_SCOUTEL));
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
}

BOOL CPinDemoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_SETTINGS && HIWORD(wParam) == BN_CLICKED) {
        OnPinControl();
        return TRUE;
    }
    return CScoutelDlg::OnCommand(wParam, lParam);
}

void CPinDemoDlg::OnPinControl() {
    // Nothing happens when there is no current list or no selected entry.
    DSListEntry* entry = CurrentList() != nullptr ? CurrentList()->GetSelectedEntry() : nullptr;
    if (entry == nullptr)
        return;
    CDSNetworkExchange exchange(FALSE, entry, kDSLogin | kDSRawNames);
    exchange.GetDialog().SetParentWindow(this);
    // Each request waits for its reply.
    exchange.ModifyFlags(kDSAsync, 0);
    // The status callback applies to the pin job's runs only; it is cleared before the reboot run.
    exchange.SetStatusCallback(SettingsReadCheck, nullptr);
    CPinJob job;
    // When the first run fails, the demo never opens and no reboot is sent.
    if (!exchange.Exchange(&job))
        return;
    {
        // The inner scope destroys the demo dialog, and with it the brushes, before the reboot
        // runs.
        CIODemoDlg demo(&job, &exchange, this);
        demo.DoModal();
    }
    // Nothing but the reboot: the device server restarts with its own pin states.
    exchange.SetFlags(kDSReboot);
    exchange.SetStatusCallback(nullptr, nullptr);
    // A null job makes this run carry only the reboot, and its result is not checked.
    exchange.Exchange(nullptr);
}
