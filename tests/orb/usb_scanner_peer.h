// The simulated scanner serving as a USB device on a Unix-domain socket,
// with the broker started and the device tables empty for each test.
#pragma once
#include "broker_once.h"
#include "sim/scanner.h"
#include "usb/device_layer.h"

#include <gtest/gtest.h>

#include <memory>

class UsbScannerPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartBrokerOnce(); }
  void SetUp() override {
    usb_reset_device_tables();
    config_.usb = true;
    config_.read_timeout_ms = 1000;
    scanner_ = std::make_unique<sim::Scanner>(config_);
    ASSERT_TRUE(scanner_->start());
  }
  void TearDown() override { usb_reset_device_tables(); }

  sim::Config config_;
  std::unique_ptr<sim::Scanner> scanner_;
};
