// A simulated network scanner on loopback for device-client tests, with the
// broker started for the suite and its waits shortened.
#pragma once
#include "broker_start.h"
#include "cindral_scan.h"

#include "giop/client.h"
#include "iiop/bootstrap.h"
#include "iiop/streams.h"
#include "sim/device_profile.h"
#include "sim/scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

class DeviceClientTest : public ::testing::Test {
 protected:
  static constexpr int kWaitMs = 3000;

  // The broker starts once per process, as in the component, and stops when
  // every test has run.
  static void SetUpTestSuite() {
    static ::testing::Environment* const started = [] {
      StartObjectRequestBroker();
      return ::testing::AddGlobalTestEnvironment(new StopBrokerAtEnd);
    }();
    (void)started;
    GIOP_Transport::set_oneway_pause_ms(5);
    IIOP_Transport::set_read_timeout_ms(kWaitMs);
    IIOP::BootstrapLimits limits;
    limits.read_timeout_ms = 500;
    limits.deadline_ms = 1000;
    IIOP::set_bootstrap_limits(limits);
  }
  static void TearDownTestSuite() {
    GIOP_Transport::set_oneway_pause_ms(GIOP_Transport::kDefaultOnewayPauseMs);
    IIOP_Transport::set_read_timeout_ms(IIOP_Transport::kDefaultReadTimeoutMs);
    IIOP::set_bootstrap_limits({});
  }

  class StopBrokerAtEnd : public ::testing::Environment {
   public:
    void TearDown() override { ShutdownObjectRequestBroker(); }
  };
  void TearDown() override {
    if (client_) client_->Disconnect();
    client_.reset();
    scanner_.reset();
    unsetenv("SCANLINK_BOOTSTRAP_PORT");
  }

  void StartScanner(sim::Config config = {}) {
    config.read_timeout_ms = kWaitMs;
    scanner_ = std::make_unique<sim::Scanner>(std::move(config));
    ASSERT_TRUE(scanner_->start());
    setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(scanner_->bootstrap_port()).c_str(), 1);
  }

  // A network client of the scanner, as the device settings name it.
  CINDRAL_STATUS Connect(const char* identity = "\\name:127.0.0.1\\port:9500") {
    client_ = std::make_unique<CindralScan>(identity, T_IP);
    return client_->Connect();
  }

  // A USB client of the scanner (started with `usb` set), by its device path.
  CINDRAL_STATUS ConnectUsb() {
    client_ = std::make_unique<CindralScan>(scanner_->usb_path().c_str(), T_USB);
    return client_->Connect();
  }

  size_t Requests(const std::string& operation) const {
    size_t count = 0;
    for (const sim::RecordedRequest& r : scanner_->requests()) count += r.operation == operation ? 1 : 0;
    return count;
  }

  std::unique_ptr<sim::Scanner> scanner_;
  std::unique_ptr<CindralScan> client_;
};
