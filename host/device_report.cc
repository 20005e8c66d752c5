/*
 * Opens a session on one device, asks the scanner interface and whichever optional interfaces the
 * session has for their capability records, and prints them as one listing. Output starts only
 * after the last record has been read, so a failed call gives one sentence and status 1 instead of
 * half a listing. The record of an interface the session lacks stays zeroed and goes through the
 * same formatting as the others.
 */
#include "device_report.h"

#include "sentences.h"
#include "session.h"
#include "source_limits.h"
#include "standard_output.h"

#include "scanlink/records.h"
#include "scanlink/values.h"

#include <cstring>
#include <string>

namespace {

struct CompressionName {
  uint32_t bit;
  const char* name;
};
constexpr CompressionName kCompressions[] = {{T_COMPRESSION_NONE, "None"}, {T_COMPRESSION_JPEG, "JPEG"}};

}  // namespace

int RunCapabilities(Module& module, const Options& o, const Device& device) {
  Session s(o.verbose ? stderr : nullptr, device);
  if (!s.Open(module)) return 1;
  bool read = true;
  // Each record through its call; a failed call is said once, at the end.
  CallResult failed;
  // A failure does not stop the later calls, but only the first is kept: once `read` is false,
  // `failed` is no longer overwritten.
  auto fetch = [&](const char* call, auto method) {
    const CallResult r = s.Do(call, method);
    if (!r.ok() && read) failed = r, read = false;
    return r.ok();
  };
  SCANNER_CAPABILITIES caps{};
  fetch("GetScannerCapabilities", [&](uint32_t h, uint32_t* e) { return s.scanner()->GetScannerCapabilities(h, &caps, e); });
  ADF2_CAPABILITIES adf{};
  if (s.adf() != nullptr)
    fetch("GetADF2Capabilities", [&](uint32_t h, uint32_t* e) { return s.adf()->GetADF2Capabilities(h, &adf, e); });
  XPA_CAPABILITIES xpa{};
  if (s.xpa() != nullptr)
    fetch("GetXPACapabilities", [&](uint32_t h, uint32_t* e) { return s.xpa()->GetXPACapabilities(h, &xpa, e); });
  COMPRESSION_CAPABILITIES compression{};
  if (s.compression() != nullptr)
    fetch("GetCompressionCapabilities",
          [&](uint32_t h, uint32_t* e) { return s.compression()->GetCompressionCapabilities(h, &compression, e); });
  if (!read) {
    Say("cannot read what " + device.description + " can do (" + Reason(failed.result, failed.error) + ")");
    return 1;
  }
  // The extra zeroed byte ends the string even when the model number fills its whole field.
  char model[sizeof caps.byModelNumber + 1] = {};
  std::memcpy(model, caps.byModelNumber, sizeof caps.byModelNumber);
  // Matching names are joined by single spaces. Without a compression interface the mask is zero,
  // the text stays empty and the listing says "none".
  std::string compressions;
  for (const CompressionName& c : kCompressions)
    if ((compression.dwTypesOfCompression & c.bit) != 0) compressions += (compressions.empty() ? "" : " ") + std::string(c.name);
  std::FILE* out = Out();
  std::fprintf(out, "device `%s' (%s) at %s\n", device.description.c_str(), model, device.address.c_str());
  for (const SourceLimits& source : {FlatbedLimits(caps), FeederLimits(adf), FilmLimits(xpa)})
    std::fprintf(out, "  %s\n", Describe(source).c_str());
  std::fprintf(out, "  compression: %s\n", compressions.empty() ? "none" : compressions.c_str());
  return 0;
}
