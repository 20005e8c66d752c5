// The device client: the session's connection to one scanner, present while
// the session's scanner lock is held. It binds the scan service's proxies,
// fetches the device's capabilities once and hands them out in COM form,
// turns the host's parameters into job tickets and carries out the scan
// flow. Every operation answers a broker status (cindral_status.h).
//
// Split by concern: connection and teardown (cindral_scan.cc), capabilities
// (cindral_capabilities.cc), job ticket (cindral_job_ticket.cc), the small
// device operations (cindral_operations.cc) and the scan flow.
//
// The COM layer calls it only while the caller holds the session's scanner
// lock, through a pin that keeps it alive and takes the client's call lock
// (session.h): one call at a time, whichever host thread makes it.
#pragma once
#include "device/call_lock.h"
#include "device/cindral_status.h"
#include "log/log.h"

#include "cindral/counted.h"
#include "cindral/string.h"
#include "cindral/vek_env.h"
#include "platform/com.h"
#include "scan/proxies.h"
#include "scanlink/records.h"

#include <array>
#include <cstdint>
#include <memory>

class DataChannel;
class Image;
class _Cindral_Transport_ListeningPoint;

constexpr int32_t T_USB = 1;
constexpr int32_t T_IP = 5;

// A network identity as the device settings write it: "\name:host\port:n",
// plus the optional "macaddr" and "guid" parts.
struct NetworkId {
  char szName[260];
  uint16_t port;
  char szMacAddr[24];
  char szGuid[80];
};

// 0, or E_FAIL for a null or empty text (then `out` is untouched).
HRESULT NetIDFromString(const char* text, NetworkId* out);

// The environment's pending exception as a status; clears it.
CINDRAL_STATUS StatusFromException(_VEK_Environment& env);

class CindralScan {
 public:
  CindralScan(const char* io_name, int32_t io_type);
  virtual ~CindralScan();
  // Tests stand in for a device client with a subclass.
  CindralScan(const CindralScan&) = delete;
  CindralScan& operator=(const CindralScan&) = delete;

  // --- Connection (cindral_scan.cc) ---
  // Bootstrap, narrow, bind the scan interfaces, allocate and fetch the
  // capabilities. What a failure opened is closed again before it returns.
  CINDRAL_STATUS Connect();
  // Closes the connection abortively and drops the proxies; always 0.
  virtual CINDRAL_STATUS Disconnect();
  // Fetches and converts the capabilities once per connection, and the SPF file.
  CINDRAL_STATUS CheckAndGetCapabilities();

  // --- Capabilities (cindral_capabilities.cc) ---
  CINDRAL_STATUS CheckAndGetCap2();
  CINDRAL_STATUS CheckAndGetCap();
  CINDRAL_STATUS ConvertCapabilitiesTicket2(const ScanCapabilities2& caps);
  CINDRAL_STATUS ConvertCapabilitiesTicket(const ScanCapabilities& caps);
  CINDRAL_STATUS ConvertCapabilities2xTicket(const ScanCapabilities2x& caps);

  CINDRAL_STATUS GetScannerCapabilities(SCANNER_CAPABILITIES* out);
  CINDRAL_STATUS GetAdfCapabilities(ADF_CAPABILITIES* out);
  CINDRAL_STATUS GetAdf2Capabilities(ADF2_CAPABILITIES* out);
  CINDRAL_STATUS GetAdf3Capabilities(ADF3_CAPABILITIES* out);
  CINDRAL_STATUS GetControlPanelCapabilities(CONTROL_PANEL_CAPABILITIES* out);
  CINDRAL_STATUS GetCompressionCapabilities(COMPRESSION_CAPABILITIES* out);
  CINDRAL_STATUS GetXPACapabilities(XPA_CAPABILITIES* out);
  CINDRAL_STATUS GetXPA3Capabilities(XPA3_CAPABILITIES* out);
  // Template 0 film, 1 slide; anything else is refused with 1.
  CINDRAL_STATUS GetXPA3HODCapabilities(uint32_t index, TEMPLATE_CAPABILITIES* out);
  // Media 3 (negative film) reads record 0, 2 (positive slide) record 1;
  // 0 and 1 name the records directly; anything else is refused with 1.
  CINDRAL_STATUS GetXPA3MediaCapabilities(uint32_t media, MEDIA_CAPABILITIES* out);
  // Scan method 0 to 3; anything else is refused with 1.
  CINDRAL_STATUS GetResCapabilities(uint32_t scan_method, RES_CAPABILITIES* out);
  CINDRAL_STATUS GetSPFCapabilities(SPF_CAPABILITIES* out);
  CINDRAL_STATUS GetSPFData(uint32_t size, uint8_t* buffer);

  // --- Job ticket (cindral_job_ticket.cc) ---
  CINDRAL_STATUS SetScannerParameters(const SCANNER_PARAMETERS* parameters);
  CINDRAL_STATUS SetCompressionType(uint32_t type);
  CINDRAL_STATUS SetCompressionLevel(uint32_t level);
  CINDRAL_STATUS SetDuplex(uint32_t value);
  CINDRAL_STATUS SetGammaTable(const uint8_t* table);  // 256 bytes
  // 0, or 1 (nothing written to the device) when the geometry in device
  // units does not fit 32 bits.
  CINDRAL_STATUS ConvertJobTicket(ScanSettings2& ticket, const SCANNER_PARAMETERS& parameters);
  CINDRAL_STATUS ConvertJobTicket(ScanSettings& ticket, const SCANNER_PARAMETERS& parameters);
  void LogScanSettings2(const ScanSettings2& ticket);
  void LogScanSettings(const ScanSettings& ticket);

  // --- Other device operations (cindral_operations.cc) ---
  CINDRAL_STATUS Reserve();
  CINDRAL_STATUS Unreserve();
  CINDRAL_STATUS SetUserReadyToScanState(uint32_t state);
  CINDRAL_STATUS GetUserReadyToScanState(uint32_t* state);
  CINDRAL_STATUS IsADFReady(uint8_t* ready);
  CINDRAL_STATUS GetTMAOrientation(int32_t* orientation);
  CINDRAL_STATUS GetDestinationListEntry(uint32_t* count);
  CINDRAL_STATUS GetScannerVendor(uint32_t* vendor);
  void SetSwitchValues(uint32_t value1, uint32_t value2, uint32_t value3);
  void LogControlPanel(const CONTROL_PANEL_CAPABILITIES& record);
  void LogCompressionCaps(const COMPRESSION_CAPABILITIES& record);

  // --- Scan flow (cindral_scan_flow.cc) ---
  static constexpr int32_t kScanIdle = 0;     // no job open
  static constexpr int32_t kScanJobOpen = 2;  // a job is open; a page is read or the last one ended
  static const char* ScanStateName(int32_t state);
  CINDRAL_STATUS GetBufferInfo(const SCANNER_PARAMETERS* parameters, BUFFER_INFO* out);
  CINDRAL_STATUS StartScan();
  CINDRAL_STATUS GetRealignmentInfo(RealignmentInfo& info);
  CINDRAL_STATUS ReadScan(uint8_t* buffer, uint32_t wanted, uint32_t* read);
  CINDRAL_STATUS StopScan();
  int32_t GetExcessLines() const { return pd_excess_lines; }
  // From the moment StartScan gives a page its Image until the page ends, the
  // device may be pushing packets on the connection: a two-way call's reply
  // would be read out of them, so every operation that would send one answers
  // CINDRAL_INVALID_STATE instead (one-way calls and answers from the
  // client's own records still go ahead).
  bool PageInFlight() const { return pd_image != nullptr; }

  // The proxy every scan operation goes to: Scan2 when the device has it.
  bool UsesScan2() const { return pd_scan2 == 1; }

  // --- Fields. The other files of the client and its tests reach them. ---
  std::unique_ptr<SCANNER_CAPABILITIES> pd_pScannerCap;
  std::unique_ptr<SCANNER_PARAMETERS> pd_pScanParams;  // the stored scan parameters
  std::unique_ptr<ADF_CAPABILITIES> pd_pAdfCap;
  std::unique_ptr<ADF2_CAPABILITIES> pd_pAdf2Cap;
  std::unique_ptr<ADF3_CAPABILITIES> pd_pAdf3Cap;
  std::unique_ptr<COMPRESSION_CAPABILITIES> pd_pCompressionCap;
  std::unique_ptr<CONTROL_PANEL_CAPABILITIES> pd_pControlPanelCap;
  std::unique_ptr<XPA_CAPABILITIES> pd_pXpaCap;
  std::unique_ptr<XPA3_CAPABILITIES> pd_pXpa3Cap;
  std::array<std::unique_ptr<TEMPLATE_CAPABILITIES>, 2> pd_pTemplateCap;  // 0 film, 1 slide
  std::array<std::unique_ptr<MEDIA_CAPABILITIES>, 2> pd_pMediaCap;        // 0 film, 1 slide
  std::array<std::unique_ptr<RES_CAPABILITIES>, 4> pd_pResCaps;          // by scan method

  int32_t pd_io_type;
  _Cindral_String pd_io_name;

  Scan pd_scanner;
  Scan2 pd_scanner2;
  Scan2Ex pd_scanner2Ex;
  Device pd_device;
  uint32_t pd_scan2 = 0;
  uint32_t pd_scan2Ex = 0;

  int32_t pd_state = 0;  // 0 idle, 2 a job is open between pages
  uint32_t pd_got_caps = 0;
  uint32_t pd_reservation_id = 0;
  uint32_t pd_job_id = 0;
  int32_t pd_compression_type = 4;
  int32_t pd_compression_level = 2;
  int32_t pd_duplex = 0;
  std::array<uint32_t, 3> pd_switch_values{};  // the third is the image-log switch
  int32_t pd_pixel_units = 300;
  int32_t pd_excess_lines = 0;
  uint8_t pd_tone_map[256]{};
  uint8_t pd_tone_map_set = 0;
  uint32_t pd_scan_vendor = 0;
  // The records the last conversion could not fill, and why. A device whose
  // feeder, flatbed or film adapter offers no mode the records can describe
  // stays connected: only the getters of those records answer the failure.
  enum CapabilityRecords : uint32_t {
    kScannerRecords = 1,       // scanner and compression
    kFeederRecords = 2,        // ADF, ADF2, ADF3
    kTransparencyRecords = 4,  // XPA, XPA3, templates, media
    kPanelRecords = 8,         // control panel
  };
  struct UnconvertedRecords {
    uint32_t records = 0;
    CINDRAL_STATUS status = CINDRAL_SUCCESS;
  } pd_unconverted;
  _Cindral_String pd_spf_file;
  uint32_t pd_spf_encryption = 0;

  ScanSettings pd_job_ticket;
  ScanSettings2 pd_job_ticket2;
  ScanCapabilities2x pd_caps2x;
  RealignmentInfo pd_realignment_info;
  int32_t pd_realignment_columns = 0;
  std::unique_ptr<uint16_t[]> pd_realignment_Offsets;
  std::unique_ptr<uint16_t[]> pd_realignment_Channel_offsets;
  std::unique_ptr<BUFFER_INFO> pd_pBufferInfo;
  _Cindral_ConnectionRef pd_listen_point;  // counted: the data channel

  _VEK_Environment pd_ev;
  std::unique_ptr<DataChannel> pd_data_channel;  // the page's reader of the listen point
  std::unique_ptr<Image> pd_image;               // the page's image reader
  std::unique_ptr<CLog> pd_log;
  CallLock pd_calls;  // taken by each call's pin; asked by a stop to end the page

 private:
  // The scan flow's own steps.
  struct DrainResult {
    uint32_t end_of_page = 0, end_of_job = 0, cancelled = 0;
    bool failed = false;
  };
  void SetScanState(int32_t state);
  // The job is over at the device: idle, no job id.
  void EndJob();
  void LogRealignmentInfo(const RealignmentInfo& info);
  void ResetRealignment();
  CINDRAL_STATUS SubmitJob();
  CINDRAL_STATUS FetchPageRealignment(bool paused);
  void NewImage();
  // No Image could be made for the page just started: nothing would read it,
  // so the job is cancelled at the device rather than left open, and the
  // connection the page arrives on is given up. Answers 15.
  CINDRAL_STATUS CancelUnreadableJob();
  void DeleteImage();
  DrainResult Drain(const char* problem);
  // One-way; the status of its exception, else 0.
  CINDRAL_STATUS CancelJob();
  void SettleFailedPage();
  void DiscardPastPage();
  void AbandonConnection();

  // Allocates the capability records once Connect has bound the proxies.
  CINDRAL_STATUS AllocateCapabilityRecords();
  // Sets a resolution record to legacy values for scan method m.
  void PrepareResCaps(uint32_t method);
  // The common refresh of every getter: whether the record exists and the
  // scanner record looks filled decides whether the device is asked again.
  // A getter of `records` that the conversion could not fill answers its failure.
  CINDRAL_STATUS RefreshCapabilities(bool refetch, const char* getter, uint32_t records);
};
