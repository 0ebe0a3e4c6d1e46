#pragma once
// SetupAPI over the machine's Plug and Play manager: setup tools and drivers see one device
// tree. A device information set lists device nodes (by class, present ones or all); its
// elements are the nodes. Creating an element creates a root node in the registry
// ("ROOT\<NAME>\nnnn" with DICD_GENERATE_ID, else the exact instance ID given); on the NT
// kinds it stays a phantom (not present, not started at boot, deleted with its set) until it
// is registered, while on the 9x kinds it exists at once, as there.
//
// Installation works from INF files in the Windows folder's "Inf" folder (inf_file.h): a
// compatible-driver list is built from the models whose hardware ID matches the device's
// hardware or compatible IDs (only DriverPath's file with DI_ENUMSINGLEINF); DIF_SELECTBEST-
// COMPATDRV selects the best; DIF_REGISTER_COINSTALLERS registers the co-installers the
// install section's ".CoInstallers" section adds (CoInstallers32 in the driver key);
// DIF_INSTALLDEVICE writes the driver key and the node's values, installs the services of the
// ".Services" section (AddService, the associated one becomes the node's service) and starts
// the device synchronously through the Plug and Play manager (AddDevice, then the start
// request, which reads the settings the tools wrote into the device key). DIF_REMOVE removes
// the device (query-remove, remove) and deletes its node; it waits at most kSetupRemoveWait of
// machine time for the drivers (a port held open by an application keeps its remove pending
// until it is closed) and then fails with ERROR_BUSY. DIF_PROPERTYCHANGE applies the class
// install parameters' state change (DICS_PROPCHANGE restarts the device).
//
// Before the default action of each DIF, SetupDiCallClassInstaller calls the class's
// co-installers (HKLM\SYSTEM\CurrentControlSet\Control\CoDeviceInstallers, value named by the
// class GUID, REG_MULTI_SZ of "module[,entry]") and the device's registered ones, in that
// order; an answer other than NO_ERROR (or ERROR_DI_POSTPROCESSING_REQUIRED) ends the call
// with that error, ERROR_CANCELLED included. The entry defaults to CoDeviceInstall.
//
// Every call takes part in the per-call failure injection of call_faults.h under its own name
// (the class installer also as "SetupDiCallClassInstaller(DIF_...)"). A set may be used from
// several threads; its calls are serialised by the set's own lock.

#include "platform/win32/types.h"

#include <chrono>

using HDEVINFO = PVOID;
using DI_FUNCTION = UINT;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

struct SP_DEVINSTALL_PARAMS_A {
    DWORD cbSize;
    DWORD Flags;
    DWORD FlagsEx;
    HWND hwndParent;
    PVOID InstallMsgHandler;
    PVOID InstallMsgHandlerContext;
    PVOID FileQueue;
    ULONG_PTR ClassInstallReserved;
    DWORD Reserved;
    char DriverPath[260];
};
using PSP_DEVINSTALL_PARAMS_A = SP_DEVINSTALL_PARAMS_A*;

struct SP_CLASSINSTALL_HEADER {
    DWORD cbSize;
    DI_FUNCTION InstallFunction;
};
using PSP_CLASSINSTALL_HEADER = SP_CLASSINSTALL_HEADER*;

struct SP_PROPCHANGE_PARAMS {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD StateChange;
    DWORD Scope;
    DWORD HwProfile;
};
static_assert(sizeof(SP_PROPCHANGE_PARAMS) == 20);

// A page handle of the property-sheet layer above; setup only carries it.
struct PropertySheetPage;

// The pages a co-installer adds to the device's sheet (DIF_ADDPROPERTYPAGE_ADVANCED): it appends
// its pages after NumDynamicPages and writes the parameters back.
constexpr DWORD MAX_INSTALLWIZARD_DYNAPAGES = 20;
struct SP_ADDPROPERTYPAGE_DATA {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    PropertySheetPage* DynamicPages[MAX_INSTALLWIZARD_DYNAPAGES];
    DWORD NumDynamicPages;
    HWND hwndWizardDlg;
};
using PSP_ADDPROPERTYPAGE_DATA = SP_ADDPROPERTYPAGE_DATA*;

struct COINSTALLER_CONTEXT_DATA {
    BOOL PostProcessing;
    DWORD InstallResult;
    PVOID PrivateData;
};
using PCOINSTALLER_CONTEXT_DATA = COINSTALLER_CONTEXT_DATA*;
using CoInstallerFunction = DWORD (*)(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA device,
                                      PCOINSTALLER_CONTEXT_DATA context);

// SetupDiGetClassDevs flags.
constexpr DWORD DIGCF_DEFAULT = 0x01;
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_ALLCLASSES = 0x04;
constexpr DWORD DIGCF_PROFILE = 0x08;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;
// SetupDiCreateDeviceInfo flags.
constexpr DWORD DICD_GENERATE_ID = 0x01;
constexpr DWORD DICD_INHERIT_CLASSDRVS = 0x02;
// Device install flags.
constexpr DWORD DI_NEEDRESTART = 0x00000080;
constexpr DWORD DI_NEEDREBOOT = 0x00000100;
constexpr DWORD DI_ENUMSINGLEINF = 0x00010000;
constexpr DWORD DI_DONOTCALLCONFIGMG = 0x00020000;
constexpr DWORD DI_QUIETINSTALL = 0x00800000;
// Driver list types.
constexpr DWORD SPDIT_CLASSDRIVER = 1;
constexpr DWORD SPDIT_COMPATDRIVER = 2;
// Device registry properties.
constexpr DWORD SPDRP_DEVICEDESC = 0x00;
constexpr DWORD SPDRP_HARDWAREID = 0x01;
constexpr DWORD SPDRP_COMPATIBLEIDS = 0x02;
constexpr DWORD SPDRP_SERVICE = 0x04;
constexpr DWORD SPDRP_CLASS = 0x07;
constexpr DWORD SPDRP_CLASSGUID = 0x08;
constexpr DWORD SPDRP_DRIVER = 0x09;
constexpr DWORD SPDRP_CONFIGFLAGS = 0x0A;
constexpr DWORD SPDRP_MFG = 0x0B;
constexpr DWORD SPDRP_FRIENDLYNAME = 0x0C;
constexpr DWORD SPDRP_LOCATION_INFORMATION = 0x0D;
constexpr DWORD SPDRP_PHYSICAL_DEVICE_OBJECT_NAME = 0x0E;
// Device keys.
constexpr DWORD DICS_FLAG_GLOBAL = 0x01;
constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 0x02;
constexpr DWORD DIREG_DEV = 0x01;
constexpr DWORD DIREG_DRV = 0x02;
// State changes (SP_PROPCHANGE_PARAMS).
constexpr DWORD DICS_ENABLE = 1;
constexpr DWORD DICS_DISABLE = 2;
constexpr DWORD DICS_PROPCHANGE = 3;
constexpr DWORD DICS_START = 4;
constexpr DWORD DICS_STOP = 5;
// Device installation functions.
constexpr DI_FUNCTION DIF_SELECTDEVICE = 0x01;
constexpr DI_FUNCTION DIF_INSTALLDEVICE = 0x02;
constexpr DI_FUNCTION DIF_REMOVE = 0x05;
constexpr DI_FUNCTION DIF_PROPERTYCHANGE = 0x12;
constexpr DI_FUNCTION DIF_SELECTBESTCOMPATDRV = 0x17;
constexpr DI_FUNCTION DIF_REGISTERDEVICE = 0x19;
constexpr DI_FUNCTION DIF_REGISTER_COINSTALLERS = 0x22;
constexpr DI_FUNCTION DIF_ADDPROPERTYPAGE_ADVANCED = 0x23;

// SetupAPI's errors.
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
constexpr DWORD ERROR_SECTION_NOT_FOUND = 0xE0000101;
constexpr DWORD ERROR_CLASS_MISMATCH = 0xE0000201;
constexpr DWORD ERROR_NO_DRIVER_SELECTED = 0xE0000203;
constexpr DWORD ERROR_KEY_DOES_NOT_EXIST = 0xE0000204;
constexpr DWORD ERROR_INVALID_DEVINST_NAME = 0xE0000205;
constexpr DWORD ERROR_DEVINST_ALREADY_EXISTS = 0xE0000207;
constexpr DWORD ERROR_INVALID_REG_PROPERTY = 0xE0000209;
constexpr DWORD ERROR_NO_INF = 0xE000020A;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;
constexpr DWORD ERROR_INVALID_CLASS_INSTALLER = 0xE000020D;
constexpr DWORD ERROR_DI_DO_DEFAULT = 0xE000020E;
constexpr DWORD ERROR_NO_CLASSINSTALL_PARAMS = 0xE0000215;
constexpr DWORD ERROR_DI_POSTPROCESSING_REQUIRED = 0xE0000226;
constexpr DWORD ERROR_NO_COMPAT_DRIVERS = 0xE0000228;

// What DIF_REMOVE waits, in machine time, for a device's removal.
constexpr std::chrono::milliseconds kSetupRemoveWait{30000};

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND hwndParent,
                              DWORD Flags);
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* ClassGuid, HWND hwndParent);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                           PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiCreateDeviceInfoA(HDEVINFO DeviceInfoSet, LPCSTR DeviceName, const GUID* ClassGuid,
                              LPCSTR DeviceDescription, HWND hwndParent, DWORD CreationFlags,
                              PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiOpenDeviceInfoA(HDEVINFO DeviceInfoSet, LPCSTR DeviceInstanceId, HWND hwndParent,
                            DWORD OpenFlags, PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiRegisterDeviceInfo(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Flags,
                               PVOID CompareProc, PVOID CompareContext,
                               PSP_DEVINFO_DATA DupDeviceInfoData);
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 LPSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                 LPDWORD RequiredSize);

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, LPDWORD PropertyRegDataType,
                                       LPBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       LPDWORD RequiredSize);
BOOL SetupDiSetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, const BYTE* PropertyBuffer,
                                       DWORD PropertyBufferSize);
// DIREG_DEV is the node's "Device Parameters" key, the one IoOpenDeviceRegistryKey gives its
// driver; DIREG_DRV its driver key. INVALID_HANDLE_VALUE (as an HKEY) on failure.
HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                          DWORD HwProfile, DWORD KeyType, REGSAM samDesired);
HKEY SetupDiCreateDevRegKeyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                             DWORD HwProfile, DWORD KeyType, PVOID InfHandle,
                             LPCSTR InfSectionName);

BOOL SetupDiGetDeviceInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_A DeviceInstallParams);
BOOL SetupDiSetDeviceInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_A DeviceInstallParams);
BOOL SetupDiSetClassInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                   PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                   DWORD ClassInstallParamsSize);
// The element's class-install parameters as last set; ERROR_NO_CLASSINSTALL_PARAMS when none
// are, ERROR_INSUFFICIENT_BUFFER (with RequiredSize) when they do not fit.
BOOL SetupDiGetClassInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                   PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                   DWORD ClassInstallParamsSize, LPDWORD RequiredSize);
BOOL SetupDiBuildDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                DWORD DriverType);
BOOL SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                               PSP_DEVINFO_DATA DeviceInfoData);
// The default actions of the class installer.
BOOL SetupDiSelectBestCompatDrv(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiRegisterCoDeviceInstallers(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiInstallDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiChangeState(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);

// The Ports setup class.
inline constexpr GUID GUID_DEVCLASS_PORTS = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
