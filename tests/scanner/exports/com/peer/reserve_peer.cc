// A second host process for the reservation tests. It loads libscanlink.so
// as a host does, opens and locks the network scanner named on the command
// line, asks for a job reservation and prints "reserve <hresult> <TERR>";
// a reservation it got is given back before it unlocks and exits.
#include "scanlink/interfaces.h"
#include "scanlink/results.h"

#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY DEVICE\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::printf("load %s\n", dlerror());
    return 1;
  }
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get_class_object = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  IScanner* scanner = nullptr;
  IReserve* reserve = nullptr;
  if (get_class_object == nullptr ||
      get_class_object(CLSID_scanner, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK ||
      factory->CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&scanner)) != S_OK ||
      scanner->QueryInterface(IID_IReserve, reinterpret_cast<void**>(&reserve)) != S_OK) {
    std::printf("create failed\n");
    return 1;
  }
  factory->Release();

  std::u16string name(argv[2], argv[2] + std::strlen(argv[2]));
  uint32_t handle = 0, error = 0;
  int status = 1;
  if (scanner->OpenScannerSession(name.data(), 5, &handle, &error) != S_OK) {
    std::printf("open TERR %" PRIu32 "\n", error);
  } else if (HRESULT locked = scanner->LockScanner(handle, 0, 5000, &error); locked != S_OK) {
    std::printf("lock 0x%08" PRIx32 " %" PRIu32 "\n", static_cast<uint32_t>(locked), error);
  } else {
    const HRESULT reserved = reserve->JobReserveHW(handle, 0, &error);
    std::printf("reserve 0x%08" PRIx32 " %" PRIu32 "\n", static_cast<uint32_t>(reserved), error);
    if (reserved == S_OK) reserve->JobReleaseHW(handle, &error);
    scanner->UnlockScanner(handle, &error);
    status = 0;
  }
  if (handle != 0) scanner->CloseScannerSession(handle, &error);
  std::fflush(stdout);
  reserve->Release();
  scanner->Release();
  return status;
}
