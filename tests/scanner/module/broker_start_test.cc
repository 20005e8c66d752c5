// The broker is started by the first scanner object of the process and shut
// down by the module's unload. Each case runs in a new run of this binary,
// so that it finds the broker not yet started.
#include "device/broker_start.h"
#include "giop/client.h"
#include "iiop/transport.h"
#include "module/module.h"
#include "os/timeouts.h"
#include "com/scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

void StartedOnceStoppedAtUnload() {
  EXPECT_FALSE(BrokerStarted());
  EXPECT_EQ(IIOP_Transport::transport(), nullptr);
  IScanner* first = nullptr;
  IScanner* second = nullptr;
  ASSERT_EQ(CScanner::CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&first)), S_OK);
  EXPECT_TRUE(BrokerStarted());
  IIOP_Transport::Info* transport = IIOP_Transport::transport();
  EXPECT_NE(transport, nullptr);
  ASSERT_EQ(CScanner::CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(IIOP_Transport::transport(), transport);  // started once
  first->Release();
  second->Release();
  EXPECT_NE(IIOP_Transport::transport(), nullptr);  // objects going leave it running

  testing::internal::CaptureStdout();
  ModuleDetach();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "table = 0\n");
  EXPECT_FALSE(BrokerStarted());
  EXPECT_EQ(IIOP_Transport::transport(), nullptr);
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

void UnloadWithoutAnObject() {
  testing::internal::CaptureStdout();
  ModuleDetach();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

// The broker's waits as the environment sets them when it starts; a value
// that cannot be used is said and the wait keeps its default.
void StartWithWaits(const char* read, const char* pause, uint32_t read_ms, uint32_t pause_ms) {
  setenv("SCANLINK_DEVICE_READ_MS", read, 1);
  setenv("SCANLINK_ONEWAY_PAUSE_MS", pause, 1);
  StartObjectRequestBroker();
  EXPECT_EQ(qzTimeoutMs(qzTimeout::DeviceRead), read_ms);
  EXPECT_EQ(GIOP_Transport::oneway_pause_ms(), pause_ms);
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(BrokerStart, ItsWaitsComeFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    const char *read, *pause;
    uint32_t read_ms, pause_ms;
    const char* said;
  };
  const Row rows[] = {
      {"2500", "5", 2500, 5, ""},
      {"", "0", kDeviceReadTimeoutMs, 0, ""},
      {"0", "3600000", kDeviceReadTimeoutMs, 3600000, "SCANLINK_DEVICE_READ_MS=\"0\" is not used"},
      {"3600001", "1", kDeviceReadTimeoutMs, 1, "SCANLINK_DEVICE_READ_MS=\"3600001\" is not used"},
      {"1", "-5", 1, GIOP_Transport::kDefaultOnewayPauseMs, "SCANLINK_ONEWAY_PAUSE_MS=\"-5\" is not used"},
      {"12ms", "99999999", kDeviceReadTimeoutMs, GIOP_Transport::kDefaultOnewayPauseMs,
       "SCANLINK_DEVICE_READ_MS=\"12ms\" is not used"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.read);
    EXPECT_EXIT(StartWithWaits(row.read, row.pause, row.read_ms, row.pause_ms), ::testing::ExitedWithCode(0),
                row.said);
  }
}

TEST(BrokerStart, TheFirstScannerObjectStartsItAndUnloadStopsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartedOnceStoppedAtUnload(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(UnloadWithoutAnObject(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
