// scanhost: loads libscanlink.so the way a scanner driver host does, through
// its four exports, and drives it from the command line.
//
//   scanhost [--library PATH] register | unregister
//   scanhost [--library PATH] session [NAME [IOTYPE]]
//
// Every result is printed as its number and name; the exit status is 0 only
// when every call succeeded.
#include "scanlink/interfaces.h"
#include "scanlink/results.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Named {
  uint32_t value;
  const char* name;
};

constexpr Named kResults[] = {
    {uint32_t(S_OK), "S_OK"},
    {uint32_t(S_FALSE), "S_FALSE"},
    {uint32_t(E_NOTIMPL), "E_NOTIMPL"},
    {uint32_t(E_NOINTERFACE), "E_NOINTERFACE"},
    {uint32_t(E_POINTER), "E_POINTER"},
    {uint32_t(E_FAIL), "E_FAIL"},
    {uint32_t(E_OUTOFMEMORY), "E_OUTOFMEMORY"},
    {uint32_t(E_ACCESSDENIED), "E_ACCESSDENIED"},
    {uint32_t(E_UNEXPECTED), "E_UNEXPECTED"},
    {uint32_t(CLASS_E_CLASSNOTAVAILABLE), "CLASS_E_CLASSNOTAVAILABLE"},
};

constexpr Named kErrorCodes[] = {
    {TERR_NONE, "none"},
    {TERR_INVALID_SESSION, "TERR_INVALID_SESSION"},
    {TERR_INVALID_PARAMETER, "TERR_INVALID_PARAMETER"},
    {TERR_SCANNER_NOT_FOUND, "TERR_SCANNER_NOT_FOUND"},
    {TERR_SCANNER_NOT_LOCKED, "TERR_SCANNER_NOT_LOCKED"},
    {TERR_SCANNER_LOCK_FAILED, "TERR_SCANNER_LOCK_FAILED"},
    {TERR_OUT_OF_MEMORY, "TERR_OUT_OF_MEMORY"},
    {TERR_NOT_IMPLEMENTED, "TERR_NOT_IMPLEMENTED"},
    {TERR_INVALID_TOOLKIT, "TERR_INVALID_TOOLKIT"},
};

template <size_t N>
const char* NameOf(const Named (&table)[N], uint32_t value) {
  for (const Named& entry : table)
    if (entry.value == value) return entry.name;
  return "?";
}

bool Report(const char* call, HRESULT result) {
  std::printf("%s: 0x%08X (%s)\n", call, static_cast<unsigned>(result), NameOf(kResults, uint32_t(result)));
  return SUCCEEDED(result);
}

bool Report(const char* call, HRESULT result, uint32_t error) {
  std::printf("%s: 0x%08X (%s), TERR %u (%s)\n", call, static_cast<unsigned>(result),
              NameOf(kResults, uint32_t(result)), error, NameOf(kErrorCodes, error));
  return SUCCEEDED(result);
}

// ASCII and UTF-8 names both become UTF-16 for the host interface.
std::u16string Widen(const char* text) {
  std::u16string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    char32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
    for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

bool ParseUint32(const char* text, uint32_t* value) {
  if (text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: scanhost [--library PATH] register | unregister\n"
               "       scanhost [--library PATH] session [NAME [IOTYPE]]\n");
  return 2;
}

bool RunSession(HRESULT (*get_class_object)(REFCLSID, REFIID, void**), const char* name, uint32_t io_type) {
  IClassFactory* factory = nullptr;
  if (!Report("DllGetClassObject", get_class_object(CLSID_scanner, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    return false;
  IScanner* scanner = nullptr;
  bool ok = Report("CreateInstance", factory->CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&scanner)));
  factory->Release();
  if (!ok) return false;

  std::u16string wide = Widen(name);
  uint32_t handle = 0, error = 0;
  HRESULT result = scanner->OpenScannerSession(wide.data(), io_type, &handle, &error);
  ok = Report("OpenScannerSession", result, error);
  std::printf("session handle: 0x%X\n", handle);
  if (handle != 0) {
    result = scanner->CloseScannerSession(handle, &error);
    ok = Report("CloseScannerSession", result, error) && ok;
  }
  scanner->Release();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* library = "libscanlink.so";
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--library") == 0) {
    library = argv[arg + 1];
    arg += 2;
  }
  if (arg >= argc) return Usage();
  const std::string command = argv[arg++];

  void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "scanhost: %s\n", dlerror());
    return 1;
  }
  auto get_class_object = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(module, "DllGetClassObject"));
  auto can_unload = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllCanUnloadNow"));
  auto register_server = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
  auto unregister_server = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"));
  if (!get_class_object || !can_unload || !register_server || !unregister_server) {
    std::fprintf(stderr, "scanhost: %s lacks the COM server exports\n", library);
    return 1;
  }

  bool ok = false;
  if (command == "register" && arg == argc) {
    ok = Report("DllRegisterServer", register_server());
  } else if (command == "unregister" && arg == argc) {
    ok = Report("DllUnregisterServer", unregister_server());
  } else if (command == "session" && argc - arg <= 2) {
    const char* name = arg < argc ? argv[arg] : "";
    uint32_t io_type = 1;
    if (arg + 1 < argc && !ParseUint32(argv[arg + 1], &io_type)) return Usage();
    ok = RunSession(get_class_object, name, io_type);
  } else {
    return Usage();
  }
  Report("DllCanUnloadNow", can_unload());
  dlclose(module);
  return ok ? 0 : 1;
}
