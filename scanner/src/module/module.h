// The COM module: one per process. It holds the object map of one class
// (CLSID_scanner), the cached class factory, the lock count (live objects and
// server locks; open sessions do not count) and the broker-started flag.
#pragma once
#include "platform/com.h"

#include <cstdint>

// Load and unload of the library. Attach touches neither the broker nor the
// registry; Detach shuts the broker down only when an object started it.
void ModuleAttach();
void ModuleDetach();

HRESULT ModuleGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT ModuleCanUnloadNow();
HRESULT ModuleRegisterServer();
HRESULT ModuleUnregisterServer();

void ModuleLock();
void ModuleUnlock();
int32_t ModuleLockCount();

// Starts the object request broker once per process, whatever the number of
// threads constructing objects at the same time.
void EnsureBrokerStarted();
bool BrokerStarted();
