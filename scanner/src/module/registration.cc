/*
 * Writes and removes the HKCR keys that let COM find the class, its categories and its type
 * library. Registration takes the library's own path, then writes the script keys, the category
 * keys and the type library keys; removal starts with the categories, then takes the script and
 * the type library. The helpers below return Win32 codes, and the steps built on them turn those
 * into HRESULTs. Each sequence stops at its first failure and leaves in place what it has already
 * done.
 */
#include "module/registration.h"

#include "module/resources.h"
#include "module/type_library.h"

#include "platform/registry.h"
#include "scanlink/interfaces.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

// The registrar script, with %MODULE% for the library's path.
constexpr RegistrarKey kScript[] = {
    {"Orvamo_scanlink.scanner.1", "scanner Class", nullptr, nullptr, OnUnregister::kRemoveEmpty},
    {"Orvamo_scanlink.scanner.1\\CLSID", "{B69D5A93-353B-4232-822A-688C6620ECB8}", nullptr, nullptr,
     OnUnregister::kRemoveEmpty},
    {"Orvamo_scanlink.scanner", "scanner Class", nullptr, nullptr, OnUnregister::kRemoveEmpty},
    {"Orvamo_scanlink.scanner\\CLSID", "{B69D5A93-353B-4232-822A-688C6620ECB8}", nullptr, nullptr,
     OnUnregister::kRemoveEmpty},
    {"Orvamo_scanlink.scanner\\CurVer", "Orvamo_scanlink.scanner.1", nullptr, nullptr, OnUnregister::kRemoveEmpty},
    {"CLSID", nullptr, nullptr, nullptr, OnUnregister::kKeep},
    {"CLSID\\{B69D5A93-353B-4232-822A-688C6620ECB8}", "scanner Class", nullptr, nullptr, OnUnregister::kRemoveWhole},
    {"CLSID\\{B69D5A93-353B-4232-822A-688C6620ECB8}\\ProgID", "Orvamo_scanlink.scanner.1", nullptr, nullptr,
     OnUnregister::kRemoveEmpty},
    {"CLSID\\{B69D5A93-353B-4232-822A-688C6620ECB8}\\VersionIndependentProgID", "Orvamo_scanlink.scanner", nullptr,
     nullptr, OnUnregister::kRemoveEmpty},
    {"CLSID\\{B69D5A93-353B-4232-822A-688C6620ECB8}\\InprocServer32", "%MODULE%", "ThreadingModel", "Both",
     OnUnregister::kRemoveEmpty},
    {"CLSID\\{B69D5A93-353B-4232-822A-688C6620ECB8}\\TypeLib", kLibidText, nullptr, nullptr,
     OnUnregister::kRemoveEmpty},
};

constexpr GUID kCategories[] = {
    {0xF2A5E1D0, 0xF075, 0x4A3B, {0x9D, 0x2F, 0x90, 0x8B, 0x3B, 0xFE, 0x2D, 0xD2}},
    {0xA2D2C384, 0x2021, 0x4105, {0xB2, 0xA5, 0x13, 0x31, 0x3F, 0xEC, 0x17, 0x89}},
    {0x3A10D4E3, 0x3AFF, 0x469F, {0x92, 0xEE, 0x1C, 0x01, 0x3F, 0x0E, 0xB9, 0x92}},
};

constexpr char kClassKey[] = "CLSID\\{B69D5A93-353B-4232-822A-688C6620ECB8}";
// Parent of the category keys. It is not in kScript, so UnregisterCategories has to remove it
// itself.
constexpr char kCategoriesKey[] = "CLSID\\{B69D5A93-353B-4232-822A-688C6620ECB8}\\Implemented Categories";
constexpr char kModuleMacro[] = "%MODULE%";

// Lets Key close a registry handle on every return path; unique_ptr does not call it for a null
// handle.
struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<HKEY__, KeyCloser>;

// The search resumes after the inserted path, so a path that itself contains %MODULE% is not
// expanded again and the loop ends.
std::string Expand(const char* text, const std::string& module) {
  std::string out = text;
  for (size_t at = out.find(kModuleMacro); at != std::string::npos; at = out.find(kModuleMacro, at + module.size()))
    out.replace(at, sizeof kModuleMacro - 1, module);
  return out;
}

// REG_SZ data is stored with its terminating null, hence size + 1. The length check keeps that sum
// within a DWORD: the longest text let through has 4294967294 characters and gives 4294967295
// bytes.
LONG SetString(HKEY key, const char* name, const std::string& text) {
  if (text.size() >= UINT32_MAX) return ERROR_INVALID_PARAMETER;
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

// Creates HKCR\path (and its parents) with its default value, when given, and
// one named value, when given.
LONG WriteKey(const std::string& path, const char* default_value, const char* value_name, const std::string& value) {
  HKEY raw = nullptr;
  LONG error = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                               nullptr, &raw, nullptr);
  if (error != ERROR_SUCCESS) return error;
  Key key(raw);
  if (default_value != nullptr && (error = SetString(key.get(), nullptr, default_value)) != ERROR_SUCCESS) return error;
  if (value_name != nullptr) error = SetString(key.get(), value_name, value);
  return error;
}

// A key that is already gone counts as success, so removal can be repeated or can finish a partial
// registration.
LONG DeleteWhole(const std::string& path) {
  LONG error = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
  return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

// Removes HKCR\path when nothing is left under it.
LONG DeleteIfEmpty(const std::string& path) {
  HKEY raw = nullptr;
  LONG error = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &raw);
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  // The name itself is not used. One found subkey is enough, and ERROR_MORE_DATA proves one exists
  // just as well as ERROR_SUCCESS does.
  char name[256];
  DWORD size = sizeof name;
  // Only subkeys are probed. Values do not keep a key alive, so InprocServer32 goes even though it
  // still holds ThreadingModel.
  error = RegEnumKeyExA(raw, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(raw);
  if (error == ERROR_SUCCESS || error == ERROR_MORE_DATA) return ERROR_SUCCESS;  // something else lives there
  if (error != ERROR_NO_MORE_ITEMS) return error;
  return DeleteWhole(path);
}

// ERROR_SUCCESS becomes S_OK; error 5, for example, becomes 0x80070005.
HRESULT Result(LONG error) { return HRESULT_FROM_WIN32(static_cast<DWORD>(error)); }

std::string CategoryKey(const GUID& category) { return std::string(kCategoriesKey) + "\\" + platform::GuidToString(category); }

std::string TypeLibKey() { return std::string("TypeLib\\") + kLibidText; }

// Gives TypeLib\{LIBID}\1.0 for the present version numbers. Removal builds the same path, so
// after a version change it no longer reaches the key written under the old number.
std::string TypeLibVersionKey() {
  const TypeLibrary& library = DriverTypeLibrary();
  return TypeLibKey() + "\\" + std::to_string(library.major_version) + "." + std::to_string(library.minor_version);
}

// "/opt/x/lib.so" gives "/opt/x", "/lib.so" gives "/", and a bare "lib.so" gives ".".
std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A null default value must stay null on its way to WriteKey, since an empty string would be
// written as a value; the CLSID entry relies on this.
HRESULT RegisterScript(const std::string& module) {
  for (const RegistrarKey& entry : kScript) {
    std::string value = entry.value != nullptr ? Expand(entry.value, module) : std::string();
    std::string default_value = entry.default_value != nullptr ? Expand(entry.default_value, module) : std::string();
    LONG error = WriteKey(entry.path, entry.default_value != nullptr ? default_value.c_str() : nullptr,
                          entry.value_name, value);
    if (error != ERROR_SUCCESS) return Result(error);
  }
  return S_OK;
}

HRESULT UnregisterScript() {
  // Children before parents, so a parent left empty by them can go as well.
  for (size_t i = std::size(kScript); i-- > 0;) {
    const RegistrarKey& entry = kScript[i];
    LONG error = ERROR_SUCCESS;
    if (entry.on_unregister == OnUnregister::kRemoveWhole) error = DeleteWhole(entry.path);
    if (entry.on_unregister == OnUnregister::kRemoveEmpty) error = DeleteIfEmpty(entry.path);
    if (error != ERROR_SUCCESS) return Result(error);
  }
  return S_OK;
}

HRESULT RegisterCategories() {
  for (const GUID& category : kCategories) {
    LONG error = WriteKey(CategoryKey(category), nullptr, nullptr, std::string());
    if (error != ERROR_SUCCESS) return Result(error);
  }
  return S_OK;
}

HRESULT UnregisterCategories() {
  for (const GUID& category : kCategories) {
    LONG error = DeleteWhole(CategoryKey(category));
    if (error != ERROR_SUCCESS) return Result(error);
  }
  // The parent goes only after its categories, and stays if a category not listed here is still
  // under it.
  return Result(DeleteIfEmpty(kCategoriesKey));
}

// Each write runs only while the ones before it succeeded, so the first error is the one returned.
HRESULT RegisterTypeLibrary(const std::string& module) {
  const std::string version = TypeLibVersionKey();
  LONG error = WriteKey(version, DriverTypeLibrary().doc_string, nullptr, std::string());
  if (error == ERROR_SUCCESS) error = WriteKey(version + "\\0\\win32", module.c_str(), nullptr, std::string());
  if (error == ERROR_SUCCESS) error = WriteKey(version + "\\FLAGS", "0", nullptr, std::string());
  if (error == ERROR_SUCCESS) error = WriteKey(version + "\\HELPDIR", Folder(module).c_str(), nullptr, std::string());
  return Result(error);
}

// Only this version's subtree is deleted outright; the LIBID key survives while another version is
// registered under it.
HRESULT UnregisterTypeLibrary() {
  LONG error = DeleteWhole(TypeLibVersionKey());
  if (error == ERROR_SUCCESS) error = DeleteIfEmpty(TypeLibKey());
  return Result(error);
}

}  // namespace

std::span<const RegistrarKey> RegistrarScript() { return kScript; }

std::span<const GUID> ImplementedCategories() { return kCategories; }

// Looks up the address of this very function, which yields the library that holds it and not the
// host program. realpath makes the name absolute and its malloc'd buffer is freed by the deleter;
// if it fails, the loader's name is used as it is. Empty means the lookup failed.
std::string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
  std::unique_ptr<char, decltype(&std::free)> real(realpath(info.dli_fname, nullptr), &std::free);
  return real ? std::string(real.get()) : std::string(info.dli_fname);
}

// The path is checked before the first write, so a failed lookup leaves the registry untouched.
HRESULT RegisterScannerServer() {
  const std::string module = ModulePath();
  if (module.empty()) return E_UNEXPECTED;
  HRESULT result = RegisterScript(module);
  if (SUCCEEDED(result)) result = RegisterCategories();
  if (SUCCEEDED(result)) result = RegisterTypeLibrary(module);
  return result;
}

HRESULT UnregisterScannerServer() {
  HRESULT result = UnregisterCategories();
  if (SUCCEEDED(result)) result = UnregisterScript();
  if (SUCCEEDED(result)) result = UnregisterTypeLibrary();
  return result;
}
