// The scanner object with the simulated network scanner behind it: a
// network instance in the registry that names it on loopback.
#pragma once
#include "device_settings_fixture.h"

#include "giop/client.h"
#include "iiop/bootstrap.h"
#include "iiop/streams.h"
#include "sim/scanner.h"

#include <memory>

inline constexpr int kWaitMs = 3000;

// A network instance of the scanner at 127.0.0.1, model `model`.
inline std::string LoopbackInstance(const std::string& instance, const std::string& name, const std::string& model,
                             const std::string& extra = "") {
  return InstanceText(instance, "\"CreateFileName\"=\"unused\"",
                      "\"FennoIOType\"=dword:00000005\n\"NetworkDeviceID\"=\"" + name + "\"\n\"ModelString\"=\"" +
                          model + "\"\n\"StaticIP\"=\"127.0.0.1\"\n\"PortNumber\"=\"9500\"\n" + extra);
}

class ScannerDeviceTest : public DeviceSettingsTest {
 protected:
  void SetUp() override {
    DeviceSettingsTest::SetUp();
    GIOP_Transport::set_oneway_pause_ms(5);
    IIOP_Transport::set_read_timeout_ms(kWaitMs);
    ASSERT_NO_FATAL_FAILURE(StartSimulator(sim::DefaultDevice()));
  }
  // A new simulated scanner, on a port of its own, as `device`.
  void StartSimulator(const sim::DeviceProfile& device) {
    sim::Config config;
    config.read_timeout_ms = kWaitMs;
    config.device = device;
    sim_.reset();
    sim_ = std::make_unique<sim::Scanner>(config);
    ASSERT_TRUE(sim_->start());
    setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(sim_->bootstrap_port()).c_str(), 1);
  }
  void TearDown() override {
    CloseAll();
    sim_.reset();
    unsetenv("SCANLINK_BOOTSTRAP_PORT");
    GIOP_Transport::set_oneway_pause_ms(GIOP_Transport::kDefaultOnewayPauseMs);
    IIOP_Transport::set_read_timeout_ms(IIOP_Transport::kDefaultReadTimeoutMs);
    DeviceSettingsTest::TearDown();
  }

  HRESULT Lock(uint32_t handle, uint32_t* error) { return scanner_->LockScanner(handle, 0, 0, error); }
  HRESULT Unlock(uint32_t handle, uint32_t* error) { return scanner_->UnlockScanner(handle, error); }
  // Opens the instance named `name` and locks it; 0 when either fails.
  uint32_t OpenLocked(const std::u16string& name) {
    Open(name, 5);
    uint32_t error = 0;
    EXPECT_EQ(Lock(LastHandle(), &error), S_OK);
    return LastHandle();
  }
  SCANNER_CAPABILITIES Capabilities(uint32_t handle) {
    SCANNER_CAPABILITIES caps{};
    uint32_t error = 0;
    EXPECT_EQ(scanner_->GetScannerCapabilities(handle, &caps, &error), S_OK);
    return caps;
  }
  bool HasClient(uint32_t handle) {
    SessionRef session = SessionFromHandle(handle);
    return session && session->state.pCindralScan.Present();
  }

  std::unique_ptr<sim::Scanner> sim_;
};
