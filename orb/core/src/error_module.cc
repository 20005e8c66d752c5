/*
 * Registers the "DRU" error module on the first call and returns that id from then on.
 */
#include "cindral/error_module.h"

#include "os/error_module.h"

int32_t _Cindral_error_module() {
  static const int32_t id = [] {
    int32_t given = -1;
    register_error_module(&given, "DRU", 0);
    return given;
  }();
  return id;
}
