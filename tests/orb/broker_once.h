// The broker as the scanner starts it, once per test process and left
// running: the process ends with it.
#pragma once
#include "cindral/vek_orb.h"

#include <cstdint>

inline void StartBrokerOnce() {
  static const bool started = [] {
    int32_t count = 0;
    _VEK_ORB::init(&count, nullptr);
    return true;
  }();
  (void)started;
}
