// The scanner's scan service as the device client uses it: the steps of a
// scan, whichever generation of the interface the device offers. Connect
// picks the generation once (Scan2, with Scan2Ex where the device has it,
// else Scan); from then on the client asks this interface, never which
// proxy to call, and leaves all that differs between the generations to
// the generation's own implementation (ScanGeneration). Each step is one
// call to the device: it answers the device's result and leaves a failure
// in `env`, as the proxies do.
#pragma once
#include "device/capability_view.h"
#include "base/cindral_status.h"
#include "device/ticket_writer.h"

#include "cindral/counted.h"
#include "cindral/vek_env.h"
#include "scan/proxies.h"

#include <cstdint>
#include <memory>
#include <variant>

class CLog;
class Image;
class IpPageBlock;
struct ImageRealignment;
struct ImageSource;

// A record whose type is the generation's: the service makes the empty one
// and reads or fills it; the client converts it.
using DeviceCapabilities = std::variant<ScanCapabilities, ScanCapabilities2>;
using JobTicket = std::variant<ScanSettings, ScanSettings2>;

// A page's size as the device computes it for a ticket.
struct PageGeometry {
  uint32_t width = 0, height = 0, bytes_per_line = 0;
};

// How the logs name the generation of the service.
struct GenerationNames {
  uint32_t scan2;     // printed as "pd_scan2": 1 for Scan2
  const char* orb;    // "orb2"
  const char* proxy;  // "pd_scanner2"
  const char* fetch;  // the capability fetch, "CheckAndGetCap2"
};

// How the capability fetch went: a device call that raised ends it at once.
struct CapabilityFetch {
  CINDRAL_STATUS status = CINDRAL_SUCCESS;
  bool ended = false;
};

// The scan methods (flatbed, feeder, positive and negative film), each with
// its resolution record.
constexpr uint32_t kScanMethods = 4;

// The client's steps that each generation orders and logs its own way.
class GenerationSteps {
 public:
  // Scan method `method`'s resolution record takes legacy values.
  virtual void UseLegacyResolutions(uint32_t method) = 0;
  // The resolution records from Scan2Ex's capabilities.
  virtual CapabilityFetch FetchExtendedResolutions() = 0;
  // Starts the job's first page at the device with its realignment data.
  virtual CINDRAL_STATUS StartFirstPage() = 0;
  virtual void LogPageRealignment() = 0;
  // Makes the page's Image; `image_log`: it keeps the job's image log.
  virtual void OpenPageImage(bool image_log) = 0;

 protected:
  ~GenerationSteps() = default;
};

// All that differs between the generations: their records, the ticket and
// capability conversions, the first page's order and their log names.
class ScanGeneration {
 public:
  virtual const GenerationNames& Names() const = 0;
  virtual DeviceCapabilities NewCapabilities() const = 0;
  virtual JobTicket NewTicket() const = 0;
  virtual CapabilityView View(const DeviceCapabilities& caps) const = 0;
  // After the capability record (`fetched` as the device answered, `kept`
  // once records it could not convert are let through): the resolution
  // records, from Scan2Ex where `extended`.
  virtual CapabilityFetch FetchResolutions(GenerationSteps& steps, CINDRAL_STATUS fetched, CINDRAL_STATUS kept,
                                           bool extended, CLog* log) const = 0;

  virtual bool WriteTicket(JobTicket& ticket, const TicketRequest& request, CLog* log) const = 0;
  // The ticket as the host reads the page of `parameters`: uncompressed.
  virtual void Uncompress(JobTicket& ticket, const SCANNER_PARAMETERS& parameters) const = 0;
  virtual void LogTicket(const JobTicket& ticket, CLog* log) const = 0;
  virtual uint32_t InputSource(const JobTicket& ticket) const = 0;

  // The job's first page: started at the device and given its Image.
  virtual CINDRAL_STATUS StartFirstPage(GenerationSteps& steps, CLog* log) const = 0;
  // The page's Image for `ticket`; null without memory.
  virtual std::unique_ptr<Image> NewImage(const JobTicket& ticket, const BUFFER_INFO& info,
                                          const ImageRealignment& realignment, const ImageSource& source,
                                          IpPageBlock* flip_block) const = 0;

 protected:
  ~ScanGeneration() = default;
};

// The generation whose capability record `caps` is.
const ScanGeneration& GenerationOf(const DeviceCapabilities& caps);

class ScanService {
 public:
  virtual ~ScanService() = default;

  virtual const ScanGeneration& Generation() const = 0;
  // Scan2Ex is bound too: extended capabilities and realignment data.
  virtual bool Extended() const = 0;
  // The connection the service's calls go over; null until one is made.
  virtual _Cindral_ConnectionRef BoundConnection() = 0;
  // The scan proxy is not nil.
  virtual bool Bound() const = 0;
  // Drops the scan proxy (Disconnect): later calls fail.
  virtual void Release() = 0;

  virtual uint32_t GetCapabilities(DeviceCapabilities& caps, _VEK_Environment& env) = 0;
  virtual uint32_t GetSpfFile(_Cindral_String& text, uint32_t* encryption, _VEK_Environment& env) = 0;
  virtual uint32_t Reserve(uint32_t* reservation, uint32_t timeout, _VEK_Environment& env) = 0;
  virtual uint32_t Unreserve(uint32_t reservation, _VEK_Environment& env) = 0;
  virtual uint32_t GetUserReadyToScan(_VEK_Environment& env) = 0;
  virtual void SetUserReadyToScan(uint32_t state, _VEK_Environment& env) = 0;
  virtual uint32_t GetStatus(ScanStatus& status, _VEK_Environment& env) = 0;
  // Only Scan2 can tell the transparency adapter's orientation.
  virtual bool OffersTMAOrientation() const = 0;
  virtual uint32_t QueryTMAOrientation(uint32_t reservation, int32_t* orientation, _VEK_Environment& env) = 0;

  // The device answers with its own version of the ticket, read into `ticket`.
  virtual uint32_t GetBufferInfo(JobTicket& ticket, PageGeometry& geometry, _VEK_Environment& env) = 0;
  virtual uint32_t SubmitJob(JobTicket& ticket, uint32_t* job, _VEK_Environment& env) = 0;
  // One-way.
  virtual void StartPage(uint32_t job, _VEK_Environment& env) = 0;
  virtual void CancelJob(uint32_t job, _VEK_Environment& env) = 0;

  // Scan2Ex; a device without it fails them as a nil reference does.
  virtual uint32_t GetCapabilitiesEx(ScanCapabilities2x& caps, _VEK_Environment& env) = 0;
  virtual uint32_t GetRealignmentInfo(RealignmentInfo& info, _VEK_Environment& env) = 0;
  virtual uint32_t GetRealignmentData(RealignmentData& data, _VEK_Environment& env) = 0;
};

// The service of a device that offers Scan (nil before the client connects).
std::unique_ptr<ScanService> ServiceFor(Scan scan);
// The service of a device that offers Scan2, and Scan2Ex when not nil.
std::unique_ptr<ScanService> ServiceFor(Scan2 scan, Scan2Ex extended);
