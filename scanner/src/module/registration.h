// Registration of the class, its component categories and the type library
// in the HKCR hive, and their removal.
#pragma once
#include "platform/com.h"

#include <span>
#include <string>

// What unregistration does with a key of the registrar script.
enum class OnUnregister {
  kKeep,         // "NoRemove": never removed (HKCR\CLSID)
  kRemoveWhole,  // removed with everything under it
  kRemoveEmpty,  // removed after its script subkeys, unless something else remains
};

// One key of the registrar script, under HKCR. Texts may hold %MODULE%, the
// library's full path. Keys come parent first.
struct RegistrarKey {
  const char* path;
  const char* default_value;  // null: none
  const char* value_name;     // one named value, or null
  const char* value;
  OnUnregister on_unregister;
};

// The "REGISTRY" resource 101.
std::span<const RegistrarKey> RegistrarScript();

// The implemented categories, in registration order.
std::span<const GUID> ImplementedCategories();

// The LIBID as the registrar script writes it (two groups in lower case).
inline constexpr char kLibidText[] = "{F52EA31E-84DF-4f3f-8F7E-4885E15A8CB0}";

// The full path of the file this code was loaded from.
std::string ModulePath();

// Registry failures come back as HRESULTs from their Win32 errors.
HRESULT RegisterScannerServer();
HRESULT UnregisterScannerServer();
