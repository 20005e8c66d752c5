// The two generations of the scan service. Both share the operations of
// the common scan interface, on the records of their generation; Scan2 adds
// the transparency adapter's orientation, and Scan2Ex where it is bound.
// Each generation also owns what the client must not tell apart: its
// records, the ticket it writes, the capability view it reads, the order in
// which its first page starts and the names and lines it logs.
#include "device/scan_service.h"

#include "page/image.h"

#include "cindral/connection.h"
#include "scan/constants.h"

namespace {

// What the generations do alike, on their own records.
template <class Capabilities, class Ticket>
class RecordsOf : public ScanGeneration {
 public:
  // The returned variant holds this generation's record as its active alternative. The std::get
  // calls in View and in the proxy service rely on that: a record made by the other generation
  // makes them throw std::bad_variant_access.
  DeviceCapabilities NewCapabilities() const override { return Capabilities(); }
  JobTicket NewTicket() const override { return Ticket(); }
  CapabilityView View(const DeviceCapabilities& caps) const override { return ViewOf(std::get<Capabilities>(caps)); }

  // The leading :: is needed because this method's own name hides the free writers. The type that
  // std::get yields then picks the overload for ScanSettings or ScanSettings2.
  bool WriteTicket(JobTicket& ticket, const TicketRequest& request, CLog* log) const override {
    return ::WriteTicket(std::get<Ticket>(ticket), request, log);
  }
  // Three outcomes. Mode 1 at up to 8 bits per channel becomes sRGB without compression. Mode 1 at
  // more bits, say 16, leaves the ticket untouched. Any other mode keeps its colour mode and only
  // loses compression and Q factor.
  void Uncompress(JobTicket& ticket, const SCANNER_PARAMETERS& parameters) const override {
    Ticket& t = std::get<Ticket>(ticket);
    if (parameters.dwScanMode == 1 && parameters.byBitsPerChannel <= 8) t.colorMode(COLOR_MODE_SRGB);
    if (!(parameters.dwScanMode == 1 && parameters.byBitsPerChannel > 8)) {
      t.compression(COMPRESSION_NONE);
      t.compressionQFactor(0);
    }
  }
  void LogTicket(const JobTicket& ticket, CLog* log) const override { LogTicketRecord(log, std::get<Ticket>(ticket)); }
  uint32_t InputSource(const JobTicket& ticket) const override { return std::get<Ticket>(ticket).inputSource(); }

  std::unique_ptr<Image> NewImage(const JobTicket& ticket, const BUFFER_INFO& info, const ImageRealignment& realignment,
                                  const ImageSource& source, IpPageBlock* flip_block) const override {
    // With std::nothrow a failed allocation of the Image gives a null pointer, which callers must
    // check; std::make_unique would throw instead.
    return std::unique_ptr<Image>(new (std::nothrow)
                                      Image(std::get<Ticket>(ticket), info, realignment, source, flip_block));
  }

 protected:
  // Protected and not virtual, so nobody can delete a generation through this base. None needs it:
  // the two generations live as function-local statics in GenerationFor.
  ~RecordsOf() = default;
};

// Scan: legacy resolution records only, and no realignment data.
class Scan1Generation final : public RecordsOf<ScanCapabilities, ScanSettings> {
 public:
  const GenerationNames& Names() const override {
    static constexpr GenerationNames kNames{0, "orb1", "pd_scanner", "CheckAndGetCap"};
    return kNames;
  }

  // The fetched status and the extended flag are ignored here. Each scan method takes legacy
  // values even when `kept` is a failure, and that status is handed back only afterwards.
  CapabilityFetch FetchResolutions(GenerationSteps& steps, CINDRAL_STATUS, CINDRAL_STATUS kept, bool,
                                   CLog* log) const override {
    LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap Orbscan1 device; don't need to check Orbscan2x");
    for (uint32_t method = 0; method < kScanMethods; ++method) {
      steps.UseLegacyResolutions(method);
      LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap Orbscan1 Fill pResCaps; scanmethod %u", method);
    }
    // Only the status is given, so `ended` keeps its default of false: no device call is made in
    // this step that could have raised.
    return {kept};
  }

  // The realignment line is logged before the device is asked to start, the reverse of Scan2, so
  // it appears even when the start fails.
  CINDRAL_STATUS StartFirstPage(GenerationSteps& steps, CLog*) const override {
    steps.LogPageRealignment();
    // A failed start returns before OpenPageImage, so no Image is made for a page the device did
    // not begin.
    if (const CINDRAL_STATUS started = steps.StartFirstPage(); started != CINDRAL_SUCCESS) return started;
    steps.OpenPageImage(false);
    return CINDRAL_SUCCESS;
  }
};

// Scan2: resolution records from Scan2Ex where the device has it, the
// realignment data fetched once the page has started, and the image log.
class Scan2Generation final : public RecordsOf<ScanCapabilities2, ScanSettings2> {
 public:
  const GenerationNames& Names() const override {
    static constexpr GenerationNames kNames{1, "orb2", "pd_scanner2", "CheckAndGetCap2"};
    return kNames;
  }

  // Unlike the first generation, a failure in `kept` stops this before any resolution record is
  // touched. Otherwise the records come from one source only: Scan2Ex when `extended`, else legacy
  // values for each method.
  CapabilityFetch FetchResolutions(GenerationSteps& steps, CINDRAL_STATUS fetched, CINDRAL_STATUS kept, bool extended,
                                   CLog* log) const override {
    // Tests `fetched`, not `kept`: an answer that was let through has a failing `fetched` beside a
    // successful `kept`, and is still logged here while the work goes on.
    if (fetched != CINDRAL_SUCCESS)
      LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap CheckAndGetCap2() != CINDRAL_SUCCESS  %d", int32_t(fetched));
    if (kept != CINDRAL_SUCCESS) return {kept};
    LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap pd_scan2Ex %x", uint32_t{extended});
    // The result is passed on whole, so an `ended` set by a device call that raised reaches the
    // caller along with the status.
    if (extended) return steps.FetchExtendedResolutions();
    LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap Device doesn't support scancap2x, skip GetCapabilitiesEx call");
    for (uint32_t method = 0; method < kScanMethods; ++method) steps.UseLegacyResolutions(method);
    // The default value means success and not ended; a failing `kept` has already returned above.
    return {};
  }

  // The start must come first, because it brings the realignment data that is logged next. On
  // failure neither the log lines nor the Image follow.
  CINDRAL_STATUS StartFirstPage(GenerationSteps& steps, CLog* log) const override {
    if (const CINDRAL_STATUS started = steps.StartFirstPage(); started != CINDRAL_SUCCESS) return started;
    LogPrintf(log, kLogDetail, "CindralScan:StartScan:RealignmentInfo (STATE_IDLE)");
    steps.LogPageRealignment();
    steps.OpenPageImage(true);
    return CINDRAL_SUCCESS;
  }
};

// Declared without a body on purpose of selection: only the two specialisations below can be used,
// one for each capability record.
template <class Capabilities>
const ScanGeneration& GenerationFor();
template <>
const ScanGeneration& GenerationFor<ScanCapabilities>() {
  // Built once, on the first call, and shared by all services of this generation. That works
  // because the class has no data members; adding mutable state would make sessions affect one
  // another. The reference stays valid after the service that returned it is gone.
  static const Scan1Generation generation;
  return generation;
}
template <>
const ScanGeneration& GenerationFor<ScanCapabilities2>() {
  static const Scan2Generation generation;
  return generation;
}

// The three type arguments must belong to the same generation: Proxy makes the calls, while
// Capabilities and Ticket name the variant alternatives that are unpacked for it.
template <class Proxy, class Capabilities, class Ticket>
class ScanProxyService : public ScanService {
 public:
  ScanProxyService(Proxy scan, Scan2Ex extended) : scan_(std::move(scan)), extended_(std::move(extended)) {}

  const ScanGeneration& Generation() const override { return GenerationFor<Capabilities>(); }
  bool Extended() const override { return !extended_.is_null(); }
  // The scan proxy's connection is preferred; the Scan2Ex proxy is asked only when the first has
  // none yet.
  _Cindral_ConnectionRef BoundConnection() override {
    _Cindral_ConnectionRef point = scan_.bound_listen_point();
    return point.is_null() ? extended_.bound_listen_point() : point;
  }
  bool Bound() const override { return !scan_.is_null(); }
  // Only scan_ is replaced by a nil proxy. extended_ stays, so Extended() answers the same before
  // and after, while Bound() turns false.
  void Release() override { scan_ = Proxy(); }

  // std::get yields a reference into the caller's variant, so the proxy fills that record in
  // place. The variant must already hold this generation's type, as NewCapabilities makes it.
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

  // This call and the two realignment calls below go through extended_ rather than scan_, so they
  // depend on Extended(), not on Bound().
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
  // Protected rather than private because Scan2Service calls the proxy directly for the
  // orientation query.
  Proxy scan_;
  Scan2Ex extended_;  // nil but on a Scan2 device that offers it
};

class Scan1Service final : public ScanProxyService<Scan, ScanCapabilities, ScanSettings> {
 public:
  using ScanProxyService::ScanProxyService;
  bool OffersTMAOrientation() const override { return false; }
  // Answers without a device call: neither the orientation nor the environment is written, so
  // callers must look at the result.
  uint32_t QueryTMAOrientation(uint32_t, int32_t*, _VEK_Environment&) override { return SCAN_NOT_SUPPORTED; }
};

class Scan2Service final : public ScanProxyService<Scan2, ScanCapabilities2, ScanSettings2> {
 public:
  using ScanProxyService::ScanProxyService;
  bool OffersTMAOrientation() const override { return true; }
  // Kept out of the shared template, which is also instantiated with the Scan proxy.
  uint32_t QueryTMAOrientation(uint32_t reservation, int32_t* orientation, _VEK_Environment& env) override {
    return scan_.QueryTMAOrientation(reservation, orientation, env);
  }
};

}  // namespace

// Whatever is not a Scan2 record counts as the first generation. A default-constructed
// DeviceCapabilities therefore gives Scan1Generation, since ScanCapabilities is the variant's
// first alternative.
const ScanGeneration& GenerationOf(const DeviceCapabilities& caps) {
  return std::holds_alternative<ScanCapabilities2>(caps) ? GenerationFor<ScanCapabilities2>()
                                                         : GenerationFor<ScanCapabilities>();
}

// The empty Scan2Ex keeps Extended() false for the life of this service.
std::unique_ptr<ScanService> ServiceFor(Scan scan) {
  return std::make_unique<Scan1Service>(std::move(scan), Scan2Ex());
}

// `extended` may be nil; the service then still runs as Scan2, and FetchResolutions falls back to
// legacy values.
std::unique_ptr<ScanService> ServiceFor(Scan2 scan, Scan2Ex extended) {
  return std::make_unique<Scan2Service>(std::move(scan), std::move(extended));
}
