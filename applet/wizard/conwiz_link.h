#pragma once
// The final settings of a link and their summary. PrepareLink turns the wizard's answers into
// the settings of each device server and of the virtual port; it runs every time the review is
// shown, so going back and forward recomputes them. The summary describes what will be
// programmed, one line per setting, each line ending in "\r\n".

#include "applet/wizard/conwiz_config.h"

void PrepareLink(CConWizConfig* model);

CString DescribeDeviceServer(CConWizConfig& model, int index);
CString DescribeVirtualPort(const CPortConfig& port);
CString BuildLinkSummary(CConWizConfig& model);

// This PC's address as the end's device server will address it: the one that reaches it, else
// the adapter's.
CString LocalAddressFor(const CConWizConfig& model, const ConWizDSModel& end);
