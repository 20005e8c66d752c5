// IResolution as a host calls it, against a simulated scanner that lists
// continuous and fixed-step resolutions for its flatbed, feeder and
// transparency adapter.
#include <cstring>

#include "device_fixture.h"
#include "sim/device_variants.h"

namespace {

using ResolutionRow = MethodRow<IResolution>;

class ResolutionMethodsTest : public ModuleDeviceTest {
 protected:
  void SetUp() override {
    ModuleDeviceTest::SetUp();
    resolution_ = StartLoggedFor<IResolution>(sim::FullFeaturedDevice(), IID_IResolution);
  }
  IResolution* resolution_ = nullptr;
};

TEST_F(ResolutionMethodsTest, EachScanMethodHasItsOwnRecord) {
  ASSERT_NE(resolution_, nullptr);
  struct Expected {
    uint16_t entries;           // continuous and as many fixed steps
    uint16_t minimum, maximum;  // of the first continuous entry
    uint8_t modes, bits;
  };
  // Flatbed: sRGB 24 and 48, grey 8 and 1, S3L (sYCC is not listed); the
  // feeder's duplex source replaces its simplex one; slides: one colour
  // mode; film: colour 48 and grey 8.
  const Expected expected[] = {{5, 75, 1200, 1, 24}, {4, 75, 600, 1, 24}, {1, 150, 4800, 1, 24}, {2, 150, 4800, 1, 48}};
  RES_CAPABILITIES caps[5];
  const char* const names[] = {"flatbed", "feeder", "positive film", "negative film"};
  std::vector<ResolutionRow> rows;
  for (uint16_t method = 0; method < 4; ++method)
    rows.push_back({names[method],
                    [&caps, method](IResolution* i, uint32_t h, uint32_t* e) {
                      return i->GetResCapabilities(h, method, &caps[method], e);
                    },
                    S_OK,
                    0,
                    {"zembrix::GetResCapabilities", "GetResCapabilities: wScanMethod " + std::to_string(method)}});
  // Mapped as the device client answers, without a general line.
  rows.push_back({"scan method 4",
                  [&caps](IResolution* i, uint32_t h, uint32_t* e) { return i->GetResCapabilities(h, 4, &caps[4], e); },
                  E_FAIL,
                  TERR_INVALID_PARAMETER,
                  {"GetResCapabilities: wScanMethod 4"},
                  {"General Status"}});
  Walk(resolution_, rows);

  for (uint16_t method = 0; method < 4; ++method) {
    SCOPED_TRACE(method);
    const RES_CAPABILITIES& r = caps[method];
    const Expected& e = expected[method];
    EXPECT_EQ(r.dwUseLegacyValues, 0u);
    EXPECT_EQ(r.wContinuousCount, e.entries);
    EXPECT_EQ(r.wDiscreteCount, e.entries);
    EXPECT_EQ(r.Continuous[0].wResolution[0], e.minimum);
    EXPECT_EQ(r.Continuous[0].wResolution[1], e.maximum);
    EXPECT_EQ(r.Continuous[0].byScanModes, e.modes);
    EXPECT_EQ(r.Continuous[0].byBitsPerChannel[0], e.bits);
    EXPECT_EQ(r.Discrete[0].wResolution[0], 300);
    EXPECT_EQ(r.Discrete[0].sMultiplier, 2);
    EXPECT_EQ(r.Discrete[0].byNumCCDs, 3);
  }
  const RES_CAPABILITIES none{};
  EXPECT_EQ(std::memcmp(&caps[4], &none, sizeof none), 0);

  ExpectRefusedWithoutSessionOrLock(resolution_, rows);
  // The scan method is logged before the session is looked at.
  uint32_t error = 0;
  TakeLog();
  EXPECT_EQ(resolution_->GetResCapabilities(0, 2, &caps[2], &error), E_FAIL);
  EXPECT_NE(TakeLog().find("GetResCapabilities: wScanMethod 2"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ModuleDeviceTest, AFailedResolutionRecordFetchIsMappedWithoutAGeneralLine) {
  IResolution* resolution = FailingDevice<IResolution>(sim::FullFeaturedDevice(), IID_IResolution);
  ASSERT_NE(resolution, nullptr);
  RES_CAPABILITIES caps;
  Walk<IResolution>(resolution,
                    {{"GetResCapabilities",
                      [&](IResolution* i, uint32_t h, uint32_t* e) { return i->GetResCapabilities(h, 1, &caps, e); },
                      E_FAIL,
                      TERR_SCANNER_COMMUNICATION_FAILED,
                      {},
                      {"General Status"}}});
}

}  // namespace
