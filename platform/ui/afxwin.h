#pragma once
// The class library as the applets include it: windows, dialogs, data exchange, controls,
// drawing and the application services.

#include "platform/ui/mfc_app.h"
#include "platform/ui/mfc_common_controls.h"
#include "platform/ui/mfc_controls.h"
#include "platform/ui/mfc_core.h"
#include "platform/ui/mfc_dialog.h"
#include "platform/ui/mfc_gdi.h"
#include "platform/ui/mfc_geometry.h"
#include "platform/ui/mfc_property_sheet.h"
#include "platform/ui/mfc_window.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
