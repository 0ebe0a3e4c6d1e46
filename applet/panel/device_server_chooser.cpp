#include "applet/panel/device_server_chooser.h"

#include "applet/ds/ds_select_dlg.h"

#include <algorithm>
#include <iterator>

BOOL ChooseDeviceServer(CWnd* parent, DeviceServerChoice* choice) {
    CDSSelectDlg select(parent);
    if (select.DoModal() != IDOK)
        return FALSE;
    const DSListEntry& entry = select.m_selected;
    choice->ip = entry.ip;
    std::copy(std::begin(entry.status.ethernet), std::end(entry.status.ethernet),
              std::begin(choice->mac));
    choice->dataPort = static_cast<int>(entry.status.dataport);
    // A server on this segment whose address was not set by hand may get another one: it is
    // reached by its MAC.
    choice->mapByMac = entry.location == 1 && entry.status.flags[kFlagIpConfig] != 'M';
    return TRUE;
}
