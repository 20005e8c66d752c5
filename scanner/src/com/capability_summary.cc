// GetScannerCapabilities and the capability summary it leaves in the
// device's registry entry for the rest of the driver package, with the
// feeder and transparency presence queries the summary uses.
#include "device/device_settings.h"
#include "com/method_pattern.h"
#include "com/scanner.h"

#include "scanlink/results.h"
#include "scanlink/values.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr size_t kModelSize = 16;
constexpr uint32_t kLegalHeight = 4199;  // 14 in at 300 dpi, less one

// The model number: 16 bytes that need not end in a NUL.
std::string ModelNumber(const SCANNER_CAPABILITIES& caps) {
  const char* text = reinterpret_cast<const char*>(caps.byModelNumber);
  return std::string(text, strnlen(text, kModelSize));
}

uint32_t MaxPixelDepth(const SCANNER_CAPABILITIES& caps) {
  uint32_t largest = 0;
  for (uint8_t depth : caps.byColorBitsPerChannel) {
    if (depth == 0) break;
    largest = std::max<uint32_t>(largest, depth);
  }
  return largest;
}

bool SetDword(HKEY key, const char* name, uint32_t value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
         ERROR_SUCCESS;
}

bool ReadDword(HKEY key, const char* name, uint32_t* value) {
  DWORD type = 0, data = 0, size = sizeof(data);
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(data))
    return false;
  *value = data;
  return true;
}

}  // namespace

HRESULT CScanner::GetScannerCapabilities(uint32_t hSession, SCANNER_CAPABILITIES* pScannerCapabilities,
                                         uint32_t* pdwErrorCode) {
  return RunMethod(
      {"zembrix::GetScannerCababilities", kLogCalls, SessionNeed::kLockedByCaller}, hSession, pdwErrorCode,
      {pScannerCapabilities}, {Cleared(pScannerCapabilities)}, [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
        CLog* log = log_.get();
        {
          DeviceClientSlot::Pin client = session->client.Use();
          CINDRAL_STATUS status = CINDRAL_INVALID_OBJREF;
          if (client) {
            client->SetSwitchValues(settings_.SkipPassThruPipe, settings_.DeviceBW, settings_.ImgLog);
            status = client->GetScannerCapabilities(pScannerCapabilities);
          }
          // The TERR code stays; the result is the summary's (below).
          DeviceResult("GetScannerCababilities", status, error_code);
        }
        if (settings_.MaskADF == 1) {
          log->DumpScannerCapabilities(*pScannerCapabilities, kLogDump);
          LogPrintf(log, kLogGeneral, "GetScannerCapabilities: m_wMaskADF from device dwScanModesSupported %u",
                    pScannerCapabilities->dwScanModesSupported);
          pScannerCapabilities->dwScanModesSupported |= COLOR_S3L;
          LogPrintf(log, kLogGeneral, "GetScannerCapabilities: Forced device to declare itself HW SL3: dwScanModesSupported %u",
                    pScannerCapabilities->dwScanModesSupported);
        }
        session->state.SetCaps(&SessionCaps::ScanCaps, *pScannerCapabilities);
        const HRESULT result = StoreFennoCaps(hSession, *session);
        if (result < 0) LogPrintf(log, kLogGeneral, "StoreFennoCaps: failed hr %x", static_cast<uint32_t>(result));
        LogPrintf(log, kLogGeneral, " ");
        log->DumpScannerCapabilities(session->state.Caps(&SessionCaps::ScanCaps), kLogDump);
        return result;
      });
}

namespace {

// One presence query: a fresh record from the device, and its presence flag.
template <class Record>
HRESULT Presence(CLog* log, SessionRef& session, uint32_t* value, uint32_t* error_code, const char* what,
                 CINDRAL_STATUS (CindralScan::*get)(Record*), uint8_t Record::*flag) {
  Record record{};
  CINDRAL_STATUS status = CINDRAL_INVALID_OBJREF;
  {
    DeviceClientSlot::Pin client = session->client.Use();
    if (client) status = (client.get()->*get)(&record);
  }
  if (status != CINDRAL_SUCCESS) {
    LogPrintf(log, kLogError, "GetHWPropValue %s Error:  cindral_status %d", what, static_cast<int32_t>(status));
    *error_code = TERR_SCANNER_COMMUNICATION_FAILED;
    return E_FAIL;
  }
  *value = record.*flag;
  return S_OK;
}

}  // namespace

HRESULT CScanner::ADFSupport(uint32_t hSession, uint32_t* value, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::XPASupport", kLogCalls, SessionNeed::kLockedByCaller}, hSession, pdwErrorCode, {value},
                   {Cleared(value)}, [&](SessionRef& session, uint32_t* error_code) {
                     HRESULT result = Presence(log_.get(), session, value, error_code, "ADF",
                                               &CindralScan::GetAdfCapabilities, &ADF_CAPABILITIES::byHasADF);
                     if (SUCCEEDED(result))
                       LogPrintf(log_.get(), kLogGeneral, "GetHWPropValue  byHasADF %u pdwValue %u", *value, *value);
                     return result;
                   });
}

HRESULT CScanner::XPASupport(uint32_t hSession, uint32_t* value, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::XPASupport", kLogCalls, SessionNeed::kLockedByCaller}, hSession, pdwErrorCode, {value},
                   {Cleared(value)}, [&](SessionRef& session, uint32_t* error_code) {
                     HRESULT result = Presence(log_.get(), session, value, error_code, "XPA",
                                               &CindralScan::GetXPACapabilities, &XPA_CAPABILITIES::byHasXPA);
                     if (SUCCEEDED(result))
                       LogPrintf(log_.get(), kLogGeneral, "GetHWPropValue byHasXPA %u pdwValue %u", *value, *value);
                     return result;
                   });
}

namespace {

// Whether the device client could not fill `records` from what the device
// described. The summary takes such a part as one the device does not have,
// so that it does not fail for a part the records cannot describe.
bool Unconverted(CScannerSession& session, uint32_t records) {
  DeviceClientSlot::Pin client = session.client.Use();
  return client && client->Unconverted(records);
}

}  // namespace

HRESULT CScanner::SetUpCaps(CScannerSession& session) {
  DeviceClientSlot::Pin client = session.client.Use();
  if (!client) return E_FAIL;
  // Each record is kept as its getter left it, also when it failed.
  auto fetch = [&](auto get, auto copy, uint32_t records) {
    auto record = session.state.Caps(copy);
    bool fetched = (client.get()->*get)(&record) == CINDRAL_SUCCESS;
    if (!fetched && Unconverted(session, records)) {
      record = {};
      fetched = true;
    }
    session.state.SetCaps(copy, record);
    return fetched;
  };
  using Records = CindralScan::CapabilityRecords;
  const bool fetched =
      fetch(&CindralScan::GetCompressionCapabilities, &SessionCaps::CompressionCaps, Records::kScanner) &&
      fetch(&CindralScan::GetAdfCapabilities, &SessionCaps::ADFCaps, Records::kFeeder) &&
      fetch(&CindralScan::GetAdf2Capabilities, &SessionCaps::ADF2Caps, Records::kFeeder) &&
      fetch(&CindralScan::GetAdf3Capabilities, &SessionCaps::ADF3Caps, Records::kFeeder) &&
      fetch(&CindralScan::GetControlPanelCapabilities, &SessionCaps::ControlPanelCaps, Records::kPanel);
  return fetched ? S_OK : E_FAIL;
}

namespace {

// The "DeviceData" key of the session's own instance, opened for the summary,
// and the imaging class key above it; both are closed with this.
class DeviceDataKey {
 public:
  DeviceDataKey() = default;
  DeviceDataKey(const DeviceDataKey&) = delete;
  DeviceDataKey& operator=(const DeviceDataKey&) = delete;
  ~DeviceDataKey() {
    if (data_ != nullptr) RegCloseKey(data_);
    if (class_key_ != nullptr) RegCloseKey(class_key_);
  }

  // E_FAIL when the class key cannot be opened. Otherwise S_OK, and get() is
  // null when the instance's key cannot be opened for writing.
  HRESULT Open(CLog* log, const std::string& instance_key) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kImagingClassPath, 0, KEY_READ, &class_key_) != ERROR_SUCCESS) {
      class_key_ = nullptr;
      LogPrintf(log, kLogError, "StoreFennoCaps: Couldn't open Imaging Class Key");
      return E_FAIL;
    }
    const std::string data_path = instance_key + "\\DeviceData";
    if (instance_key.empty() ||
        RegOpenKeyExA(class_key_, data_path.c_str(), 0, KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE,
                      &data_) != ERROR_SUCCESS) {
      data_ = nullptr;
      LogPrintf(log, kLogError, "StoreFennoCaps: Couln't open DeviceData Key with Read|Write");
    }
    return S_OK;
  }

  HKEY get() const { return data_; }

 private:
  HKEY class_key_ = nullptr;
  HKEY data_ = nullptr;
};

// Whether the stored "ModelString" is already `model`: then the summary is
// the device's and stays as it is.
bool ModelUnchanged(CLog* log, HKEY data, const std::string& model) {
  // Room for a model number of the full 16 characters and the NUL written
  // after it: without it such a model number never reads back, and the
  // summary would be rewritten at every call. A longer text is no model
  // number and cannot be read as one.
  char stored[kModelSize + 2] = {};
  DWORD type = 0, size = kModelSize + 1;
  if (RegQueryValueExA(data, "ModelString", nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    LogPrintf(log, kLogGeneral, "StoreFennoCaps: Couldn't read ModelString");
    return false;
  }
  if (strncasecmp(stored, model.c_str(), kModelSize) == 0) {
    LogPrintf(log, kLogGeneral, "StoreFennoCaps: No change in ModelString - skipping update");
    return true;
  }
  LogPrintf(log, kLogGeneral, "StoreFennoCaps: ModelString changed - old:%s, new:%s", stored, model.c_str());
  return false;
}

// Writes one DWORD of the summary and logs it.
struct SummaryWriter {
  CLog* log;
  HKEY data;
  void operator()(const char* name, uint32_t value) const {
    SetDword(data, name, value);
    LogPrintf(log, kLogGeneral, "StoreFennoCaps: Set %s = %u", name, value);
  }
};

// The values that come from the capability records and the feeder's presence.
void WriteHardwareSummary(const SummaryWriter& write, const SessionCaps& s, uint32_t adf_supported) {
  const bool feeder3 = s.ADF3Caps.byHasADF != 0;
  const bool feeder2 = s.ADF2Caps.byHasADF != 0;
  const uint32_t duplex = (feeder3 && (s.ADF3Caps.dwADFOptionsSupported & T_ADF_DUPLEX) != 0) ||
                                  (feeder2 && !feeder3 && (s.ADF2Caps.dwADFOptionsSupported & T_ADF_DUPLEX) != 0)
                              ? 1
                              : 0;
  const uint32_t legal =
      s.ScanCaps.dwMaximumHeight > kLegalHeight || s.ADFCaps.dwMaximumHeight > kLegalHeight ? 1 : 0;

  struct Value {
    const char* name;
    uint32_t value;
  };
  const Value values[] = {
      {"HWCompressionTypesSupported", s.CompressionCaps.dwTypesOfCompression},
      {"HWCompressionTypeDefault", s.CompressionCaps.dwDefaultCompressionType},
      {"HWMaxPixelDepth", MaxPixelDepth(s.ScanCaps)},
      {"HWLegalConfigSupported", legal},
      {"ADFSupported", adf_supported},
      {"ADFDuplexSupported", duplex},
      {"HasADFDuplexSwitch", feeder3 && s.ADF3Caps.byHasHWDuplexToggle != 0 ? 1u : 0u},
      {"HWExtendedLampSupported", 0},
  };
  for (const Value& v : values) write(v.name, v.value);
}

// How many destinations the scan button has; without a control panel an
// existing value is left to whoever wrote it.
void WriteScanButton(const SummaryWriter& write, const CONTROL_PANEL_CAPABILITIES& panel) {
  uint32_t existing = 0;
  if (panel.byHasControlPanel != 0) {
    const uint32_t entries = panel.dwDestinationListEntries;
    write("HasScanButton", entries == 0 ? 0 : entries == 1 ? 1 : 2);
  } else if (!ReadDword(write.data, "HasScanButton", &existing)) {
    write("HasScanButton", 0);
  }
}

void WriteModelString(CLog* log, HKEY data, const std::string& model) {
  RegSetValueExA(data, "ModelString", 0, REG_SZ, reinterpret_cast<const BYTE*>(model.c_str()),
                 static_cast<DWORD>(model.size() + 1));
  LogPrintf(log, kLogGeneral, "StoreFennoCaps: Set ModelString = %s", model.c_str());
}

// "LoadSettingsOnce" 1 becomes 2: the driver package's other parts learn
// that the one-time load happened.
void AdvanceLoadSettingsOnce(CLog* log, HKEY data) {
  uint32_t once = 0;
  if (!ReadDword(data, "LoadSettingsOnce", &once)) {
    LogPrintf(log, kLogGeneral, "StoreFennoCaps: LoadSettingsOnce not registry (OK, do it every time)");
    return;
  }
  LogPrintf(log, kLogGeneral, "StoreFennoCaps: LoadSettingsOnce in registry %u", once);
  if (once == 1) {
    once = 2;
    SetDword(data, "LoadSettingsOnce", once);
    LogPrintf(log, kLogGeneral, "StoreFennoCaps: Set LoadSettingsOnce = %u", once);
  }
}

}  // namespace

HRESULT CScanner::StoreFennoCaps(uint32_t hSession, CScannerSession& session) {
  CLog* log = log_.get();
  const std::string model = ModelNumber(session.state.Caps(&SessionCaps::ScanCaps));
  if (model.empty()) {
    LogPrintf(log, kLogError, "StoreFennoCaps: Empty Model String ... returning");
    return E_FAIL;
  }
  // The session's own instance: another open through this object may have
  // looked up another device since.
  DeviceDataKey key;
  if (HRESULT opened = key.Open(log, session.state.InstanceKey()); opened != S_OK || key.get() == nullptr)
    return opened;
  if (ModelUnchanged(log, key.get(), model)) return S_OK;

  HRESULT result = SetUpCaps(session);
  if (result != S_OK) {
    LogPrintf(log, kLogError, "StoreFennoCaps: Error in SetUpCaps %x", static_cast<uint32_t>(result));
    return result;
  }

  uint32_t adf_supported = 0, ignored = 0;
  if (FAILED(ADFSupport(hSession, &adf_supported, &ignored))) adf_supported = 0;
  LogPrintf(log, kLogGeneral, "StoreFennoCaps  dwADFSupported %u", adf_supported);
  const SessionCaps s = session.state.Caps();
  const SummaryWriter write{log, key.get()};
  WriteHardwareSummary(write, s, adf_supported);

  uint32_t tma = 0;
  result = XPASupport(hSession, &tma, &ignored);
  if (FAILED(result) && Unconverted(session, CindralScan::CapabilityRecords::kTransparency)) result = S_OK;
  LogPrintf(log, kLogGeneral, "StoreFennoCaps  dwXPASupported %u", tma);
  write("TMASupported", tma);

  WriteScanButton(write, s.ControlPanelCaps);
  WriteModelString(log, key.get(), model);
  AdvanceLoadSettingsOnce(log, key.get());
  return result;
}
