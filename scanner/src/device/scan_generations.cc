// The two generations of the scan service. Both share the operations of
// the common scan interface, on the records of their generation; Scan2 adds
// the transparency adapter's orientation, and Scan2Ex where it is bound.
#include "device/scan_service.h"

#include "cindral/connection.h"

namespace {

template <class Proxy, class Capabilities, class Ticket>
class ScanProxyService : public ScanService {
 public:
  ScanProxyService(Proxy scan, Scan2Ex extended) : scan_(std::move(scan)), extended_(std::move(extended)) {}

  bool Extended() const override { return !extended_.is_null(); }
  _Cindral_ConnectionRef BoundConnection() override {
    _Cindral_ConnectionRef point = scan_.bound_listen_point();
    return point.is_null() ? extended_.bound_listen_point() : point;
  }
  bool Bound() const override { return !scan_.is_null(); }
  void Release() override { scan_ = Proxy(); }

  DeviceCapabilities NewCapabilities() const override { return Capabilities(); }
  JobTicket NewTicket() const override { return Ticket(); }

  uint32_t GetCapabilities(DeviceCapabilities& caps, _VEK_Environment& env) override {
    return scan_.GetCapabilities(std::get<Capabilities>(caps), env);
  }
  uint32_t GetSpfFile(_Cindral_String& text, uint32_t* encryption, _VEK_Environment& env) override {
    return scan_.GetSpfFile(text, encryption, env);
  }
  uint32_t Reserve(uint32_t* reservation, uint32_t timeout, _VEK_Environment& env) override {
    return scan_.Reserve(reservation, timeout, env);
  }
  uint32_t Unreserve(uint32_t reservation, _VEK_Environment& env) override { return scan_.Unreserve(reservation, env); }
  uint32_t GetUserReadyToScan(_VEK_Environment& env) override { return scan_._get_userReadyToScan(env); }
  void SetUserReadyToScan(uint32_t state, _VEK_Environment& env) override { scan_._set_userReadyToScan(state, env); }
  uint32_t GetStatus(ScanStatus& status, _VEK_Environment& env) override { return scan_.GetStatus(status, env); }

  uint32_t GetBufferInfo(JobTicket& ticket, PageGeometry& geometry, _VEK_Environment& env) override {
    return scan_.GetBufferInfo(std::get<Ticket>(ticket), &geometry.width, &geometry.height, &geometry.bytes_per_line,
                               env);
  }
  uint32_t SubmitJob(JobTicket& ticket, uint32_t* job, _VEK_Environment& env) override {
    return scan_.SubmitJob(std::get<Ticket>(ticket), job, env);
  }
  void StartPage(uint32_t job, _VEK_Environment& env) override { scan_.StartPage(job, env); }
  void CancelJob(uint32_t job, _VEK_Environment& env) override { scan_.CancelJob(job, env); }

  uint32_t GetCapabilitiesEx(ScanCapabilities2x& caps, _VEK_Environment& env) override {
    return extended_.GetCapabilitiesEx(caps, env);
  }
  uint32_t GetRealignmentInfo(RealignmentInfo& info, _VEK_Environment& env) override {
    return extended_.GetRealignmentInfo(info, env);
  }
  uint32_t GetRealignmentData(RealignmentData& data, _VEK_Environment& env) override {
    return extended_.GetRealignmentData(data, env);
  }

 protected:
  Proxy scan_;
  Scan2Ex extended_;  // nil but on a Scan2 device that offers it
};

class FirstGenerationScan final : public ScanProxyService<Scan, ScanCapabilities, ScanSettings> {
 public:
  using ScanProxyService::ScanProxyService;
  bool SecondGeneration() const override { return false; }
  bool OffersTMAOrientation() const override { return false; }
  uint32_t QueryTMAOrientation(uint32_t, int32_t*, _VEK_Environment&) override { return SCAN_NOT_SUPPORTED; }
};

class SecondGenerationScan final : public ScanProxyService<Scan2, ScanCapabilities2, ScanSettings2> {
 public:
  using ScanProxyService::ScanProxyService;
  bool SecondGeneration() const override { return true; }
  bool OffersTMAOrientation() const override { return true; }
  uint32_t QueryTMAOrientation(uint32_t reservation, int32_t* orientation, _VEK_Environment& env) override {
    return scan_.QueryTMAOrientation(reservation, orientation, env);
  }
};

}  // namespace

std::unique_ptr<ScanService> FirstGenerationService(Scan scan) {
  return std::make_unique<FirstGenerationScan>(std::move(scan), Scan2Ex());
}

std::unique_ptr<ScanService> SecondGenerationService(Scan2 scan, Scan2Ex extended) {
  return std::make_unique<SecondGenerationScan>(std::move(scan), std::move(extended));
}
