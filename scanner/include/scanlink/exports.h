// The entry points libscanlink.so exports, for a host that links it. A host
// that loads it at run time (dlopen, as a driver host loads the DLL) looks
// them up by these names and types.
#pragma once
#include "platform/com.h"

extern "C" {
// The class factory of CLSID_scanner (scanlink/interfaces.h); any other
// class answers CLASS_E_CLASSNOTAVAILABLE.
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
// S_OK once no object made through the module is alive, else S_FALSE.
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
