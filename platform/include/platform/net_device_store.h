// The network device store: the driver package's directory of network
// scanners, reached through CoCreateInstance under its CLSID. The three
// interfaces are dual ones; the four slots after IUnknown are dispatch
// slots this stand-in does not serve.
//
// Ours finds a device by MAC address in the kernel's neighbour table
// (/proc/net/arp, or the file SCANLINK_NEIGHBOUR_TABLE names), so a scanner
// whose DHCP address changed is found again; it finds nothing by GUID. It is
// in the class table from the moment the platform library is loaded.
#pragma once
#include "platform/bstr.h"
#include "platform/com.h"

#include <optional>
#include <string>

extern "C" {
extern const CLSID CLSID_NetDeviceStore;  // {10DA4F3C-CC99-4190-BE4D-58330754E882}
extern const IID IID_INetDeviceStore;     // {E040AEA9-88B3-4739-A611-B4FD773EF237}
extern const IID IID_INetDeviceFind;      // {B9D74911-8BD9-4B28-A406-9997F4CE1F45}
extern const IID IID_INetDevice;          // {ACDEDED4-1BCE-4A16-A349-14E25E51DA7B}
}

// Slots 3 to 6 of a dual interface.
struct IDispatchSlots : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, DWORD locale, void** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, void* names, UINT count, DWORD locale, void* ids) = 0;
  virtual HRESULT Invoke(int32_t member, REFIID riid, DWORD locale, uint16_t flags, void* params, void* result,
                         void* exception, UINT* arg_error) = 0;
};

struct INetDeviceStore : IDispatchSlots {
  // Slot 7: the object that finds devices; E_PENDING while the store is
  // still starting.
  virtual HRESULT GetDeviceFinder(IUnknown** finder) = 0;
};

struct INetDeviceFind : IDispatchSlots {
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  // Slot 10: the fifth text is a GUID, the sixth a MAC address; the others
  // are empty. The device found, or a failure with none.
  virtual HRESULT FindDevice(BSTR a1, BSTR a2, BSTR a3, BSTR a4, BSTR guid, BSTR mac, BSTR a7, IUnknown** device) = 0;
};

struct INetDevice : IDispatchSlots {
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT Reserved13() = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  // Slot 19: the device's current address, for the caller to free.
  virtual HRESULT get_Address(BSTR* address) = 0;
};

namespace platform {

// The cookie of the store's registration made at load (0 if it failed), so
// that a test can revoke it and register a fake.
DWORD NetDeviceStoreCookie();

// The IPv4 address text the neighbour table lists for the MAC address
// ("00:11:22:33:44:55", or with '-', any case), among complete entries.
std::optional<std::string> NeighbourAddress(const std::string& mac);

}  // namespace platform
