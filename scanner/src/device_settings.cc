// The device's settings, looked up at the first open of a session.
#include "scanner.h"

// For now the address is the name the host asked for, and the settings keep
// their values; the lookup in the imaging class key replaces this body.
HRESULT CScanner::GetDIScanDeviceSettings(const char* wanted, std::string& address) {
  address = wanted != nullptr ? wanted : "";
  return S_OK;
}
