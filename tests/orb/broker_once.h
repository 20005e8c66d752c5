// The broker as the scanner starts it: once per test process, as in the
// component, and stopped when every test has run (a broker shut down and
// started again keeps what it started the second time).
#pragma once
#include "cindral/vek_orb.h"

#include <gtest/gtest.h>

#include <cstdint>

class StopBrokerAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { _VEK_ORB::shutdown(); }
};

inline void StartBrokerOnce() {
  static ::testing::Environment* const started = [] {
    int32_t count = 0;
    _VEK_ORB::init(&count, nullptr);
    return ::testing::AddGlobalTestEnvironment(new StopBrokerAtEnd);
  }();
  (void)started;
}
