// The exchange of a settings object's values: "G" (load) and "S" (store) requests, queued in
// batches and collected by the worker's final WaitPending.

#include "applet/common/value_conversion.h"
#include "applet/ds/ds_exchange.h"
#include "applet/ds/ds_framing.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_strings.h"

BOOL CDSExchange::ExchangeValue(LPCSTR name, void* data, CfgType type, CConfigValue* value) {
    if (CfgTypeCode(type) == CFG_GROUP)
        return TRUE;
    BOOL storing = IsStoring();
    CString text;
    if ((GetFlags() & kDSRawNames) == 0)
        text = storing ? "S" : "G";
    text += name;
    CString valueText;
    if (storing)
        ValueToText(data, &valueText, type);
    if (!IsFrameSafe(name) || !IsFrameSafe(valueText)) {
        // A byte that would end or split the frame is never sent: the user hears of it and
        // may go on without this value.
        CString detail;
        detail.Format("setting: \"%s\"", name);
        AskUser(RUNTIME_CLASS(CDSErrorDlg), const_cast<LPSTR>(static_cast<LPCSTR>(detail)),
                IDS_DS_UNSENDABLE_VALUE, {kAnswerIgnore, kAnswerCancel});
        return TRUE;
    }
    DSRequestOptions options;
    options.AllowIgnore();
    options.secret = CompareAnsiNoCase(name, kPasswordSetting) == 0;
    CString display = text + (valueText.IsEmpty() ? "" : "*****");
    options.displayText = display;
    text += valueText;
    int sequence = AppendSequence(&text);
    QueueRequest(sequence, reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(text)),
                 text.GetLength(), storing ? 0 : type, storing ? nullptr : data, &options);
    return TRUE;
}
