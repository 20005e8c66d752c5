// Device settings from small registry fixtures: which instance an open finds,
// its switches, the address of a network device after rediscovery (static
// address, host name, neighbour table), what is written back and where, and
// addresses that are refused.
#include "device_settings_fixture.h"
#include "log_registry.h"

#include "platform/debug_output.h"
#include "platform/net_device_store.h"
#include "temp_folder.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Two instances are on offer. "usb:other" does not begin with "usb:scansim" and is passed over;
// "USB:ScanSim-1200\pipe" does once case is set aside, so 0001 answers. The backslash is doubled
// twice in the fixture, once for C++ and once for the registry text.
TEST_F(DeviceSettingsTest, LocalInstanceMatchesByPrefixAndReadsItsSwitches) {
  WriteMachine(InstanceText("0000", "\"CreateFileName\"=\"usb:other\"", "\"FennoIOType\"=dword:00000001\n") +
               InstanceText("0001", "\"CreateFileName\"=\"USB:ScanSim-1200\\\\pipe\"\n\"DriverDesc\"=\"ScanSim\"",
                            "\"MaskADF\"=dword:00000001\n\"ScrollCap0\"=dword:00000003\n\"DeviceBW\"=dword:00000002\n"
                            "\"URS_Counter\"=dword:00000007\n\"ImgLog\"=dword:00000001\n"
                            "\"SkipPassThruPipe\"=dword:00000005\n\"ModelString\"=\"Model X\"\n"));
  const auto [address, instance] = Open(u"usb:scansim", 1);
  EXPECT_EQ(address, "usb:scansim");  // the wanted name itself
  EXPECT_EQ(instance, "0001");
  const CScanner::DeviceSettings& s = Settings();
  // The dwords come back as they were stored: ScrollCap0 stays 3 and SkipPassThruPipe stays 5,
  // rather than being reduced to a yes or no.
  EXPECT_EQ(s.MaskADF, 1u);
  EXPECT_EQ(s.ScrollCap0, 3u);
  EXPECT_EQ(s.DeviceBW, 2u);
  EXPECT_EQ(s.URS_Counter, 7u);
  EXPECT_EQ(s.ImgLog, 1u);
  EXPECT_EQ(s.SkipPassThruPipe, 5u);
}

// An instance is the device's when its name begins with the wanted one,
// compared a character at a time without regard to case, accented capitals
// included; a byte that is not part of a UTF-8 character matches only itself.
TEST_F(DeviceSettingsTest, AnInstanceMatchesTheWantedNameWithoutRegardToCase) {
  struct Row {
    const char* registered;
    const char16_t* wanted;
    bool match;
  };
  // The refusals each have their own reason. One ß does not stand for the two letters SS. Byte C4
  // followed by "r" is not UTF-8, so it equals neither ä nor Ä, although U+00C4 has the same
  // number. In the last row the registered name is the shorter one, and a prefix counts only the
  // other way round.
  const Row rows[] = {
      {"USB:Büro-Scanner 2", u"usb:BÜRO", true},
      {"Œuvre", u"œUVRE", true},
      {"ŠKODA ŽÁRY", u"škoda žáry", true},
      {"Ÿ-scan", u"ÿ-SCAN", true},
      {"Straße 1", u"STRASSE", false},
      {"\xC4rger", u"\u00E4rger", false},
      {"\xC4rger", u"\u00C4rger", false},
      {"scan", u"scanner", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.registered);
    WriteMachine(InstanceText("0000", std::string("\"CreateFileName\"=\"") + row.registered + "\"", ""));
    // The second half of Open's result is the name of the instance key, empty when no instance
    // matched.
    EXPECT_EQ(Open(row.wanted, 1).second, row.match ? "0000" : "");
    CloseAll();
  }
}

TEST_F(DeviceSettingsTest, NoInstanceOrNoClassKeyLeavesTheAddressEmpty) {
  // No machine hive has been written by this point, so the first open meets no class key at all.
  // The second has the key, but its one instance carries another name. Both must end in an empty
  // address.
  const auto [no_key, none] = Open(u"usb:absent-a", 1);
  EXPECT_EQ(no_key, "");
  WriteMachine(InstanceText("0000", "\"CreateFileName\"=\"usb:other\"", ""));
  const auto [no_match, instance] = Open(u"usb:absent-b", 1);
  EXPECT_EQ(no_match, "");
  EXPECT_EQ(instance, "");
}

// The open's own account of the lookup: "suceeded" only when an instance of
// the device was found.
TEST_F(DeviceSettingsTest, AnOpenSaysTheLookupSucceededOnlyWhenItFoundTheDevice) {
  WriteMachine(InstanceText("0000", "\"CreateFileName\"=\"usb:present\"", ""));
  WriteLogSettings(0x9FFFFFFFu, 2);
  scanner_->Release();  // the next first object reads the log settings above
  scanner_ = nullptr;
  // The qualified call runs the base fixture's SetUp alone, passing by any override in
  // DeviceSettingsTest, and makes the new first object after the log settings are in place.
  ScannerTest::SetUp();
  std::string output;
  // The hook holds `output` by reference, so it has to be taken out again before the test returns;
  // the empty hook at the end does that.
  platform::SetDebugOutputHook([&](std::string_view text) { output.append(text); });
  struct Row {
    const char16_t* name;
    bool found;
  };
  for (const Row& row : {Row{u"usb:present", true}, Row{u"usb:absent", false}}) {
    // Cleared for each row, since otherwise the success line of the first open would still be
    // found when the second is checked.
    output.clear();
    Open(row.name, 1);
    // The search is for the exact text of the log, its spelling included, so a change to that
    // message has to be made here too.
    const bool said_found = output.find("GetDIScannerDeviceSettings suceeded current") != std::string::npos;
    const bool said_missing = output.find("GetDIScannerDeviceSettings found no device usb:") != std::string::npos;
    EXPECT_EQ(said_found, row.found) << output;
    EXPECT_EQ(said_missing, !row.found) << output;
  }
  platform::SetDebugOutputHook({});
}

// A network instance "net-scanner" with the given DeviceData values.
std::string NetworkInstance(const std::string& data) {
  // CreateFileName is "unused", so an open of "net-scanner" can match only through
  // NetworkDeviceID. `data` is appended as raw registry lines and each of them must end in a
  // newline. The quoted port is also the text that the port test searches for and replaces.
  return InstanceText("0000", "\"CreateFileName\"=\"unused\"",
                      "\"FennoIOType\"=dword:00000005\n\"NetworkDeviceID\"=\"net-scanner\"\n"
                      "\"ModelString\"=\"Model X\"\n\"PortNumber\"=\"9500\"\n" +
                          data);
}

TEST_F(DeviceSettingsTest, NetworkAddressesAfterRediscovery) {
  struct Row {
    const char* name;
    std::string data;
    std::string neighbours;
    std::string address;
    std::optional<std::string> written;  // PortID in the device's data afterwards
  };
  // The columns are IP address, hardware type, flags, hardware address, mask and device. Flags 0x2
  // mark a completed entry; the second line has 0x0 and an all-zero address, as an unanswered
  // query leaves it.
  const std::string table = "10.9.8.7         0x1         0x2         00:11:22:aa:bb:cc     *        eth0\n"
                            "10.9.8.8         0x1         0x0         00:00:00:00:00:00     *        eth0\n";
  const Row rows[] = {
      {"static address", "\"StaticIP\"=\"10.1.2.3\"\n", "", "\\name:10.1.2.3\\port:9500", "10.1.2.3"},
      {"host name with a GUID is assumed", "\"PortID\"=\"scanner.lan\"\n\"GUID\"=\"{1234}\"\n", "",
       "\\name:scanner.lan\\port:9500", "scanner.lan"},
      {"numeric id and a MAC the table knows", "\"PortID\"=\"10.0.0.5\"\n\"MAC\"=\"00-11-22-AA-BB-CC\"\n", table,
       "\\name:10.9.8.7\\port:9500", "10.9.8.7"},
      {"a MAC the table lacks keeps the old id", "\"PortID\"=\"10.0.0.5\"\n\"MAC\"=\"00-11-22-00-00-01\"\n", table,
       "net-scanner", "10.0.0.5"},
      {"an incomplete table entry is not an answer", "\"MAC\"=\"00:00:00:00:00:00\"\n", table, "net-scanner",
       std::nullopt},
      {"id only is taken as the address", "\"PortID\"=\"10.0.0.6\"\n", "", "\\name:10.0.0.6\\port:9500", "10.0.0.6"},
      {"no network data", "", "", "net-scanner", std::nullopt},
      {"an address that would change the form is refused", "\"StaticIP\"=\"10.0.0.1\\\\port:1\"\n", "", "net-scanner",
       "10.0.0.1\\port:1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteMachine(NetworkInstance(row.data));
    // A PortID stored for the user is consulted before the machine's, so one left by an earlier
    // row would decide this one.
    Write("HKCU.reg", "");
    WriteNeighbours(row.neighbours);
    const auto [address, instance] = Open(u"net-scanner", 5);
    EXPECT_EQ(address, row.address);
    // An empty optional means that the value is absent, which is not the same as an empty string.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kDeviceData, "PortID"), row.written);
    CloseAll();
  }
}

TEST_F(DeviceSettingsTest, PortNumbersThatCannotStandAreRefused) {
  // 70000 is above 65535, the highest port; "95a0" is not a decimal number; the last is empty. The
  // static address is good in each case, so the port alone causes the refusal.
  for (const char* port : {"70000", "95a0", ""}) {
    SCOPED_TRACE(port);
    std::string data = NetworkInstance("\"StaticIP\"=\"10.1.2.3\"\n");
    // Six characters are replaced: the four digits and both quotes. The quotes keep the search
    // from hitting 9500 inside some other value.
    data.replace(data.find("\"9500\""), 6, std::string("\"") + port + "\"");
    WriteMachine(data);
    // No default port is put in place of a bad one; the whole network form is dropped and the
    // plain name remains.
    EXPECT_EQ(Open(u"net-scanner", 5).first, "net-scanner");
    CloseAll();
  }
}

TEST_F(DeviceSettingsTest, ReadOnlyMachineHiveKeepsTheAddressPerUser) {
  const std::string table = "10.9.8.7         0x1         0x2         00:11:22:aa:bb:cc     *        eth0\n";
  WriteMachine(NetworkInstance("\"PortID\"=\"10.0.0.5\"\n\"MAC\"=\"00:11:22:AA:BB:CC\"\n"));
  WriteNeighbours(table);
  ASSERT_EQ(chmod((registry_ + "/HKLM.reg").c_str(), 0400), 0);
  const auto [address, instance] = Open(u"net-scanner", 5);
  EXPECT_EQ(address, "\\name:10.9.8.7\\port:9500");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kDeviceData, "PortID"), "10.0.0.5");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUserSettings, "PortID"), "10.9.8.7");

  // Next time the per-user id comes first, and is rewritten where it came from.
  WriteNeighbours("10.9.8.9         0x1         0x2         00:11:22:aa:bb:cc     *        eth0\n");
  uint32_t error = 0;
  // The first session is closed so that the next open looks the device up again, and the list is
  // emptied so that it no longer holds a closed handle.
  Close(handles_.back(), &error);
  handles_.clear();
  EXPECT_EQ(Open(u"net-scanner", 5).first, "\\name:10.9.8.9\\port:9500");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUserSettings, "PortID"), "10.9.8.9");
}

// A store that never gets ready.
struct BusyStore final : INetDeviceStore, IClassFactory {
  // One object plays both the class factory and the store. Each has its own IUnknown base, so the
  // casts must name the interface, and IUnknown is answered with the store's pointer every time,
  // as COM identity requires.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IClassFactory) *ppv = static_cast<IClassFactory*>(this);
    else if (riid == IID_INetDeviceStore || riid == IID_IUnknown) *ppv = static_cast<INetDeviceStore*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count; }
  // Reaching zero destroys nothing, because the object lives on the test's stack. The count starts
  // at 1 for the test itself, so 1 at the end means that takes and returns balance.
  ULONG Release() override { return --count; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, DWORD, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, void*, UINT, DWORD, void*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, REFIID, DWORD, uint16_t, void*, void*, void*, UINT*) override { return E_NOTIMPL; }
  // Each attempt is counted and gets no finder, whatever `answer` says.
  HRESULT GetDeviceFinder(IUnknown** finder) override {
    ++asked;
    *finder = nullptr;
    return answer;
  }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
  HRESULT LockServer(BOOL) override { return S_OK; }
  int count = 1;
  int asked = 0;
  HRESULT answer = E_PENDING;
};

TEST(NetDeviceStore, ABusyStoreIsGivenUpOnAndReleased) {
  // A store that says "not yet" and one that fails outright end the same way, as a timeout.
  for (HRESULT answer : {E_PENDING, E_UNEXPECTED}) {
    SCOPED_TRACE(answer);
    BusyStore store;
    store.answer = answer;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_NetDeviceStore, static_cast<IClassFactory*>(&store), CLSCTX_ALL,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    SetStoreRetryForTesting({5, 100});
    // A pointer that is not null to begin with, so that the null check below proves the call
    // cleared it. It is never followed here.
    INetDeviceFind* find = reinterpret_cast<INetDeviceFind*>(1);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(GetNetDeviceStore(&find, 0), kStoreTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2));
    EXPECT_EQ(find, nullptr);
    EXPECT_GE(store.asked, 1);
    SetStoreRetryForTesting({});
    // The registration holds a reference of its own. It has to be revoked before the count is
    // compared, and before the store goes out of scope.
    CoRevokeClassObject(cookie);
    EXPECT_EQ(store.count, 1);  // every reference taken was given back
  }
}

// A store that finds every device, and a device that answers as it is told.
struct ScriptedStore final : INetDeviceStore, INetDeviceFind, INetDevice, IClassFactory {
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IClassFactory) *ppv = static_cast<IClassFactory*>(this);
    else if (riid == IID_INetDeviceStore || riid == IID_IUnknown) *ppv = static_cast<INetDeviceStore*>(this);
    else if (riid == IID_INetDeviceFind) *ppv = static_cast<INetDeviceFind*>(this);
    else if (riid == IID_INetDevice && has_address_interface) *ppv = static_cast<INetDevice*>(this);
    else return E_NOINTERFACE;
    // No reference is counted here, unlike in BusyStore: this object outlives its users by staying
    // on the stack until the class is revoked.
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, DWORD, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, void*, UINT, DWORD, void*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, REFIID, DWORD, uint16_t, void*, void*, void*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetDeviceFinder(IUnknown** finder) override {
    *finder = static_cast<INetDeviceFind*>(this);
    return S_OK;
  }
  // The search terms are ignored; `find` alone decides. The device is handed out as a bare
  // IUnknown, so the caller must ask it for INetDevice, and that is where has_address_interface
  // can refuse.
  HRESULT FindDevice(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, IUnknown** device) override {
    *device = SUCCEEDED(find) ? static_cast<INetDeviceStore*>(this) : nullptr;
    return find;
  }
  // A null `address` yields a null BSTR, while u"" yields a real string of length nought. The
  // output is set even when `get` is a failure.
  HRESULT get_Address(BSTR* out) override {
    *out = address != nullptr ? SysAllocString(address) : nullptr;
    return get;
  }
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
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
  HRESULT LockServer(BOOL) override { return S_OK; }

  HRESULT find = S_OK;
  bool has_address_interface = true;
  HRESULT get = S_OK;
  const char16_t* address = nullptr;
};

// The rediscovery's result is the store's own: get_Address's once the device
// is asked. A device found without an address keeps the PortID it had, as the
// address to connect to.
TEST_F(DeviceSettingsTest, RediscoveryAnswersWhatTheStoreAnswered) {
  struct Row {
    const char* name;
    HRESULT find;
    bool has_address_interface;
    HRESULT get;
    const char16_t* address;
    HRESULT result;
    std::string port;
    std::string session_address;
  };
  // The top bit is set, so as a signed HRESULT the value is negative and SUCCEEDED is false:
  // FindDevice then hands out no device.
  const HRESULT kNotFound = HRESULT(0x80070490u);
  const Row rows[] = {
      {"an address", S_OK, true, S_OK, u"10.9.8.7", S_OK, "10.9.8.7", "\\name:10.9.8.7\\port:9500"},
      {"no address interface", S_OK, false, S_OK, nullptr, S_OK, "10.0.0.5", "\\name:10.0.0.5\\port:9500"},
      {"an empty address", S_OK, true, S_OK, u"", S_OK, "10.0.0.5", "\\name:10.0.0.5\\port:9500"},
      {"get_Address fails", S_OK, true, E_UNEXPECTED, nullptr, E_UNEXPECTED, "10.0.0.5", "net-scanner"},
      {"nothing found", kNotFound, true, S_OK, nullptr, kNotFound, "10.0.0.5", "net-scanner"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedStore store;
    store.find = row.find;
    store.has_address_interface = row.has_address_interface;
    store.get = row.get;
    store.address = row.address;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_NetDeviceStore, static_cast<IClassFactory*>(&store), CLSCTX_ALL,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    WriteMachine(NetworkInstance("\"PortID\"=\"10.0.0.5\"\n\"MAC\"=\"00:11:22:AA:BB:CC\"\n"));
    Write("HKCU.reg", "");
    char port[80] = {};
    EXPECT_EQ(GetNetworkPortID(nullptr, {HKEY_LOCAL_MACHINE, kDeviceData}, {HKEY_CURRENT_USER, kUserSettings}, port,
                               sizeof port),
              row.result);
    EXPECT_EQ(std::string(port), row.port);
    // Written afresh because the call above may have stored a new PortID, and the open must start
    // from the same data.
    WriteMachine(NetworkInstance("\"PortID\"=\"10.0.0.5\"\n\"MAC\"=\"00:11:22:AA:BB:CC\"\n"));
    EXPECT_EQ(Open(u"net-scanner", 5).first, row.session_address);
    CloseAll();
    CoRevokeClassObject(cookie);
  }
}

TEST(NetDeviceStore, FindsByMacOnlyThroughTheNeighbourTable) {
  test_support::TempFolder folder("scanlink-arp");
  // The heading line comes first, as in the system's own table, and must not be taken for an
  // entry.
  std::ofstream(folder / "arp") << "IP address HW type Flags HW address Mask Device\n"
                                << "192.168.1.20 0x1 0x2 a0:b1:c2:d3:e4:f5 * wlan0\n";
  setenv("SCANLINK_NEIGHBOUR_TABLE", (folder / "arp").c_str(), 1);
  // Asked for in capitals with dashes, stored in small letters with colons: the same address. The
  // next query differs only in its last digit and finds nothing.
  EXPECT_EQ(platform::NeighbourAddress("A0-B1-C2-D3-E4-F5"), "192.168.1.20");
  EXPECT_EQ(platform::NeighbourAddress("a0:b1:c2:d3:e4:f6"), std::nullopt);
  EXPECT_NE(platform::NetDeviceStoreCookie(), 0u);

  INetDeviceFind* find = nullptr;
  ASSERT_EQ(GetNetDeviceStore(&find, 0), S_OK);
  ASSERT_NE(find, nullptr);
  BSTR empty = SysAllocString(u"");
  BSTR guid = SysAllocString(u"{10DA4F3C-CC99-4190-BE4D-58330754E882}");
  BSTR mac = SysAllocString(u"a0:b1:c2:d3:e4:f5");
  IUnknown* device = nullptr;
  // The fifth argument is the GUID and the sixth the MAC. The table knows nothing of GUIDs, so a
  // GUID alone fails and leaves no device behind.
  EXPECT_TRUE(FAILED(find->FindDevice(empty, empty, empty, empty, guid, empty, empty, &device)));
  EXPECT_EQ(device, nullptr);
  ASSERT_EQ(find->FindDevice(empty, empty, empty, empty, empty, mac, empty, &device), S_OK);
  INetDevice* net = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_INetDevice, reinterpret_cast<void**>(&net)), S_OK);
  BSTR address = nullptr;
  ASSERT_EQ(net->get_Address(&address), S_OK);
  EXPECT_EQ(std::u16string(address, SysStringLen(address)), u"192.168.1.20");
  SysFreeString(address);
  net->Release();
  device->Release();
  find->Release();
  for (BSTR text : {empty, guid, mac}) SysFreeString(text);
  // The variable belongs to the whole process, so tests that run later would otherwise still be
  // pointed at this folder.
  unsetenv("SCANLINK_NEIGHBOUR_TABLE");
}

}  // namespace
