/*
 * Both registration calls do nothing and answer E_NOTIMPL to the caller.
 */
#include "registration.h"
HRESULT RegisterScannerServer() { return E_NOTIMPL; }
HRESULT UnregisterScannerServer() { return E_NOTIMPL; }
