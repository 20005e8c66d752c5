// A scanner that fails while the page's realignment is set up: StartScan
// answers a communication failure, not a cancel, over TCP and USB.
#include "device_fixture.h"
#include "scan_area.h"
#include "sim/device_profile.h"

namespace {

class RealignmentFaultTest : public ModuleDeviceTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RealignmentFaultTest, ADeviceThatStopsDeliveringOffsetsIsACommunicationFailure) {
  sim::DeviceProfile device = sim::DefaultDevice();
  device.capabilities_ex.mayNeedRealignment = 1;
  device.realignment = {0, 1, 2550, 0, 3};
  device.column_offsets.assign(100, 0);  // fewer than the 2550 announced
  device.channel_offsets = {0, 0, 0};
  ASSERT_NO_FATAL_FAILURE(StartDevice(device, GetParam()));
  const uint32_t handle = OpenLocked();
  ASSERT_NE(handle, 0u);
  SCANNER_PARAMETERS p = ScanArea(300, 150);
  uint32_t error = 99;
  ASSERT_EQ(scanner_->SetScannerParameters(handle, &p, &error), S_OK);
  BUFFER_INFO info{};
  ASSERT_EQ(scanner_->GetBufferInfo(handle, &p, &info, &error), S_OK);
  EXPECT_EQ(scanner_->StartScan(handle, &error), E_FAIL);
  EXPECT_EQ(error, TERR_SCANNER_COMMUNICATION_FAILED);
  EXPECT_GE(Requests("GetRealignmentData"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, RealignmentFaultTest, ::testing::Values(kNetworkIo, kUsbIo),
                         [](const ::testing::TestParamInfo<uint32_t>& link) {
                           return link.param == kUsbIo ? "Usb" : "Tcp";
                         });

}  // namespace
