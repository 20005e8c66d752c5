// The scanner's scan service as the device client uses it: the steps of a
// scan, whichever generation of the interface the device offers. Connect
// picks the generation once (Scan2, with Scan2Ex where the device has it,
// else Scan); from then on the client asks this interface, never which
// proxy to call. Each step is one call to the device: it answers the
// device's result and leaves a failure in `env`, as the proxies do.
#pragma once
#include "cindral/counted.h"
#include "cindral/vek_env.h"
#include "scan/proxies.h"

#include <cstdint>
#include <memory>
#include <variant>

// A record whose type is the generation's: the service makes the empty one
// and reads or fills it; the client converts it.
using DeviceCapabilities = std::variant<ScanCapabilities, ScanCapabilities2>;
using JobTicket = std::variant<ScanSettings, ScanSettings2>;

// A page's size as the device computes it for a ticket.
struct PageGeometry {
  uint32_t width = 0, height = 0, bytes_per_line = 0;
};

class ScanService {
 public:
  virtual ~ScanService() = default;

  // Scan2 (the logs count it as 1, Scan as 0).
  virtual bool SecondGeneration() const = 0;
  // Scan2Ex is bound too: extended capabilities and realignment data.
  virtual bool Extended() const = 0;
  // The connection the service's calls go over; null until one is made.
  virtual _Cindral_ConnectionRef BoundConnection() = 0;
  // The scan proxy is not nil.
  virtual bool Bound() const = 0;
  // Drops the scan proxy (Disconnect): later calls fail.
  virtual void Release() = 0;

  virtual DeviceCapabilities NewCapabilities() const = 0;
  virtual JobTicket NewTicket() const = 0;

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
std::unique_ptr<ScanService> FirstGenerationService(Scan scan);
// The service of a device that offers Scan2, and Scan2Ex when not nil.
std::unique_ptr<ScanService> SecondGenerationService(Scan2 scan, Scan2Ex extended);
