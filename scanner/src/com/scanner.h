// CScanner, "scanner Class": the one COM class of the component. It answers
// thirteen interfaces; every method takes a session handle and reports an
// HRESULT plus a device error code. The object itself keeps only the device
// settings of the last first-open and the scan times; sessions are
// process-wide and outlive it. Aggregatable: a separate inner unknown owns the
// count, and every interface forwards IUnknown to the controlling unknown.
// IADF, IADF2 and IADF3 are one interface pointer, as are IXPA, IXPA2, IXPA3.
#pragma once
#include "base/cindral_status.h"
#include "base/locking.h"
#include "log/log_levels.h"

#include "platform/com_object.h"
#include "platform/registry.h"
#include "scanlink/interfaces.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CLog;
class CLogSettings;
class CScannerSession;

// How a method logs its failed device call: "<method>: <label>: hr %x,
// dwErrorCode %ld" at `level`.
struct GeneralStatusLine {
  uint32_t level = kLogError;
  const char* label = "General Status";  // or "General Status (2)"
};

class CScanner final : public platform::ComObject<IScanner, IADF3, ICompression, IHWProperty, IControlPanel,
                                                  IReserve, ISPF, IXPA3, IResolution> {
 public:
  // The class factory's instance creator: `outer` aggregates the object, and
  // then only IID_IUnknown may be asked for.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);

  explicit CScanner(IUnknown* outer);
  ~CScanner() override;

  // IScanner
  HRESULT OpenScannerSession(LPWSTR pszDevName, uint32_t dwDevIOType, uint32_t* phSession, uint32_t* pdwErrorCode) override;
  HRESULT CloseScannerSession(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT LockScanner(uint32_t hSession, uint16_t wLockType, uint32_t dwTimeout, uint32_t* pdwErrorCode) override;
  HRESULT UnlockScanner(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT GetLampStatus(uint32_t hSession, uint8_t* pbLampOn, uint32_t* pdwErrorCode) override;
  HRESULT LampOn(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT LampOff(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT GetScannerCapabilities(uint32_t hSession, SCANNER_CAPABILITIES* pScannerCapabilities, uint32_t* pdwErrorCode) override;
  HRESULT GetBufferInfo(uint32_t hSession, SCANNER_PARAMETERS* pScanParam, BUFFER_INFO* pBufferInfo, uint32_t* pdwdErrorCode) override;
  HRESULT InitializeScanner(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT ResetScanner(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT SetScannerParameters(uint32_t hSession, SCANNER_PARAMETERS* pScanParam, uint32_t* pdwErrorCode) override;
  HRESULT SetGammaTable(uint32_t hSession, uint32_t uSz, uint8_t* pbyRed, uint8_t* pbyGreen, uint8_t* pbyBlue, uint32_t* pdwErrorCode) override;
  HRESULT StartScan(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT StopScan(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT ReadScan(uint32_t hSession, uint8_t* pbyBuffer, uint32_t dwBytes, uint32_t* pdwErrorCode) override;
  HRESULT ReadScanEx(uint32_t hSession, uint8_t* pbyBuffer, uint32_t dwBytes, uint32_t* pdwBytesRead, uint32_t* pdwErrorCode) override;

  // IADF, IADF2, IADF3
  HRESULT GetADFCapabilities(uint32_t hSession, ADF_CAPABILITIES* pADFCapabilities, uint32_t* pdwErrorCode) override;
  HRESULT ADFPaperFeed(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT ADFIsReady(uint32_t hSession, uint8_t* pbIsReady, uint32_t* pdwErrorCode) override;
  HRESULT GetADF2Capabilities(uint32_t hSession, ADF2_CAPABILITIES* pADF2Capabilities, uint32_t* pdwErrorCode) override;
  HRESULT SetADFOptions(uint32_t hSession, uint32_t dwADFOptionsSelected, uint32_t* pdwErrorCode) override;
  HRESULT ADFEjectMedia(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT ADF2PaperFeed(uint32_t hSession, uint32_t* pdwLength, uint32_t* pdwErrorCode) override;
  HRESULT GetADF3Capabilities(uint32_t hSession, ADF3_CAPABILITIES* pADF3Capabilities, uint32_t* pdwErrorCode) override;
  HRESULT GetHWDuplexToggleState(uint32_t hSession, uint8_t* pbyState, uint32_t* pdwErrorCode) override;
  HRESULT SetHWDuplexToggleState(uint32_t hSession, uint8_t byState, uint32_t* pdwErrorCode) override;
  HRESULT ADFStartJob(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT ADFEndJob(uint32_t hSession, uint32_t* pdwErrorCode) override;

  // ICompression
  HRESULT GetCompressionCapabilities(uint32_t hSession, COMPRESSION_CAPABILITIES* pCompressionCapabilities, uint32_t* pdwErrorCode) override;
  HRESULT SetCompressionType(uint32_t hSession, uint32_t dwType, uint32_t* pdwErrorCode) override;
  HRESULT SetCompressionLongevity(uint32_t hSession, uint32_t dwLongevity, uint32_t* pdwErrorCode) override;
  HRESULT SetCompressionOption(uint32_t hSession, uint32_t dwCompOption, uint32_t dwValue, uint32_t* pdwErrorCode) override;

  // IHWProperty
  HRESULT GetHWPropString(uint32_t hSession, LPWSTR pszTagString, LPWSTR* ppszString, uint32_t* pdwErrorCode) override;
  HRESULT GetHWPropValue(uint32_t hSession, LPWSTR pszTagString, uint32_t* pdwValue, uint32_t* pdwErrorCode) override;

  // IControlPanel
  HRESULT GetControlPanelCapabilities(uint32_t hSession, CONTROL_PANEL_CAPABILITIES* pCapabilities, uint32_t* pdwErrorCode) override;
  HRESULT GetControlPanelValue(uint32_t hSession, uint32_t dwVariable, uint32_t* pdwValue, uint32_t* pdwErrorCode) override;
  HRESULT SetControlPanelValue(uint32_t hSession, uint32_t dwVariable, uint32_t dwValue, uint32_t* pdwErrorCode) override;
  HRESULT SetCodePage(uint32_t hSession, uint32_t dwValue, uint32_t* pdwErrorCode) override;
  HRESULT GetControlPanelString(uint32_t hSession, uint32_t dwVariable, LPWSTR* ppszString, uint32_t* pdwBytes, uint32_t* pdwErrorCode) override;
  HRESULT SetControlPanelString(uint32_t hSession, uint32_t dwVariable, LPWSTR pszString, uint32_t dwBytes, uint32_t* pdwErrorCode) override;
  HRESULT SetControlPanelDestinationString(uint32_t hSession, uint32_t dwIndex, LPWSTR pszString, uint32_t* pdwErrorCode) override;

  // IReserve
  HRESULT JobReserveHW(uint32_t hSession, uint32_t dwTimeout, uint32_t* pdwErrorCode) override;
  HRESULT JobReleaseHW(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT GetUserReadyToScanState(uint32_t hSession, URS_STATE* pbyState, uint32_t* pdwErrorCode) override;
  HRESULT SetUserReadyToScanState(uint32_t hSession, URS_STATE byState, uint32_t* pdwErrorCode) override;

  // ISPF
  HRESULT GetSPFCapabilities(uint32_t hSession, SPF_CAPABILITIES* pSPFcaps, uint32_t* pdwErrorCode) override;
  HRESULT GetSPFData(uint32_t hSession, uint32_t dwSize, uint8_t* pbySPFdata, uint32_t* pdwErrorCode) override;

  // IXPA, IXPA2, IXPA3
  HRESULT GetXPACapabilities(uint32_t hSession, XPA_CAPABILITIES* pXPACapabilities, uint32_t* pdwErrorCode) override;
  HRESULT XPAIsReady(uint32_t hSession, uint8_t* pbIsReady, uint32_t* pdwErrorCode) override;
  HRESULT XPALampOn(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT XPALampOff(uint32_t hSession, uint32_t* pdwErrorCode) override;
  HRESULT GetXPALampStatus(uint32_t hSession, uint8_t* pbLampOn, uint32_t* pdwErrorCode) override;
  HRESULT GetXPA3Capabilities(uint32_t hSession, XPA3_CAPABILITIES* pXPA3Caps, uint32_t* pdwErrorCode) override;
  HRESULT GetTemplateCapabilities(uint32_t hSession, uint16_t wTemplate, TEMPLATE_CAPABILITIES* pTemplateCaps, uint32_t* pdwErrorCode) override;
  HRESULT GetMediaCapabilities(uint32_t hSession, uint16_t wMedia, MEDIA_CAPABILITIES* pMediaCaps, uint32_t* pdwErrorCode) override;
  HRESULT TemplateDetect(uint32_t hSession, uint16_t* pwTemplate, uint32_t* pdwErrorCode) override;

  // IResolution
  HRESULT GetResCapabilities(uint32_t hSession, uint16_t wScanMethod, RES_CAPABILITIES* pResCaps, uint32_t* pdwErrorCode) override;

  // The device settings found at the last first open through this object.
  // Written by one open while other threads may read them: hence atomics.
  struct DeviceSettings {
    std::atomic<uint32_t> MaskADF{0};
    std::atomic<uint32_t> ScrollCap0{0};
    std::atomic<uint32_t> SkipPassThruPipe{0};
    std::atomic<uint32_t> DeviceBW{0};
    std::atomic<uint32_t> URS_Counter{0};
    std::atomic<uint32_t> ImgLog{0};
  };

  const DeviceSettings& device_settings() const { return settings_; }

 private:
  // The one mapping of a broker status to an HRESULT and a TERR code,
  // logged through this object's log.
  HRESULT MapOrbToFennoError(CINDRAL_STATUS status, uint32_t* pdwErrorCode);
  // The device-call step of the common pattern, shared by every method: a
  // status that is not success sets TERR 12 and E_FAIL, logs the method's
  // "<method>: General Status: hr %x, dwErrorCode %ld" line with them, and
  // ends with MapOrbToFennoError's HRESULT and code. Success is S_OK.
  // Some methods log that line at another level or with another label.
  HRESULT DeviceResult(const char* method, CINDRAL_STATUS status, uint32_t* pdwErrorCode,
                       const GeneralStatusLine& line = {});
  // The MaskADF adjustment of GetBufferInfo and SetScannerParameters.
  void MaskParameters(const char* method, SCANNER_PARAMETERS& parameters);

  // Fills `address` with the device's address for a first open of `wanted`
  // (null: no name was given) and refreshes this object's device settings.
  // `instance_key` becomes the first four characters of the instance's name.
  // S_OK when an instance of the device was found; S_FALSE when none was (the
  // address and key are then empty).
  HRESULT GetDIScanDeviceSettings(const char* wanted, std::string& address, std::string& instance_key);
  // The switches of the instance's DeviceData into this object's settings.
  void ReadSwitches(HKEY class_key, const std::string& data_path);
  // A network instance's address after rediscovery, or `wanted` when none
  // can be made; empty when its user settings key cannot be opened.
  std::string NetworkAddress(HKEY class_key, const char* instance, const std::string& data_path, const char* model,
                             const char* wanted);
  // The capability summary in the session's instance key (device_summary.cc).
  HRESULT StoreFennoCaps(uint32_t hSession, CScannerSession& session);
  HRESULT SetUpCaps(CScannerSession& session);
  // Presence of a feeder and of a transparency adapter, from fresh records.
  HRESULT ADFSupport(uint32_t hSession, uint32_t* value, uint32_t* pdwErrorCode);
  HRESULT XPASupport(uint32_t hSession, uint32_t* value, uint32_t* pdwErrorCode);
  // The first lock's device client: made, connected and put in the session,
  // or on failure the lock given back and the error mapped.
  HRESULT ConnectDeviceClient(CScannerSession& session, uint32_t* error_code);

  CCriticalSection2 object_lock_;
  std::shared_ptr<CLogSettings> log_settings_;  // a counted reference while set
  std::unique_ptr<CLog> log_;
  std::string default_device_name_;
  char device_instance_key_[5] = {};  // guarded by object_lock_
  DeviceSettings settings_;
  std::atomic<int64_t> scan_start_time_{0};
  std::atomic<int64_t> scan_stop_time_{0};
};
