/*
 * Opens and closes one session without locking the scanner, and prints each result as it comes. A
 * failure before the session step returns 1 at once; after that the scanner object is released on
 * the one way out.
 */
#include "session_probe.h"

#include "report.h"
#include "standard_output.h"
#include "wide_text.h"

#include "scanlink/interfaces.h"

int RunSession(Module& module, const std::string& name, uint32_t io_type) {
  std::FILE* out = Out();
  IClassFactory* factory = nullptr;
  if (!Report(out, "DllGetClassObject",
              module.get_class_object(CLSID_scanner, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    return 1;
  IScanner* scanner = nullptr;
  bool ok = Report(out, "CreateInstance", factory->CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&scanner)));
  factory->Release();
  if (!ok) return 1;
  std::u16string wide = Widen(name);
  uint32_t handle = 0, error = 0;
  // The error code is read after each call returns.
  const HRESULT opened = scanner->OpenScannerSession(wide.data(), io_type, &handle, &error);
  ok = Report(out, "OpenScannerSession", opened, error);
  std::fprintf(out, "session handle: 0x%X\n", handle);
  // Goes by the handle, not the result, so a handle left by a failed open is closed too.
  if (handle != 0) {
    const HRESULT closed = scanner->CloseScannerSession(handle, &error);
    // Report stands before && so that the close is printed even when the open failed.
    ok = Report(out, "CloseScannerSession", closed, error) && ok;
  }
  scanner->Release();
  return ok ? 0 : 1;
}
