#pragma once
// Registry scripts, as an in-process server's DllRegisterServer runs its registration
// resource. The script language of the class library's registrar:
//
//   HKCR                                  a root: HKCR, HKLM or HKCU
//   {
//       NoRemove CLSID                    a key; NoRemove: unregistration leaves it
//       {
//           ForceRemove {...} = s 'Text'  ForceRemove: registration replaces it and
//           {                             unregistration deletes it with all below it
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Both'     a named value
//               }
//           }
//       }
//   }
//
// A key or value name is a word or a quoted text ('...' with '' for a quote); a value is
// s 'text' (REG_SZ) or d 'number' (REG_DWORD, decimal or 0x hexadecimal). %NAME% in a text is
// replaced by the caller's value for NAME (%% is a percent sign). Registering creates every
// key and sets every value; unregistering deletes the values it names and every key not
// marked NoRemove that has no subkeys left (ForceRemove keys with everything below them).
//
// The script is checked whole before anything is written: a malformed script (unknown words,
// unbalanced braces, more than 64 KB, keys nested deeper than 16) changes nothing and fails
// with E_INVALIDARG.

#include "platform/com/types.h"

#include <map>
#include <string>
#include <string_view>

namespace vsp::com {

enum class RegistryScriptMode { Register, Unregister };

HRESULT RunRegistryScript(std::string_view script,
                          const std::map<std::string, std::string>& replacements,
                          RegistryScriptMode mode);

// The full path of a loaded module; empty when it cannot be had.
std::string ModuleFilePath(HMODULE module);

// DllRegisterServer or DllUnregisterServer of an in-process server: its script with %MODULE%
// the module's full path. Registering fails with SELFREG_E_CLASS when the path cannot be had.
HRESULT RegisterModule(HMODULE module, std::string_view script, RegistryScriptMode mode);

} // namespace vsp::com
