// Network rediscovery: the device's network identity from the registry,
// the network device store's answer for its GUID or MAC address, and the
// address written back for the next time.
#include "device/device_settings.h"

#include "platform/bstr.h"
#include "platform/net_device_store.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Settles which address to use for a network device and stores it for the next run.
// GetNetworkPortID takes a static address or a host name as it stands; a numeric or missing
// address goes to Rediscover when a GUID or MAC is known. Rediscover gets its find interface from
// GetNetDeviceStore, which does the waiting, and replaces the address only if the store supplies
// one. UpdateParameters then writes the outcome to the registry. The store is a COM object, so COM
// must be initialised on the calling thread.
constexpr size_t kIdentitySize = 80;
// One less than kIdentitySize, so a full-length address and its terminator fit the buffer
// GetNetworkPortID passes in.
constexpr size_t kMaxAddress = 79;

std::atomic<uint32_t> pending_pause_ms{200};
std::atomic<uint32_t> give_up_ms{2000};

// A value read is logged as its label, then the value on a line of its own.
void LogValue(CLog* log, const char* label, const char* value) {
  LogPrintf(log, kLogGeneral, "%s", label);
  LogPrintf(log, kLogGeneral, "%s", value);
}

bool DigitsAndDots(const char* text) {
  for (const char* p = text; *p != '\0'; ++p)
    if (!((*p >= '0' && *p <= '9') || *p == '.')) return false;
  return true;
}

void CopyText(char* to, size_t size, const char* from) {
  if (size == 0) return;
  const size_t length = std::min(std::strlen(from), size - 1);
  std::memmove(to, from, length);
  to[length] = '\0';
}

// Takes the pointer by reference and clears it, so a repeated call does nothing.
// GetNetDeviceStore's loop depends on this, as it can release the same finder twice in one round.
template <class T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Asks the store for the device: its address replaces `port` when it gives
// one. The result is the store's own (get_Address's once it is asked);
// everything obtained is released.
HRESULT Rediscover(CLog* log, const char* guid, const char* mac, char* port, size_t port_size) {
  INetDeviceFind* find = nullptr;
  HRESULT result = GetNetDeviceStore(&find, 0);
  // The pointer is tested rather than the result, because kStoreTimedOut is a positive number that
  // SUCCEEDED would accept.
  if (find == nullptr) return result;
  LogPrintf(log, kLogGeneral, "Able to access pINetDeviceStore");
  result = E_FAIL;
  IUnknown* found = nullptr;
  auto find_by = [&](const char* guid_text, const char* mac_text) {
    std::u16string wide_guid(guid_text, guid_text + std::strlen(guid_text));
    std::u16string wide_mac(mac_text, mac_text + std::strlen(mac_text));
    BSTR empty = SysAllocString(u"");
    BSTR guid_arg = SysAllocString(wide_guid.c_str());
    BSTR mac_arg = SysAllocString(wide_mac.c_str());
    HRESULT hr = E_OUTOFMEMORY;
    // SysAllocString returns null when memory runs out, and then the store is not called.
    // SysFreeString accepts null, so the three frees below need no checks.
    if (empty != nullptr && guid_arg != nullptr && mac_arg != nullptr)
      hr = find->FindDevice(empty, empty, empty, empty, guid_arg, mac_arg, empty, &found);
    SysFreeString(empty);
    SysFreeString(guid_arg);
    SysFreeString(mac_arg);
    // Turns success without an object into a failure, since the code below calls through found
    // whenever the result is a success.
    if (SUCCEEDED(hr) && found == nullptr) hr = E_FAIL;
    return hr;
  };
  if (guid[0] != '\0') {
    result = find_by(guid, "");
    LogPrintf(log, kLogGeneral, SUCCEEDED(result) ? "Find by GUID SUCCEEDED" : "Find by GUID FAILED");
  }
  // The result is still E_FAIL when there was no GUID to try, so a device known only by its MAC
  // gets here as well.
  if (FAILED(result) && mac[0] != '\0') {
    LogPrintf(log, kLogGeneral, "Find by GUID FAILED, trying MAC");
    // A failed call may still have left an object behind, and the next search overwrites the
    // pointer.
    Release(found);
    result = find_by("", mac);
    LogPrintf(log, kLogGeneral, SUCCEEDED(result) ? "Find by MAC SUCCEEDED" : "Find by MAC FAILED");
  }
  // A found device without the address interface, or with an empty
  // address, leaves `port` as it was.
  if (SUCCEEDED(result)) {
    INetDevice* device = nullptr;
    if (SUCCEEDED(found->QueryInterface(IID_INetDevice, reinterpret_cast<void**>(&device))) && device != nullptr) {
      BSTR address = nullptr;
      result = device->get_Address(&address);
      std::string text;
      // Narrows the address to ASCII and stops after 79 characters; anything from 0x80 up becomes
      // '?'. The null test comes first because get_Address may leave no string.
      for (UINT i = 0; address != nullptr && i < SysStringLen(address) && i < kMaxAddress; ++i)
        text += address[i] < 0x80 ? static_cast<char>(address[i]) : '?';
      if (SUCCEEDED(result) && !text.empty()) {
        LogValue(log, "get_Address returned:", text.c_str());
        CopyText(port, port_size, text.c_str());
      } else {
        LogPrintf(log, kLogGeneral, "get_Address FAILED");
      }
      SysFreeString(address);
    }
    Release(device);
  }
  Release(found);
  Release(find);
  return result;
}

}  // namespace

// The give-up bound is read once at the start of each GetNetDeviceStore call and the pause in
// every pending round, so a call already running picks up only a new pause.
void SetStoreRetryForTesting(const StoreRetry& retry) {
  pending_pause_ms = retry.pending_pause_ms;
  give_up_ms = retry.give_up_ms;
}

// On success the caller owns the interface and must release it; on any other outcome with a valid
// argument *find is null.
HRESULT GetNetDeviceStore(INetDeviceFind** find, uint32_t timeout_ms) {
  if (find == nullptr) return E_POINTER;
  *find = nullptr;
  INetDeviceStore* store = nullptr;
  HRESULT result = CoCreateInstance(CLSID_NetDeviceStore, nullptr, CLSCTX_ALL, IID_INetDeviceStore,
                                    reinterpret_cast<void**>(&store));
  if (FAILED(result) || store == nullptr) return FAILED(result) ? result : E_FAIL;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point begun = Clock::now();
  auto elapsed_ms = [&] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count());
  };
  // A store that stays busy, or keeps answering without the find interface,
  // is given up on after a fixed bound, not asked for ever.
  const uint64_t bound_ms = give_up_ms.load();
  while (true) {
    IUnknown* finder = nullptr;
    result = store->GetDeviceFinder(&finder);
    if (SUCCEEDED(result) && finder != nullptr) {
      result = finder->QueryInterface(IID_INetDeviceFind, reinterpret_cast<void**>(find));
      Release(finder);
      if (SUCCEEDED(result) && *find != nullptr) break;
      *find = nullptr;
    } else if (result == E_PENDING) {
      // With the defaults of 200 and 2000 ms, a store that stays pending is asked about ten times
      // before the bound below ends the loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(pending_pause_ms.load()));
    } else if (elapsed_ms() > timeout_ms) {
      // Other failures are retried only until timeout_ms has passed. Rediscover passes 0, so it
      // gives up on them as soon as a full millisecond has gone by.
      result = kStoreTimedOut;
      break;
    }
    Release(finder);
    if (elapsed_ms() > bound_ms) {
      result = kStoreTimedOut;
      break;
    }
  }
  Release(store);
  return result;
}

HRESULT UpdateParameters(CLog* log, const RegistryPlace& device, const RegistryPlace& user, const char* port,
                         bool from_user) {
  LogPrintf(log, kLogGeneral, "Entry:   UpdateParameters");
  HRESULT result = S_OK;
  // An empty address is refused before any write, so a failed lookup cannot blank the stored
  // PortID.
  if (port == nullptr || port[0] == '\0') {
    result = E_INVALIDARG;
  } else if (from_user) {
    // An address read from the user's key must go back there: that key is read first, so its old
    // value would hide a new one in the device's key.
    if (FAILED(WriteRegistryString(user, "PortID", port))) result = kAddressNotWrittenBack;
  } else if (FAILED(WriteRegistryString(device, "PortID", port))) {
    // The machine's settings may be read-only for this user: keep it per user.
    if (FAILED(WriteRegistryString(user, "PortID", port))) result = kAddressNotWrittenBack;
  }
  LogPrintf(log, kLogGeneral, "Exit:    UpdateParameters");
  return result;
}

HRESULT GetNetworkPortID(CLog* log, const RegistryPlace& device, const RegistryPlace& user, char* port, size_t size) {
  LogPrintf(log, kLogGeneral, "Entry:   GetNetworkPortID");
  char port_id[kIdentitySize] = {};
  char static_ip[kIdentitySize] = {};
  char guid[kIdentitySize] = {};
  char mac[kIdentitySize] = {};
  char found[kIdentitySize] = {};
  bool from_user = false;
  HRESULT result = S_OK;

  // Besides the address, this records in from_user which key supplied it, which later decides
  // where the result is written.
  if (SUCCEEDED(GetRegistryDataTwoPlaces(log, device, user, "PortID", port_id, sizeof(port_id), &from_user)))
    LogValue(log, "GetRegistryData (PORT_ID):", port_id);
  if (SUCCEEDED(GetRegistryData(log, device, "StaticIP", static_ip, sizeof(static_ip))))
    LogValue(log, "GetRegistryData (STATIC_IP):", static_ip);
  // A static address wins over everything else: neither the GUID nor the MAC is read, and the
  // store is not asked.
  if (static_ip[0] != '\0') {
    CopyText(found, sizeof(found), static_ip);
    result = S_STATIC_IP_ASSUMED;
  } else {
    if (SUCCEEDED(GetRegistryData(log, device, "GUID", guid, sizeof(guid)))) LogValue(log, "GetRegistryData (GUID):", guid);
    if (SUCCEEDED(GetRegistryData(log, device, "MAC", mac, sizeof(mac)))) LogValue(log, "GetRegistryData (MAC):", mac);
    // Without a GUID or MAC the store has nothing to search by, so a stored address is used
    // unchecked, even if it is numeric.
    if (guid[0] == '\0' && mac[0] == '\0') {
      if (port_id[0] == '\0') {
        result = E_NO_NETWORK_DATA;
        LogPrintf(log, kLogGeneral, "E_NO_NETWORK_DATA");
      } else {
        result = S_STATIC_IP_ASSUMED;
        LogValue(log, "S_STATIC_IP_ASSUMED, StaticIP:", port_id);
        CopyText(found, sizeof(found), port_id);
      }
    } else if (port_id[0] == '\0' || DigitsAndDots(port_id)) {
      CopyText(found, sizeof(found), port_id);
      result = Rediscover(log, guid, mac, found, sizeof(found));
    } else {
      // A stored name is kept without asking the store, on the assumption that DNS follows the
      // device when its address changes.
      result = S_DNS_ASSUMED;
      LogValue(log, "S_DNS_ASSUMED, HostName:", port_id);
      CopyText(found, sizeof(found), port_id);
    }
  }

  // A null port skips the write-back too, leaving just the result code.
  if (port != nullptr) {
    CopyText(port, size, found);
    // The caller's buffer is what gets stored, so size must hold a whole address; 80 bytes is
    // enough. A failed write does not change the result returned.
    UpdateParameters(log, device, user, port, from_user);
  }
  LogPrintf(log, kLogGeneral, "Exit:    GetNetworkPortID");
  return result;
}
