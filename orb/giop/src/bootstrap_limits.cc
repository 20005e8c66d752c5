#include "giop/bootstrap_limits.h"

#include <mutex>

namespace GIOP {
namespace {

std::mutex limits_mutex;
BootstrapLimits limits;

}  // namespace

BootstrapLimits bootstrap_limits() {
  std::lock_guard<std::mutex> hold(limits_mutex);
  return limits;
}

void set_bootstrap_limits(const BootstrapLimits& given) {
  std::lock_guard<std::mutex> hold(limits_mutex);
  limits = given;
}

}  // namespace GIOP
