// The network device store stand-in: a store, its finder and the devices it
// finds, each a small COM object; the store's class object is registered at
// load.
#include "platform/net_device_store.h"

#include "platform/com_object.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

extern "C" {
const CLSID CLSID_NetDeviceStore = {0x10DA4F3C, 0xCC99, 0x4190, {0xBE, 0x4D, 0x58, 0x33, 0x07, 0x54, 0xE8, 0x82}};
const IID IID_INetDeviceStore = {0xE040AEA9, 0x88B3, 0x4739, {0xA6, 0x11, 0xB4, 0xFD, 0x77, 0x3E, 0xF2, 0x37}};
const IID IID_INetDeviceFind = {0xB9D74911, 0x8BD9, 0x4B28, {0xA4, 0x06, 0x99, 0x97, 0xF4, 0xCE, 0x1F, 0x45}};
const IID IID_INetDevice = {0xACDEDED4, 0x1BCE, 0x4A16, {0xA3, 0x49, 0x14, 0xE2, 0x5E, 0x51, 0xDA, 0x7B}};
}

namespace platform {
namespace {

constexpr char kDefaultNeighbourTable[] = "/proc/net/arp";
constexpr unsigned kCompleteEntry = 0x2;  // ATF_COM: the kernel knows the hardware address
constexpr size_t kMaxTableLines = 65536;   // a table past this is not read further
constexpr size_t kMaxLineLength = 512;     // an entry is far shorter; the rest is dropped

// A MAC address in one form: lower case, ':' between the octets.
std::string CanonicalMac(std::string mac) {
  // The octets are neither counted nor padded, so "AB-0C" becomes "ab:0c" while "AB-C" becomes
  // "ab:c" and does not match it. The cast to unsigned char is needed because std::tolower is
  // undefined for negative values.
  for (char& c : mac) c = c == '-' ? ':' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return mac;
}

// ASCII text of a BSTR; anything else is not a MAC address.
std::string Narrow(BSTR text) {
  // A null BSTR has length 0, so it gives the same empty result as refused text, and FindDevice
  // answers both with E_FAIL.
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) {
    if (text[i] == 0 || text[i] > 0x7E) return {};
    out += static_cast<char>(text[i]);
  }
  return out;
}

// The dispatch half of each object: it reports no type information and refuses late binding, so
// callers have to use the vtable methods.
#define NO_DISPATCH                                                                                   \
  HRESULT GetTypeInfoCount(UINT* count) override {                                                    \
    if (count != nullptr) *count = 0;                                                                 \
    return S_OK;                                                                                      \
  }                                                                                                   \
  HRESULT GetTypeInfo(UINT, DWORD, void**) override { return E_NOTIMPL; }                             \
  HRESULT GetIDsOfNames(REFIID, void*, UINT, DWORD, void*) override { return E_NOTIMPL; }             \
  HRESULT Invoke(int32_t, REFIID, DWORD, uint16_t, void*, void*, void*, UINT*) override { return E_NOTIMPL; }

// Declared ahead because the constructors below name these objects, while their definitions need
// the finished classes for the interface tables.
extern const ComClassInfo kDeviceClass;
extern const ComClassInfo kFindClass;
extern const ComClassInfo kStoreClass;

class NetDevice final : public ComObject<INetDevice> {
 public:
  NetDevice(IUnknown* outer, std::string address) : ComObject(outer, kDeviceClass), address_(std::move(address)) {}
  NO_DISPATCH
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT get_Address(BSTR* address) override {
    if (address == nullptr) return E_POINTER;
    // Each byte is widened to one UTF-16 unit, which suits the ASCII addresses of the kernel's
    // table. The caller owns the returned string and frees it with SysFreeString.
    std::u16string wide(address_.begin(), address_.end());
    *address = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *address != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  const std::string address_;
};

class NetDeviceFind final : public ComObject<INetDeviceFind> {
 public:
  explicit NetDeviceFind(IUnknown* outer) : ComObject(outer, kFindClass) {}
  NO_DISPATCH
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT FindDevice(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR mac, BSTR, IUnknown** device) override {
    if (device == nullptr) return E_POINTER;
    *device = nullptr;
    // A GUID names no device here: only the neighbour table is known.
    const std::string wanted = Narrow(mac);
    if (wanted.empty()) return E_FAIL;
    // The table is read at the time of the call; the device made below holds its own copy of the
    // address and does not follow later changes.
    std::optional<std::string> address = NeighbourAddress(wanted);
    if (!address) return E_FAIL;
    return CreateComObject<NetDevice>(nullptr, IID_IUnknown, reinterpret_cast<void**>(device), std::move(*address));
  }
};

class NetDeviceStore final : public ComObject<INetDeviceStore> {
 public:
  explicit NetDeviceStore(IUnknown* outer) : ComObject(outer, kStoreClass) {}
  NO_DISPATCH
  HRESULT GetDeviceFinder(IUnknown** finder) override {
    if (finder == nullptr) return E_POINTER;
    return CreateComObject<NetDeviceFind>(nullptr, IID_IUnknown, reinterpret_cast<void**>(finder));
  }
};

// Each table ties an interface id to the class that implements it and feeds the class info below,
// which the constructors above hand to ComObject.
const ComInterfaceEntry kDeviceInterfaces[] = {ComInterface<INetDevice, NetDevice>(IID_INetDevice)};
const ComInterfaceEntry kFindInterfaces[] = {ComInterface<INetDeviceFind, NetDeviceFind>(IID_INetDeviceFind)};
const ComInterfaceEntry kStoreInterfaces[] = {ComInterface<INetDeviceStore, NetDeviceStore>(IID_INetDeviceStore)};
const ComClassInfo kDeviceClass = {"NetDevice", kDeviceInterfaces};
const ComClassInfo kFindClass = {"NetDeviceFind", kFindInterfaces};
const ComClassInfo kStoreClass = {"NetDeviceStore", kStoreInterfaces};

// The class object: lives as long as the process, so its counts are nominal.
struct StoreFactory final : IClassFactory {
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The fixed results never reach zero, so a caller that balances its references cannot free the
  // factory. For the same reason QueryInterface hands out the pointer without counting it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return CreateComObject<NetDeviceStore>(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

DWORD& Cookie() {
  // A function-local static, so RegisterStore and NetDeviceStoreCookie share one value, which
  // reads 0 until the registration fills it in.
  static DWORD cookie = 0;
  return cookie;
}

// Runs before main, or while the library is being loaded, so the program need not make a call to
// register the class. The factory is never deleted, which keeps the registered pointer valid
// through process exit.
__attribute__((constructor)) void RegisterStore() {
  static StoreFactory* factory = new StoreFactory;
  CoRegisterClassObject(CLSID_NetDeviceStore, factory, CLSCTX_ALL, REGCLS_MULTIPLEUSE, &Cookie());
}

// One line, of which only the first kMaxLineLength characters are kept, so a
// line without end in the named file cannot grow memory without end.
bool ReadBoundedLine(std::istream& in, std::string& line) {
  line.clear();
  // Separates an empty line from the end of input: "\n" alone gives true with an empty line, and a
  // last line without '\n' is still returned. Characters past the limit are read and dropped, so
  // the next call starts at the next line.
  bool any = false;
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < kMaxLineLength) line += static_cast<char>(c);
  }
  return any;
}

}  // namespace

DWORD NetDeviceStoreCookie() { return Cookie(); }

std::optional<std::string> NeighbourAddress(const std::string& mac) {
  const char* path = std::getenv("SCANLINK_NEIGHBOUR_TABLE");
  std::ifstream table(path != nullptr && *path != '\0' ? path : kDefaultNeighbourTable);
  if (!table) return std::nullopt;
  const std::string wanted = CanonicalMac(mac);
  std::string line;
  // Dropped whatever it says, so a table named by the environment variable needs a first line too,
  // or its first entry is lost.
  ReadBoundedLine(table, line);  // the heading
  for (size_t read = 0; read < kMaxTableLines && ReadBoundedLine(table, line); ++read) {
    std::istringstream fields(line);
    std::string address, hw_type, flags, hw_address;
    // Lines with fewer than four fields, blank ones included, are skipped and do not end the
    // search.
    if (!(fields >> address >> hw_type >> flags >> hw_address)) continue;
    // In base 16 strtoul accepts the 0x prefix: "0x6" gives 6, and 6 & 2 is non-zero, so the entry
    // counts, while "0x0" is skipped.
    const unsigned long flag_bits = std::strtoul(flags.c_str(), nullptr, 16);
    if ((flag_bits & kCompleteEntry) == 0) continue;
    if (CanonicalMac(hw_address) == wanted) return address;
  }
  return std::nullopt;
}

}  // namespace platform
