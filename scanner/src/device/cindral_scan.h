// The device client: the session's connection to one scanner, present while
// the session's scanner lock is held. It binds the device's scan service
// (scan_service.h, the generation chosen at connect), fetches the device's
// capabilities once and hands them out in COM form, turns the host's
// parameters into job tickets and carries out the scan flow. Every
// operation answers a broker status (cindral_status.h).
//
// Split by concern: connection and teardown (cindral_scan.cc), capabilities
// (cindral_capabilities.cc), job ticket (cindral_job_ticket.cc), the small
// device operations (cindral_operations.cc) and the scan flow
// (cindral_scan_flow.cc).
#pragma once
#include "device/call_lock.h"
#include "device/call_status.h"
#include "base/cindral_status.h"
#include "device/scan_service.h"
#include "log/log.h"

#include "cindral/counted.h"
#include "imaging/page_block.h"
#include "cindral/string.h"
#include "cindral/vek_env.h"
#include "platform/com.h"
#include "scan/proxies.h"
#include "scanlink/records.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>

class DataChannel;
class Image;
class PastPageFrames;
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

// Threads. The COM layer reaches the client only through the session's
// DeviceClientSlot: every call's pin (DeviceClientSlot::Use) takes the
// client's call lock (call_lock.h) before it calls in, so the client serves
// one call at a time, first come first served, whichever host thread makes
// it; a thread that holds the lock may call in again; a call waits for its
// turn no longer than the device read bound and is refused after that. A
// StopScan, an unlock or a close from another thread first asks the page
// being read to give way (call_lock.h); once it has the lock it cancels the
// job and drains the page with the client to itself.
// Makes a capability record when there is none yet; false without memory.
// `was_missing`, when given, is set when one had to be made.
template <typename T>
bool EnsureRecord(std::unique_ptr<T>& record, bool* was_missing = nullptr) {
  if (record) return true;
  record.reset(new (std::nothrow) T());
  if (was_missing != nullptr) *was_missing = true;
  return record != nullptr;
}

class CindralScan : private GenerationSteps {
 public:
  CindralScan(const char* io_name, int32_t io_type);
  virtual ~CindralScan();
  // Tests stand in for a device client with a subclass.
  CindralScan(const CindralScan&) = delete;
  CindralScan& operator=(const CindralScan&) = delete;

  // --- Connection (cindral_scan.cc) ---
  // Bootstrap, narrow, bind the scan interfaces, then Connect(service).
  // What a failure opened is closed again before it returns.
  CINDRAL_STATUS Connect();
  // Connects through a scan service already bound: allocates the capability
  // records and fetches the capabilities. Tests connect a fake service so.
  CINDRAL_STATUS Connect(std::unique_ptr<ScanService> service);
  // Closes the connection abortively and drops the proxies; always 0.
  virtual CINDRAL_STATUS Disconnect();
  // The device's scan interfaces are bound.
  bool Connected() const;
  // The connection the scan service is bound to, counted; null when none.
  // Safe while another thread calls the client: it reads only the binding,
  // which the broker guards, and the service, which only Connect and
  // Disconnect change.
  _Cindral_ConnectionRef BoundConnection() const;
  // Fetches and converts the capabilities once per connection, and the SPF file.
  CINDRAL_STATUS CheckAndGetCapabilities();
  // The scan service of the generation the device offers. Its calls bypass
  // the client's records and checks: tests reach the device through it.
  ScanService& Service() { return *connection_.service; }

  // --- Capabilities (cindral_capabilities.cc) ---
  CINDRAL_STATUS ConvertCapabilitiesTicket2(const ScanCapabilities2& caps);
  CINDRAL_STATUS ConvertCapabilitiesTicket(const ScanCapabilities& caps);
  CINDRAL_STATUS ConvertCapabilities2xTicket(const ScanCapabilities2x& caps);

  CINDRAL_STATUS GetScannerCapabilities(SCANNER_CAPABILITIES* out);
  CINDRAL_STATUS GetAdfCapabilities(ADF_CAPABILITIES* out);
  CINDRAL_STATUS GetAdf2Capabilities(ADF2_CAPABILITIES* out);
  CINDRAL_STATUS GetAdf3Capabilities(ADF3_CAPABILITIES* out);
  // No device's record declares panel values or strings; tests stand in for
  // a panel that does with a subclass.
  virtual CINDRAL_STATUS GetControlPanelCapabilities(CONTROL_PANEL_CAPABILITIES* out);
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
  // Whether a getter of `records` (CapabilityRecords::Kind) answers a failure
  // because the conversion could not fill them.
  bool Unconverted(uint32_t records) const { return (caps_.unconverted.records & records) != 0; }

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
  CINDRAL_STATUS ConvertJobTicket(JobTicket& ticket, const SCANNER_PARAMETERS& parameters);

  // --- Other device operations (cindral_operations.cc) ---
  CINDRAL_STATUS Reserve();
  CINDRAL_STATUS Unreserve();
  // The reservation the device granted (0: none). A session hands it from
  // one client to the next, so a later release can give it back.
  uint32_t ReservationId() const { return connection_.reservation_id; }
  void TakeOverReservation(uint32_t id) { connection_.reservation_id = id; }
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
  enum class JobState : uint8_t {
    kIdle,  // no job open
    kOpen,  // a job is open; a page is read or the last one ended
  };
  static const char* JobStateName(JobState state);
  CINDRAL_STATUS GetBufferInfo(const SCANNER_PARAMETERS* parameters, BUFFER_INFO* out);
  CINDRAL_STATUS StartScan();
  CINDRAL_STATUS GetRealignmentInfo(RealignmentInfo& info);
  CINDRAL_STATUS ReadScan(uint8_t* buffer, uint32_t wanted, uint32_t* read);
  CINDRAL_STATUS StopScan();
  int32_t GetExcessLines() const { return job_.excess_lines; }
  // From the moment StartScan gives a page its Image until the page ends, the
  // device may be pushing packets on the connection: a two-way call's reply
  // would be read out of them, so every operation that would send one answers
  // CINDRAL_INVALID_STATE instead (one-way calls and answers from the
  // client's own records still go ahead).
  bool PageInFlight() const { return job_.image != nullptr; }
  // Taken by each call's pin (session.h); asked by a stop to end the page.
  CallLock& Calls() { return calls_; }

  // --- What the client holds, by concern ---
  // The device's capabilities in COM form, fetched once per connection.
  struct CapabilityRecords {
    // The records the last conversion could not fill, and why. A device whose
    // feeder, flatbed or film adapter offers no mode the records can describe
    // stays connected: only the getters of those records answer the failure.
    enum Kind : uint32_t {
      kScanner = 1,       // scanner and compression
      kFeeder = 2,        // ADF, ADF2, ADF3
      kTransparency = 4,  // XPA, XPA3, templates, media
      kPanel = 8,         // control panel
    };
    struct Unconverted {
      uint32_t records = 0;
      CINDRAL_STATUS status = CINDRAL_SUCCESS;
    };

    std::unique_ptr<SCANNER_CAPABILITIES> scanner;
    std::unique_ptr<ADF_CAPABILITIES> adf;
    std::unique_ptr<ADF2_CAPABILITIES> adf2;
    std::unique_ptr<ADF3_CAPABILITIES> adf3;
    std::unique_ptr<COMPRESSION_CAPABILITIES> compression;
    std::unique_ptr<CONTROL_PANEL_CAPABILITIES> control_panel;
    std::unique_ptr<XPA_CAPABILITIES> xpa;
    std::unique_ptr<XPA3_CAPABILITIES> xpa3;
    std::array<std::unique_ptr<TEMPLATE_CAPABILITIES>, 2> templates;  // 0 film, 1 slide
    std::array<std::unique_ptr<MEDIA_CAPABILITIES>, 2> media;          // 0 film, 1 slide
    std::array<std::unique_ptr<RES_CAPABILITIES>, kScanMethods> resolutions;      // by scan method
    uint32_t fetched = 0;        // once per connection
    int32_t pixel_units = 300;   // the device's coordinate units per inch
    uint32_t vendor = 0;
    Unconverted unconverted;
    ScanCapabilities2x extended;  // Scan2Ex's, when fetched
    _Cindral_String spf_file;
    uint32_t spf_encryption = 0;
  };
  // The job at the device and the page being read.
  struct Job {
    JobState state = JobState::kIdle;
    uint32_t id = 0;
    JobTicket ticket;  // as the device accepted it
    std::unique_ptr<BUFFER_INFO> buffer_info;
    _Cindral_ConnectionRef listen_point;       // counted: the connection the page arrives on
    std::unique_ptr<DataChannel> channel;      // the page's reader of the listen point
    // The rows of the job's pages turned over, kept from page to page and
    // given back as the job ends; it outlives the Images that borrow it.
    IpPageBlock flip_block;
    std::unique_ptr<Image> image;              // the page's image reader
    RealignmentInfo realignment;               // the page's, as the device gave it
    int32_t realignment_columns = 0;
    std::unique_ptr<uint16_t[]> column_offsets;
    std::unique_ptr<uint16_t[]> channel_offsets;
    int32_t excess_lines = 0;
    // StopScan ended a page before its end while no read heard it.
    bool stop_unheard = false;
  };
  // What tests read back; nothing outside the client writes it.
  const CapabilityRecords& Records() const { return caps_; }
  const Job& CurrentJob() const { return job_; }

 private:
  friend class CapabilityConverter;

  // The host's settings that go into each ticket.
  struct Settings {
    std::unique_ptr<SCANNER_PARAMETERS> parameters;  // the stored scan parameters
    int32_t compression_type = 4;
    int32_t compression_level = 2;
    int32_t duplex = 0;
    uint8_t tone_map[256]{};
    uint8_t tone_map_set = 0;
    std::array<uint32_t, 3> switch_values{};  // the third is the image-log switch
  };
  // The device and how it is reached.
  struct Connection {
    int32_t io_type;
    _Cindral_String io_name;
    Device device;
    std::unique_ptr<ScanService> service;  // never null: a nil Scan until connected
    uint32_t reservation_id = 0;
  };

  // Writes `ticket` (a generation's record, or either) from `parameters` and
  // the client's settings; the page will arrive on the connection bound now.
  template <class Ticket>
  CINDRAL_STATUS WriteJobTicket(Ticket& ticket, const SCANNER_PARAMETERS& parameters);
  CINDRAL_STATUS ConvertCapabilities(const CapabilityView& view);

  // The scan flow's own steps.
  struct DrainResult {
    uint32_t end_of_page = 0, end_of_job = 0, cancelled = 0;
    bool failed = false;
  };
  void SetJobState(JobState state);
  // The job is over at the device: idle, no job id.
  void EndJob();
  void LogRealignmentInfo(const RealignmentInfo& info);
  void LogTicket(const JobTicket& ticket);
  void ResetRealignment();
  CINDRAL_STATUS SubmitJob();
  CINDRAL_STATUS FetchPageRealignment(bool paused);
  CINDRAL_STATUS StartDevicePage(bool paused);
  void NewImage();
  // The page just started cannot be read (no realignment data, or no Image):
  // nothing would read what the device pushes for it, so the job is
  // cancelled at the device rather than left open, and the connection the
  // page arrives on is given up. Answers `failure`.
  CINDRAL_STATUS CancelUnreadableJob(CINDRAL_STATUS failure);
  void AbandonJob();
  void DeleteImage();
  DrainResult Drain(const char* problem);
  // One-way; the status of its exception, else 0.
  CINDRAL_STATUS CancelJob();
  void SettleFailedPage();
  void ReadWhatFollowed();
  // The connection outlives the client when others share it: it no longer
  // reads what follows this client's pages.
  void ForgetPastPage();
  void AbandonConnection();

  // How the logs name the generation of the service.
  const GenerationNames& Names() const { return connection_.service->Generation().Names(); }

  // The steps each generation orders its own way (scan_service.h).
  void UseLegacyResolutions(uint32_t method) override { PrepareResCaps(method); }
  CapabilityFetch FetchExtendedResolutions() override;
  CINDRAL_STATUS StartFirstPage() override { return StartDevicePage(false); }
  void LogPageRealignment() override { LogRealignmentInfo(job_.realignment); }
  void OpenPageImage(bool image_log) override;

  // Allocates the capability records once Connect has bound the proxies.
  CINDRAL_STATUS AllocateCapabilityRecords();
  // The device's capability record of its generation, converted.
  CINDRAL_STATUS FetchCapabilities();
  // The resolution records from Scan2Ex, or legacy ones where it is missing.
  CINDRAL_STATUS FetchResolutionRecords();
  // Sets a resolution record to legacy values for scan method m.
  void PrepareResCaps(uint32_t method);
  // The common refresh of every getter: whether the record exists and the
  // scanner record looks filled decides whether the device is asked again.
  // A getter of `records` that the conversion could not fill answers its failure.
  CINDRAL_STATUS RefreshCapabilities(bool refetch, const char* getter, uint32_t records);

  Connection connection_;
  _VEK_Environment env_;  // of every call to the device
  CapabilityRecords caps_;
  Settings settings_;
  Job job_;
  std::unique_ptr<CLog> log_;
  CallLock calls_;
  // What follows a page, read by the broker's reader of a reply too.
  std::shared_ptr<PastPageFrames> past_page_;
};
