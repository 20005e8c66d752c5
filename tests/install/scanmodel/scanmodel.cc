// scanmodel NAME: the model and flatbed resolutions of a network scanner added
// with scanhost --add-device NAME, through libscanlink.so's exports.
#include <scanlink/exports.h>
#include <scanlink/interfaces.h>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  IClassFactory* factory = nullptr;
  IScanner* scanner = nullptr;
  // The class object is asked for by CLSID, and the factory it hands back makes the scanner
  // object.
  if (FAILED(DllGetClassObject(CLSID_scanner, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return 1;
  const HRESULT made = factory->CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&scanner));
  // Released before the result is looked at, so the factory goes on both paths.
  factory->Release();
  if (FAILED(made)) return 1;
  std::u16string name(argv[1], argv[1] + std::strlen(argv[1]));  // an ASCII name
  uint32_t session = 0, error = 0;
  SCANNER_CAPABILITIES caps{};
  bool ok = SUCCEEDED(scanner->OpenScannerSession(name.data(), kDevIOTypeNetwork, &session, &error));
  // Each step runs only if the one before it succeeded. `locked` stays apart from `ok`, so a
  // failed capability query still unlocks below.
  const bool locked = ok && SUCCEEDED(scanner->LockScanner(session, kLockTypeProcess, 30000, &error));
  ok = locked && SUCCEEDED(scanner->GetScannerCapabilities(session, &caps, &error));
  // The precision stops the read at 16 bytes, so a model field filled to its end needs no
  // terminator.
  if (ok) std::printf("%.16s: %u to %u dpi\n", reinterpret_cast<const char*>(caps.byModelNumber),
                      caps.wMinimumResolution, caps.wMaximumXResolution);
  if (locked) scanner->UnlockScanner(session, &error);
  if (session != 0) scanner->CloseScannerSession(session, &error);
  scanner->Release();
  return ok ? 0 : 1;
}
