// The broker is started by the first scanner object of the process and shut
// down by the module's unload. Each case runs in a new run of this binary,
// so that it finds the broker not yet started.
#include "iiop/transport.h"
#include "module.h"
#include "scanner.h"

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

TEST(BrokerStart, TheFirstScannerObjectStartsItAndUnloadStopsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartedOnceStoppedAtUnload(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(UnloadWithoutAnObject(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
