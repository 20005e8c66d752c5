#include "device/broker_start.h"

#include "cindral/vek_orb.h"
#include "giop/client.h"
#include "os/timeouts.h"
#include "platform/setting_report.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// An hour: no wait of the broker is meant to be longer.
constexpr uint32_t kLongestWaitMs = 3600000;

// A count of milliseconds from `variable`, when it names one from `least`
// to an hour; a value that is not is said and left unused.
std::optional<uint32_t> WaitSetting(const char* variable, uint32_t least) {
  const char* named = std::getenv(variable);
  if (named == nullptr || *named == '\0') return std::nullopt;
  const size_t length = std::strlen(named);
  if (length <= 7 && std::strspn(named, "0123456789") == length) {
    const unsigned long ms = std::strtoul(named, nullptr, 10);
    if (ms >= least && ms <= kLongestWaitMs) return static_cast<uint32_t>(ms);
  }
  platform::ReportUnusableSetting(variable, named,
                                  least == 0 ? "not milliseconds up to an hour" : "not milliseconds from 1 to an hour");
  return std::nullopt;
}

// The broker's deliberate waits, shortened from the environment for hosts
// that test the component through its exports.
void ApplyWaitSettings() {
  if (const auto ms = WaitSetting("SCANLINK_DEVICE_READ_MS", 1)) qzSetTimeoutMs(qzTimeout::DeviceRead, *ms);
  if (const auto ms = WaitSetting("SCANLINK_ONEWAY_PAUSE_MS", 0)) GIOP_Transport::set_oneway_pause_ms(*ms);
}

}  // namespace

// The broker starts with no arguments: a count of 0 and no vector.
void StartObjectRequestBroker() {
  int32_t count = 0;
  _VEK_ORB::init(&count, nullptr);
  ApplyWaitSettings();
}

void ShutdownObjectRequestBroker() { _VEK_ORB::shutdown(); }
