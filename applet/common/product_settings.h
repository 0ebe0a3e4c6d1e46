#pragma once
// Where the tools' registry settings live, where the product is installed, how help topics
// open, which applets are offered, and the branding strings and window titles.
//
//   HKLM\Software\OMBREL: NVLComponents (applets offered, default 7: 1 the device-server
//     manager, 2 the connection wizard, 4 the port manager), CompanyName ("Ombrel
//     Corporation"), CompanyShortName ("Ombrel"), ProductName ("Ombrel Norvale"), WizardImage
//     (empty)
//   HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\Ombrel: Path (the install folder)
//
// Reads fail silently: a missing key or value keeps the default. These run on the
// user-interface thread; the branding strings and the mask are written only by LoadBranding
// and LoadComponentsMask there.

#include "platform/ui/afxwin.h"
#include "platform/win32/registry.h"

// The applets offered (NVLComponents).
constexpr int kComponentScoutel = 1;
constexpr int kComponentConnectionWizard = 2;
constexpr int kComponentPortManager = 4;
int GetComponentsMask();

// The branding strings, with their defaults until LoadBranding reads the registry.
struct Branding {
    CString companyName = "Ombrel Corporation";
    CString companyShortName = "Ombrel";
    CString productName = "Ombrel Norvale";
    CString wizardImage;
};
const Branding& GetBranding();

// HKLM\Software\OMBREL, or its subkey; created when asked. NULL on failure; the caller closes it.
HKEY OpenSoftwareKey(LPCSTR subkey, BOOL create);
CString GetInstallPath();
// Opens "<install path>\ombrel_docs.chm::/<topic>" in the HTML help, maximised.
void ShowHelpTopic(LPCSTR topic);
void LoadComponentsMask();
void LoadBranding();
// Replaces every "%" in the item's text by the short or the full company name.
void ReplaceCompanyName(CWnd* dialog, UINT itemId, BOOL shortName);
// The string with "%s" as the short company name, then " - V" and the product version of
// "nvlpanel.cpl" when both are known.
CString MakeVersionTitle(UINT stringId);
