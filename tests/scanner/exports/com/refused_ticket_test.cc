// A scan area too large for the device's units: the ticket cannot be made,
// so neither GetBufferInfo nor StartScan sends one, and both answer the
// refusal, over TCP and USB.
#include "device_fixture.h"
#include "scan_area.h"
#include "sim/device_variants.h"

namespace {

class RefusedTicketTest : public ModuleDeviceTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RefusedTicketTest, GeometryTooLargeForTheDeviceUnitsSendsNoTicket) {
  // 600 units per inch: twice the host's 1/300 inch, past 32 bits from 2^31.
  ASSERT_NO_FATAL_FAILURE(StartDevice(sim::FullFeaturedDevice(), GetParam()));
  const uint32_t handle = OpenLocked();
  ASSERT_NE(handle, 0u);
  const struct {
    const char* name;
    uint32_t SCANNER_PARAMETERS::*member;
  } rows[] = {
      {"left", &SCANNER_PARAMETERS::dwLeft},
      {"top", &SCANNER_PARAMETERS::dwTop},
      {"width", &SCANNER_PARAMETERS::dwWidth},
      {"length", &SCANNER_PARAMETERS::dwLength},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SCANNER_PARAMETERS p = ScanArea(300, 300);
    p.*row.member = 0x80000000u;
    uint32_t error = 99;
    ASSERT_EQ(scanner_->SetScannerParameters(handle, &p, &error), S_OK);
    BUFFER_INFO info{};
    EXPECT_EQ(scanner_->GetBufferInfo(handle, &p, &info, &error), E_FAIL);
    EXPECT_EQ(error, TERR_INVALID_PARAMETER);
    EXPECT_EQ(scanner_->StartScan(handle, &error), E_FAIL);
    EXPECT_EQ(error, TERR_INVALID_PARAMETER);
    EXPECT_EQ(Requests("GetBufferInfo"), 0u);
    EXPECT_EQ(Requests("SubmitJob"), 0u);
  }
  // One unit less fits, and goes to the device.
  SCANNER_PARAMETERS p = ScanArea(0x7FFFFFFFu, 300);
  uint32_t error = 99;
  BUFFER_INFO info{};
  scanner_->GetBufferInfo(handle, &p, &info, &error);
  EXPECT_EQ(Requests("GetBufferInfo"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, RefusedTicketTest, ::testing::Values(kNetworkIo, kUsbIo),
                         [](const ::testing::TestParamInfo<uint32_t>& link) {
                           return link.param == kUsbIo ? "Usb" : "Tcp";
                         });

}  // namespace
