// Scanners with a part that the COM records cannot describe (a feeder that
// offers only black and white, a flatbed or film adapter without colour or
// 8-bit grey, no model id): the host locks them all the same, and only the
// getters of the records that could not be filled say so, over TCP and USB.
#include "device_fixture.h"
#include "sim/device_variants.h"

#include <functional>
#include <set>
#include <vector>

namespace {

enum class Records { kScanner, kFeeder, kTransparency, kPanel, kResolution };

// A capability getter a host has, by the records it reads.
struct Getter {
  const char* name;
  Records records;
  std::function<HRESULT(uint32_t handle, uint32_t* error)> call;
};

class UnconvertibleDeviceTest : public ModuleDeviceTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // `call` on the scanner object's `Interface`.
  template <typename Interface, typename Call>
  HRESULT On(REFIID iid, Call call) {
    Interface* object = Get<Interface>(iid);
    return object != nullptr ? call(*object) : E_NOINTERFACE;
  }

  std::vector<Getter> Getters() {
    return {
        {"GetScannerCapabilities", Records::kScanner,
         [this](uint32_t h, uint32_t* e) {
           SCANNER_CAPABILITIES r{};
           return scanner_->GetScannerCapabilities(h, &r, e);
         }},
        {"GetCompressionCapabilities", Records::kScanner,
         [this](uint32_t h, uint32_t* e) {
           COMPRESSION_CAPABILITIES r{};
           return On<ICompression>(IID_ICompression, [&](ICompression& i) { return i.GetCompressionCapabilities(h, &r, e); });
         }},
        {"GetADFCapabilities", Records::kFeeder,
         [this](uint32_t h, uint32_t* e) {
           ADF_CAPABILITIES r{};
           return On<IADF3>(IID_IADF3, [&](IADF3& i) { return i.GetADFCapabilities(h, &r, e); });
         }},
        {"GetADF2Capabilities", Records::kFeeder,
         [this](uint32_t h, uint32_t* e) {
           ADF2_CAPABILITIES r{};
           return On<IADF3>(IID_IADF3, [&](IADF3& i) { return i.GetADF2Capabilities(h, &r, e); });
         }},
        {"GetADF3Capabilities", Records::kFeeder,
         [this](uint32_t h, uint32_t* e) {
           ADF3_CAPABILITIES r{};
           return On<IADF3>(IID_IADF3, [&](IADF3& i) { return i.GetADF3Capabilities(h, &r, e); });
         }},
        {"GetXPACapabilities", Records::kTransparency,
         [this](uint32_t h, uint32_t* e) {
           XPA_CAPABILITIES r{};
           return On<IXPA3>(IID_IXPA3, [&](IXPA3& i) { return i.GetXPACapabilities(h, &r, e); });
         }},
        {"GetXPA3Capabilities", Records::kTransparency,
         [this](uint32_t h, uint32_t* e) {
           XPA3_CAPABILITIES r{};
           return On<IXPA3>(IID_IXPA3, [&](IXPA3& i) { return i.GetXPA3Capabilities(h, &r, e); });
         }},
        {"GetTemplateCapabilities", Records::kTransparency,
         [this](uint32_t h, uint32_t* e) {
           TEMPLATE_CAPABILITIES r{};
           return On<IXPA3>(IID_IXPA3, [&](IXPA3& i) { return i.GetTemplateCapabilities(h, 0, &r, e); });
         }},
        {"GetMediaCapabilities", Records::kTransparency,
         [this](uint32_t h, uint32_t* e) {
           MEDIA_CAPABILITIES r{};
           return On<IXPA3>(IID_IXPA3, [&](IXPA3& i) { return i.GetMediaCapabilities(h, 2, &r, e); });
         }},
        {"GetControlPanelCapabilities", Records::kPanel,
         [this](uint32_t h, uint32_t* e) {
           CONTROL_PANEL_CAPABILITIES r{};
           return On<IControlPanel>(IID_IControlPanel,
                                    [&](IControlPanel& i) { return i.GetControlPanelCapabilities(h, &r, e); });
         }},
        {"GetResCapabilities", Records::kResolution,
         [this](uint32_t h, uint32_t* e) {
           RES_CAPABILITIES r{};
           return On<IResolution>(IID_IResolution, [&](IResolution& i) { return i.GetResCapabilities(h, 0, &r, e); });
         }},
    };
  }
};

TEST_P(UnconvertibleDeviceTest, TheScannerLocksAndOnlyTheRecordsThatCouldNotBeFilledFail) {
  const struct {
    const char* name;
    sim::DeviceProfile device;
    std::set<Records> failing;
  } rows[] = {
      // The conversion stops at the part it cannot describe: the parts after
      // it are not filled either.
      {"feeder of black and white only", sim::BlackAndWhiteFeederDevice(), {Records::kFeeder, Records::kTransparency}},
      {"flatbed without colour or 8-bit grey",
       sim::FlatbedWithoutColourOrGreyDevice(),
       {Records::kScanner, Records::kFeeder, Records::kTransparency}},
      {"film adapter without colour or grey", sim::FilmWithoutColourOrGreyDevice(), {Records::kTransparency}},
      {"no model id",
       sim::UnnamedDevice(),
       {Records::kScanner, Records::kFeeder, Records::kTransparency, Records::kPanel}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(StartDevice(row.device, GetParam()));
    ASSERT_NE(OpenLocked(), 0u);
    for (const Getter& getter : Getters()) {
      SCOPED_TRACE(getter.name);
      const bool fails = row.failing.count(getter.records) != 0;
      uint32_t error = 99;
      EXPECT_EQ(getter.call(handle_, &error), fails ? E_FAIL : S_OK);
      EXPECT_EQ(error, fails ? TERR_INVALID_PARAMETER : TERR_NONE);
    }
    // Asking again asks the same: the session is still whole.
    uint32_t error = 99;
    SCANNER_CAPABILITIES caps{};
    EXPECT_EQ(scanner_->GetScannerCapabilities(handle_, &caps, &error),
              row.failing.count(Records::kScanner) != 0 ? E_FAIL : S_OK);
    TearDown();
  }
}

INSTANTIATE_TEST_SUITE_P(Links, UnconvertibleDeviceTest, ::testing::Values(kNetworkIo, kUsbIo),
                         [](const ::testing::TestParamInfo<uint32_t>& link) {
                           return link.param == kUsbIo ? "Usb" : "Tcp";
                         });

}  // namespace
