#pragma once
// Activation of in-process servers by class and by ProgID, over the machine's registry:
//   HKCR\<ProgID>\CLSID = {clsid}            (a version-independent ProgID also names its
//   HKCR\<ProgID>\CurVer = <versioned ProgID>  current version, which is followed first)
//   HKCR\CLSID\{clsid}\InprocServer32 = the server's module file (LoadLibrary, module.h)
//   HKCR\CLSID\{clsid}\ProgID = <ProgID>
// A server stays loaded once activated; CoFreeUnusedLibraries frees those whose
// DllCanUnloadNow answers S_OK. A thread calls CoInitialize (or CoInitializeEx) before it
// activates anything (CO_E_NOTINITIALIZED otherwise) and CoUninitialize as often afterwards.

#include "platform/com/class_factory.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (39 characters with the NUL); the characters
// written, or 0 when the buffer is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int size);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// CO_E_CLASSSTRING when the ProgID is not registered.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The ProgID (CoTaskMemAlloc'd) of a registered class; REGDB_E_CLASSNOTREG otherwise.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID iid,
                         LPVOID* object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object);
void CoFreeUnusedLibraries();

LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID block);
