// Device settings in the registry: the imaging class key the driver's
// installer writes, the per-user network settings, and the network
// rediscovery that asks the network device store for a device's address.
#pragma once
#include "log/log.h"

#include "platform/com.h"
#include "platform/registry.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct INetDeviceFind;

// The imaging device class key under HKEY_LOCAL_MACHINE.
extern const char kImagingClassPath[];

// Results of the rediscovery besides S_OK and the store's own HRESULTs.
constexpr HRESULT kAddressNotWrittenBack = 256;  // ignored by the caller
constexpr HRESULT S_REDISCOVERED = 257;
constexpr HRESULT S_DNS_ASSUMED = 258;
constexpr HRESULT S_STATIC_IP_ASSUMED = 259;
constexpr HRESULT E_REDISCOVERY_MUTEX_FAIL = HRESULT(0x8004FFFCu);
constexpr HRESULT E_REDISCOVERY_MUTEX_FAIL2 = HRESULT(0x8004FFFDu);
constexpr HRESULT E_DEVICE_NOT_FOUND = HRESULT(0x8004FFFEu);
constexpr HRESULT E_NO_NETWORK_DATA = HRESULT(0x8004FFFFu);
constexpr HRESULT kStoreTimedOut = 1460;  // ERROR_TIMEOUT, as a plain number

// A key path under a root key.
struct RegistryPlace {
  HKEY root;
  std::string path;
};

// A string value of `subkey` (null: of `key` itself) into `buffer`, always
// terminated; false when unreadable or not a string.
bool ReadRegistryString(HKEY key, const char* subkey, const char* name, char* buffer, size_t size);
// A DWORD value of `subkey`; false when unreadable or not a DWORD.
bool ReadRegistryDword(HKEY key, const char* subkey, const char* name, uint32_t* value);

HRESULT GetRegistryData(CLog* log, const RegistryPlace& place, const char* name, char* buffer, size_t size);
// The second place first; the first only when that gave nothing.
HRESULT GetRegistryDataTwoPlaces(CLog* log, const RegistryPlace& first, const RegistryPlace& second, const char* name,
                                 char* buffer, size_t size, bool* from_second);
HRESULT WriteRegistryString(const RegistryPlace& place, const char* name, const char* text);
HRESULT UpdateParameters(CLog* log, const RegistryPlace& device, const RegistryPlace& user, const char* port,
                         bool from_user);
// The find interface of the network device store, retried while the store
// is busy for at most `timeout_ms` (and never past a fixed bound).
HRESULT GetNetDeviceStore(INetDeviceFind** find, uint32_t timeout_ms);
HRESULT GetNetworkPortID(CLog* log, const RegistryPlace& device, const RegistryPlace& user, char* port, size_t size);

// The user settings key of an instance: HKCU\Software\<Vendor>\Morvane\Tarn
// Settings. The Win32 error; on success the key (to be closed) and its path.
LONG OpenSettingsKey(CLog* log, HKEY class_key, const char* instance, HKEY* key, std::string* path);

// Whether a text from the registry or the store can stand as the host or
// the port of a "\name:...\port:..." address.
bool IsUsableHost(const std::string& host);
bool IsUsablePort(const std::string& port);

// The tunables of the store's retries; tests shorten them.
struct StoreRetry {
  uint32_t pending_pause_ms = 200;
  uint32_t give_up_ms = 2000;
};
void SetStoreRetryForTesting(const StoreRetry& retry);
