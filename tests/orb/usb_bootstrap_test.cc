// The USB bootstrap against the simulated scanner's USB device (a Unix-domain
// socket): the octets it sends, the answers it takes and refuses, and the
// paths it will not open.
#include "cindral/system_exception.h"
#include "cindral/vek_env.h"
#include "cindral/vek_orb.h"
#include "debug_lines.h"
#include "giop/bootstrap_limits.h"
#include "os/timeouts.h"
#include "sim/scanner.h"
#include "usb/bootstrap.h"
#include "usb/device_layer.h"
#include "usb_scanner_peer.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using Bytes = std::vector<uint8_t>;

int32_t PendingKind(_VEK_Environment& env) {
  const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(env.exception());
  return failure != nullptr ? failure->kind() : -1;
}

// The USB bootstrap waits as long as any read from the device may take.
void SetDeviceReadBound(uint32_t ms) { qzSetTimeoutMs(qzTimeout::DeviceRead, ms); }

// The TCP bootstrap's bounds, which a USB bootstrap does not go by.
void SetTcpBootstrapBound(uint32_t ms) {
  GIOP::BootstrapLimits limits;
  limits.read_timeout_ms = ms;
  limits.deadline_ms = ms;
  GIOP::set_bootstrap_limits(limits);
}

class UsbBootstrap : public UsbScannerPeer {
 protected:
  // Far above what a device that answers takes, even on a loaded machine;
  // a device that never sends all it announced is waited for this long.
  static constexpr uint32_t kAnswerBoundMs = 3000;
  // Far above what noticing a device's close takes, even on a loaded
  // machine: a bootstrap that waited for it instead would stand out.
  static constexpr uint32_t kLongBoundMs = 30000;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(UsbScannerPeer::SetUp());
    SetDeviceReadBound(kAnswerBoundMs);
    debug_.start();
  }
  void TearDown() override {
    debug_.stop();
    SetDeviceReadBound(kDeviceReadTimeoutMs);
    GIOP::set_bootstrap_limits({});
    UsbScannerPeer::TearDown();
  }

  _VEK_Object Fetch(const std::string& path, int32_t expected_kind) {
    _VEK_Environment env;
    _VEK_Object device;
    UsbIOP::GetObjectReference(path.c_str(), device, &env);
    EXPECT_EQ(PendingKind(env), expected_kind);
    return device;
  }
  std::vector<std::string> Lines() const { return debug_.lines(); }
  static std::vector<std::string> ErrorLine() { return {"-->GetObjectReference error, ret == 0\n"}; }

  DebugLines debug_;
};

TEST_F(UsbBootstrap, SendsTwelveOctetsAndRecordsTheDevice) {
  const std::string path = scanner_->usb_path();
  EXPECT_EQ(std::filesystem::status(std::filesystem::path(path).parent_path()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  const _VEK_Object device = Fetch(path, -1);
  EXPECT_FALSE(device.is_null());
  // "GIOP", version 1.0, little-endian, type 7 (object reference), size 0.
  const Bytes expected = {'G', 'I', 'O', 'P', 1, 0, 1, 7, 0, 0, 0, 0};
  ASSERT_TRUE(scanner_->wait_for_bootstrap_requests(1, test_support::kEventBoundMs));
  EXPECT_EQ(scanner_->bootstrap_requests(), std::vector<Bytes>{expected});
  EXPECT_EQ(usb_discovered_device_count(), 1u);
  EXPECT_TRUE(Lines().empty());

  // What the device says it is: its identity and the scanner interface.
  UsbIOP::DeviceAddress address;
  address.identity = {_Cindral_String("ScanSim"), _Cindral_String("FB-ADF 1200"), _Cindral_String("SIM-0001")};
  address.triple = UsbIOP::kScannerInterface;
  const int32_t handle = usb_device_open(address);
  EXPECT_GE(handle, 0);
  EXPECT_EQ(usb_device_close(handle), 1);
}

TEST_F(UsbBootstrap, PathsThatAreNoScannerAreLeftAlone) {
  const std::filesystem::path folder = std::filesystem::path(scanner_->usb_path()).parent_path();
  const std::string missing = (folder / "missing").string();
  const std::string file = (folder / "file").string();
  std::ofstream(file) << "not a scanner";
  for (const std::string& path : {missing, file, std::string("usb:ffff:fffe"), std::string("usb:nonsense")}) {
    SCOPED_TRACE(path);
    debug_.clear();
    EXPECT_TRUE(Fetch(path, _Cindral_SystemException::kCommunicationFailure).is_null());
    EXPECT_EQ(Lines(), ErrorLine());
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a scanner");
  std::filesystem::remove(file);
  EXPECT_EQ(usb_discovered_device_count(), 0u);
}

TEST_F(UsbBootstrap, AnswerLengths) {
  std::string padded = scanner_->ior_text();
  ASSERT_LT(padded.size(), 300u);
  padded.resize(300, '0');  // octets past the reference are not read
  const struct {
    const char* name;
    sim::BootstrapScript script;
    int32_t kind;
    bool discovered;
    bool closes = false;  // the device closes mid-answer: failed at once, not at a time-out
  } rows[] = {
      {"length 0", {std::string(), 0u, {}, false}, _Cindral_SystemException::kInvalidObjRef, false},
      {"length 300", {padded, {}, {}, false}, -1, true},
      {"length 4095, not all sent", {std::string(), 4095u, {}, false}, _Cindral_SystemException::kCommunicationFailure,
       false},
      {"length 4096", {padded, 4096u, {}, false}, _Cindral_SystemException::kCommunicationFailure, false},
      {"closed in the length", {{}, {}, size_t(2), false}, _Cindral_SystemException::kCommunicationFailure, false,
       true},
      {"closed in the text", {{}, {}, size_t(40), false}, _Cindral_SystemException::kCommunicationFailure, false,
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    usb_reset_device_tables();
    scanner_->set_bootstrap_script(row.script);
    if (row.closes) SetDeviceReadBound(kLongBoundMs);
    const auto start = std::chrono::steady_clock::now();
    const _VEK_Object device = Fetch(scanner_->usb_path(), row.kind);
    if (row.closes) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongBoundMs / 2));
      SetDeviceReadBound(kAnswerBoundMs);
    }
    EXPECT_EQ(device.is_null(), row.kind != -1);
    EXPECT_EQ(usb_discovered_device_count(), row.discovered ? 1u : 0u);
  }
}

// A device that stays silent: the bootstrap gives up within the device read
// bound, not at the TCP bootstrap's far longer one, nor never.
TEST_F(UsbBootstrap, ASilentDeviceIsAFailureNotAHang) {
  SetTcpBootstrapBound(2 * kLongBoundMs);
  SetDeviceReadBound(1000);
  scanner_->set_bootstrap_script({{}, {}, {}, true});
  const auto start = std::chrono::steady_clock::now();
  Fetch(scanner_->usb_path(), _Cindral_SystemException::kCommunicationFailure);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongBoundMs));
}

// A device that takes 3 s to answer is waited for as long as the device read
// bound allows, whatever the TCP bootstrap's bound: told by the outcome, the
// answer had or not, so each bound in turn is the one that would get it.
TEST_F(UsbBootstrap, ASlowDeviceIsWaitedForUpToTheDeviceReadBound) {
  sim::BootstrapScript slow;
  slow.answer_after_ms = 3000;
  scanner_->set_bootstrap_script(slow);
  const struct {
    const char* name;
    uint32_t device_read_ms;
    uint32_t tcp_bootstrap_ms;
    bool answered;
  } rows[] = {
      {"the device read bound waits for the answer, the TCP bootstrap's would not", 20000, 500, true},
      {"the TCP bootstrap's bound would wait for the answer, the device read bound does not", 1000, 20000, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    usb_reset_device_tables();
    SetDeviceReadBound(row.device_read_ms);
    SetTcpBootstrapBound(row.tcp_bootstrap_ms);
    const _VEK_Object device =
        Fetch(scanner_->usb_path(), row.answered ? -1 : _Cindral_SystemException::kCommunicationFailure);
    EXPECT_EQ(device.is_null(), !row.answered);
    EXPECT_EQ(usb_discovered_device_count(), row.answered ? 1u : 0u);
  }
}

}  // namespace
