// A host's whole way to a scanner's capabilities: the simulated scanner is
// registered in this process's private registry as its installer would do it
// (scanhost --add-device), libscanlink.so is loaded with dlopen, a session is
// opened on the device by its name and locked, and every capability record is
// read through the COM interfaces, over TCP and over USB. The expected fields
// are worked out from what the simulated device declares, by the rules a
// scanner driver's capability records follow; none is read back from the
// component's own conversion.
#include "loaded_module.h"

#include "sim/device_variants.h"
#include "sim/scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// What the scanner declares, read the way its records are meant.
struct Declared {
  explicit Declared(const sim::DeviceProfile& d) : device(d), units(sim::UnitsPerInch(d.capabilities.coordinates)) {}

  const sim::InputSource2& Source(uint32_t type) const {
    for (const sim::InputSource2& s : device.capabilities.inputSources)
      if (s.inputSourceType == type) return s;
    ADD_FAILURE() << "the device declares no source of type " << type;
    static const sim::InputSource2 none;
    return none;
  }
  // Device units to 1/300 inch: a value names the last unit covered.
  uint32_t Com(int32_t value) const { return (static_cast<uint32_t>(value) + 1) * 300 / units; }
  // The first 16 bytes of the model name, padded with NULs.
  std::string Model16() const {
    std::string model = device.capabilities.modelId.substr(0, 16);
    model.resize(16, '\0');
    return model;
  }

  const sim::DeviceProfile& device;
  const uint32_t units;
};

std::string Model(const uint8_t (&field)[16]) { return std::string(reinterpret_cast<const char*>(field), 16); }
std::vector<int> List(const uint8_t (&field)[8]) { return {field, field + 8}; }
std::vector<int> Bits(std::initializer_list<int> first) {
  std::vector<int> out(first);
  out.resize(8, 0);
  return out;
}

// Registers the device as the installer would; the instance's name.
bool AddDevice(const std::string& arguments) {
  const std::string command = std::string(SCANHOST_PATH) + " --add-device " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class DeviceCapabilitiesCom : public ModuleTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool Usb() const { return GetParam(); }

  void SetUp() override {
    ModuleTest::SetUp();
    sim::Config config;
    config.device = device_;
    config.usb = Usb();
    scanner_ = std::make_unique<sim::Scanner>(config);
    ASSERT_TRUE(scanner_->start());
    // Every run registers a device of its own name: the registry outlives it.
    static int runs = 0;
    name_ = std::string(Usb() ? "sim-usb-" : "sim-net-") + std::to_string(++runs);
    if (Usb()) {
      ASSERT_TRUE(AddDevice(name_ + " --usb " + scanner_->usb_path()));
    } else {
      ASSERT_TRUE(AddDevice(name_ + " --host 127.0.0.1"));
      // The device client dials the bootstrap port this names.
      setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(scanner_->bootstrap_port()).c_str(), 1);
    }
    com_ = module_.Create<IScanner>(IID_IScanner);
    ASSERT_NE(com_, nullptr);
  }
  void TearDown() override {
    if (com_ != nullptr) {
      uint32_t error = 0;
      if (locked_) {
        EXPECT_EQ(com_->UnlockScanner(handle_, &error), S_OK);
      }
      if (handle_ != 0) {
        EXPECT_EQ(com_->CloseScannerSession(handle_, &error), S_OK);
      }
      com_->Release();
    }
    unsetenv("SCANLINK_BOOTSTRAP_PORT");
  }

  // Opens a session on the registered device by the name a host uses for it
  // (a network scanner's device name, a USB scanner's device path) and locks it.
  void OpenAndLock() {
    const std::string host_name = Usb() ? scanner_->usb_path() : name_;
    std::u16string wide(host_name.begin(), host_name.end());
    uint32_t error = 99;
    ASSERT_EQ(com_->OpenScannerSession(wide.data(), Usb() ? 1 : 5, &handle_, &error), S_OK);
    ASSERT_EQ(error, TERR_NONE);
    ASSERT_EQ(com_->LockScanner(handle_, 0, 0, &error), S_OK) << "TERR " << error;
    locked_ = true;
  }

  template <class Interface>
  Interface* Query(REFIID iid) {
    Interface* out = nullptr;
    EXPECT_EQ(com_->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    return out;
  }

  // True when `getter` answered its record, as every getter must.
  // `error` is read after the call: the call is an argument beside it.
  bool Answered(const char* getter, HRESULT hr, const uint32_t& error) {
    SCOPED_TRACE(getter);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(error, TERR_NONE);
    return hr == S_OK;
  }

  // A device whose records reach every part of the conversion: platen,
  // duplex feeder, film and slide adapters, 600 units per inch, an SPF text.
  const sim::DeviceProfile device_ = sim::FullFeaturedDevice();
  std::unique_ptr<sim::Scanner> scanner_;
  std::string name_;
  IScanner* com_ = nullptr;
  uint32_t handle_ = 0;
  bool locked_ = false;
};

constexpr uint32_t kColour = 0x1, kGreyscale = 0x2, kBlackAndWhite = 0x4, kColourS3L = 0x8;
constexpr uint32_t kPreview = 0x1, kPixelCoordinates = 0x2, kDither = 0x8, kInfrared = 0x10;
constexpr uint16_t kRed = 0x1, kGreen = 0x2, kBlue = 0x4, kNtsc = 0x8;
constexpr uint32_t kNoCompression = 0x1, kJpeg = 0x4;

// The declared mode every resolution comes from: the last 24-bit sYCC mode.
const sim::ColorMode2& SyccReference(const sim::InputSource2& source) {
  const sim::ColorMode2* found = nullptr;
  for (const sim::ColorMode2& m : source.colorModes)
    if (m.colorModeType == sim::kColorSycc && m.bitDepth == 24) found = &m;
  EXPECT_NE(found, nullptr);
  static const sim::ColorMode2 none;
  return found != nullptr ? *found : none;
}

TEST_P(DeviceCapabilitiesCom, AHostLocksTheScannerByNameAndReadsEveryCapabilityRecord) {
  ASSERT_NO_FATAL_FAILURE(OpenAndLock());
  const Declared d(device_);
  ASSERT_EQ(d.units, 600u);
  uint32_t error = 99;

  // The scanner: its platen.
  const sim::InputSource2& platen = d.Source(sim::kSourcePlaten);
  const sim::ColorMode2& platen_reference = SyccReference(platen);
  SCANNER_CAPABILITIES scanner{};
  ASSERT_EQ(com_->GetScannerCapabilities(handle_, &scanner, &error), S_OK);
  EXPECT_EQ(Model(scanner.byModelNumber), d.Model16());
  EXPECT_EQ(scanner.dwMaximumWidth, d.Com(platen.xExtent));
  EXPECT_EQ(scanner.dwMinimumWidth, d.Com(platen.xStart));
  EXPECT_EQ(scanner.dwMaximumHeight, d.Com(platen.yExtent));
  EXPECT_EQ(scanner.dwMinimumHeight, d.Com(platen.yStart));
  EXPECT_EQ(scanner.wMaximumXResolution, platen_reference.maximumXResolution);
  EXPECT_EQ(scanner.wMaximumYResolution, platen_reference.maximumYResolution);
  EXPECT_EQ(scanner.wMinimumResolution, platen_reference.minimumXResolution);
  EXPECT_EQ(scanner.wOpticalResolution,
            std::max(platen_reference.maximumXResolution, platen_reference.maximumYResolution));
  // sRGB, sYCC, 8-bit grey, dithered 1-bit grey and colour S3L.
  EXPECT_EQ(scanner.dwScanModesSupported, kColour | kGreyscale | kBlackAndWhite | kColourS3L);
  EXPECT_EQ(scanner.dwScanOptionsSupported, kPixelCoordinates | kPreview);
  EXPECT_EQ(scanner.wGreyChannelsSupported, kNtsc);
  EXPECT_EQ(scanner.wRawPixelOrder, platen.colorModes.back().rgbPixelOrder == 1 ? 1 : 2);  // the last colour mode
  EXPECT_EQ(scanner.wPaperPath, 0);
  EXPECT_EQ(List(scanner.byColorBitsPerChannel), Bits({8, 16}));  // 24 and 48 bits over three channels
  EXPECT_EQ(List(scanner.byGreyBitsPerChannel), Bits({1, 8}));    // 8 then 1, kept in order
  EXPECT_EQ(scanner.dwGammaEntriesPerChannel, 256u);
  EXPECT_EQ(scanner.dwGammaMaxEntryValue, 255u);
  EXPECT_EQ(scanner.dwGammaBytesPerEntry, 1);
  EXPECT_EQ(scanner.wLampWarmupTime, 0);

  // The feeder: the simplex source, and the duplex source's extents (in
  // device units, not converted).
  const sim::InputSource2& feeder = d.Source(sim::kSourceAdfSimplex);
  const sim::InputSource2& duplex = d.Source(sim::kSourceAdfDuplex);
  const sim::ColorMode2& feeder_reference = SyccReference(feeder);
  auto expect_feeder = [&](const auto& r) {
    EXPECT_EQ(r.byHasADF, 1);
    EXPECT_EQ(Model(r.byModelNumber), d.Model16());
    EXPECT_EQ(r.wADFType, feeder.scrollFed == 1 ? 1 : 0);
    EXPECT_EQ(r.dwMaximumWidth, d.Com(feeder.xExtent));
    EXPECT_EQ(r.dwMinimumWidth, d.Com(feeder.xStart));
    EXPECT_EQ(r.dwMaximumHeight, d.Com(feeder.yExtent));
    EXPECT_EQ(r.dwMinimumHeight, d.Com(feeder.yStart));
    EXPECT_EQ(r.wMaximumXResolution, feeder_reference.maximumXResolution);
    EXPECT_EQ(r.wMinimumResolution, feeder_reference.minimumXResolution);
    EXPECT_EQ(r.wOpticalResolution, std::max(feeder_reference.maximumXResolution, feeder_reference.maximumYResolution));
    EXPECT_EQ(r.dwScanModesSupported, kColour | kGreyscale | kBlackAndWhite);
    EXPECT_EQ(r.dwScanOptionsSupported, kPixelCoordinates | kPreview | kDither);
    EXPECT_EQ(r.wGreyChannelsSupported, kNtsc);
    EXPECT_EQ(List(r.byColorBitsPerChannel), Bits({8, 16}));
    EXPECT_EQ(List(r.byGreyBitsPerChannel), Bits({1, 8}));
  };
  auto expect_duplex = [&](const auto& r) {
    EXPECT_EQ(r.byADFCanDetectEndOfPage, feeder.detectEndOfPage);
    EXPECT_EQ(r.dwDuplexMaximumWidth, uint32_t(duplex.xExtent + 1));
    EXPECT_EQ(r.dwDuplexMinimumWidth, uint32_t(duplex.xStart + 1));
    EXPECT_EQ(r.dwDuplexMaximumHeight, uint32_t(duplex.yExtent + 1));
    EXPECT_EQ(r.dwDuplexMinimumHeight, uint32_t(duplex.yStart + 1));
    EXPECT_EQ(r.dwADFOptionsSupported, 0x4u | 0x11u);  // a feeder, with an online duplex source
  };
  IADF3* adf = Query<IADF3>(IID_IADF3);
  ASSERT_NE(adf, nullptr);
  ADF_CAPABILITIES adf1{};
  if (Answered("GetADFCapabilities", adf->GetADFCapabilities(handle_, &adf1, &error), error)) expect_feeder(adf1);
  ADF2_CAPABILITIES adf2{};
  if (Answered("GetADF2Capabilities", adf->GetADF2Capabilities(handle_, &adf2, &error), error)) {
    expect_feeder(adf2);
    expect_duplex(adf2);
  }
  ADF3_CAPABILITIES adf3{};
  if (Answered("GetADF3Capabilities", adf->GetADF3Capabilities(handle_, &adf3, &error), error)) {
    expect_feeder(adf3);
    expect_duplex(adf3);
    EXPECT_EQ(adf3.byADFReverseOrder, feeder.adfReverseOrder);
    EXPECT_EQ(adf3.byHasHWDuplexToggle, 0);
  }
  adf->Release();

  // Compression: the platen's 24-bit colour modes offer JPEG (levels 1 to 5)
  // and none, and so does its 8-bit grey mode.
  ICompression* compression = Query<ICompression>(IID_ICompression);
  ASSERT_NE(compression, nullptr);
  COMPRESSION_CAPABILITIES packing{};
  if (Answered("GetCompressionCapabilities", compression->GetCompressionCapabilities(handle_, &packing, &error),
               error)) {
    const sim::ColorMode2& jpeg_mode = platen.colorModes.front();  // sRGB 24
    EXPECT_EQ(packing.dwTypesOfCompression, kNoCompression | kJpeg);
    EXPECT_EQ(packing.dwDefaultCompressionType, kJpeg);
    EXPECT_EQ(packing.dwJPEGLevelMinimum, uint32_t(jpeg_mode.minCompressionQFactor));
    EXPECT_EQ(packing.dwJPEGLevelMaximum, uint32_t(jpeg_mode.maxCompressionQFactor));
    EXPECT_EQ(packing.dwCompressionLongevity, 1u);
    EXPECT_EQ(packing.dwCompressionOptions, 1u);
    EXPECT_EQ(packing.dwExcludeGreyscaleCompressionTypes, 0u);
    EXPECT_EQ(packing.dwExcludeBWCompressionTypes, kJpeg);
  }
  compression->Release();

  IControlPanel* panel = Query<IControlPanel>(IID_IControlPanel);
  ASSERT_NE(panel, nullptr);
  CONTROL_PANEL_CAPABILITIES front{};
  if (Answered("GetControlPanelCapabilities", panel->GetControlPanelCapabilities(handle_, &front, &error), error)) {
    EXPECT_EQ(front.byHasControlPanel, 1);
    EXPECT_EQ(front.dwDestinationListEntries, device_.capabilities.maxFrontPanelEntries);
    EXPECT_EQ(front.dwSupportedCodePages[0], 1252u);
    EXPECT_EQ(front.dwSupportedValues, 0u);
  }
  panel->Release();

  // The transparency adapter: film (a 48-bit colour and an 8-bit grey mode)
  // and slides (one colour mode that can scan infrared).
  const sim::InputSource2& film = d.Source(sim::kSourceTmaFilm);
  const sim::InputSource2& slide = d.Source(sim::kSourceTmaSlide);
  const int32_t slide_max = slide.colorModes.front().maximumXResolution;
  IXPA3* xpa = Query<IXPA3>(IID_IXPA3);
  ASSERT_NE(xpa, nullptr);
  XPA_CAPABILITIES xpa1{};
  if (Answered("GetXPACapabilities", xpa->GetXPACapabilities(handle_, &xpa1, &error), error)) {
    EXPECT_EQ(xpa1.byHasXPA, 1);
    EXPECT_EQ(Model(xpa1.byModelNumber), d.Model16());
    EXPECT_EQ(xpa1.dwMaximumWidth, std::max(d.Com(film.xExtent), d.Com(slide.xExtent)));
    EXPECT_EQ(xpa1.dwMaximumHeight, std::max(d.Com(film.yExtent), d.Com(slide.yExtent)));
    EXPECT_EQ(xpa1.dwMinimumWidth, d.Com(slide.xStart));  // the last adapter source's
    EXPECT_EQ(xpa1.wMaximumXResolution, slide_max);
    EXPECT_EQ(xpa1.wMinimumResolution, 300);  // 150 declared; an adapter scans from 300
    EXPECT_EQ(xpa1.dwScanModesSupported, kColour | kGreyscale);
    EXPECT_EQ(xpa1.wGreyChannelsSupported, kRed | kGreen | kBlue);
  }
  XPA3_CAPABILITIES xpa3{};
  if (Answered("GetXPA3Capabilities", xpa->GetXPA3Capabilities(handle_, &xpa3, &error), error)) {
    EXPECT_EQ(xpa3.byHasXPA, 1);
    EXPECT_EQ(Model(xpa3.byModelNumber), d.Model16());
    EXPECT_EQ(xpa3.byCanDetectTemplate, 1);
    EXPECT_EQ(xpa3.wNumTemplates, 2);
  }
  struct TemplateRow {
    uint16_t index;
    const sim::InputSource2& source;
    uint8_t media;
    uint16_t type;
  };
  for (const TemplateRow& row : {TemplateRow{0, film, 3, 2}, TemplateRow{1, slide, 2, 1}}) {
    SCOPED_TRACE(row.index);
    TEMPLATE_CAPABILITIES t{};
    if (!Answered("GetTemplateCapabilities", xpa->GetTemplateCapabilities(handle_, row.index, &t, &error), error))
      continue;
    EXPECT_EQ(t.byDefaultMediaType, row.media);
    EXPECT_EQ(t.wTemplateType, row.type);
    EXPECT_EQ(t.dwMaximumWidth, d.Com(row.source.xExtent));
    EXPECT_EQ(t.dwMaximumHeight, d.Com(row.source.yExtent));
    EXPECT_EQ(t.dwMinimumWidth, d.Com(row.source.xStart));
    EXPECT_EQ(t.dwMinimumHeight, d.Com(row.source.yStart));
  }
  struct MediaRow {
    uint16_t media;  // 3 negative film, 2 positive slides
    uint32_t modes, options;
    std::vector<int> colour_bits, grey_bits;
    int32_t maximum;  // the colour mode with the largest resolution
  };
  const MediaRow media_rows[] = {
      {3, kColour | kGreyscale, kPixelCoordinates | kPreview, Bits({16}), Bits({8}),
       film.colorModes.front().maximumXResolution},
      {2, kColour, kPixelCoordinates | kPreview | kInfrared, Bits({8}), Bits({}), slide_max},
  };
  for (const MediaRow& row : media_rows) {
    SCOPED_TRACE(row.media);
    MEDIA_CAPABILITIES m{};
    if (!Answered("GetMediaCapabilities", xpa->GetMediaCapabilities(handle_, row.media, &m, &error), error)) continue;
    EXPECT_EQ(m.dwScanModesSupported, row.modes);
    EXPECT_EQ(m.dwScanOptionsSupported, row.options);
    EXPECT_EQ(List(m.byColorBitsPerChannel), row.colour_bits);
    EXPECT_EQ(List(m.byGreyBitsPerChannel), row.grey_bits);
    EXPECT_EQ(m.wMaximumXResolution, row.maximum);
    EXPECT_EQ(m.wOpticalResolution, row.maximum);
    EXPECT_EQ(m.wMinimumResolution, 300);
    EXPECT_EQ(m.dwGammaEntriesPerChannel, 256u);
  }
  xpa->Release();

  // Resolutions by scan method, from the extended records: each declared
  // sRGB, colour S3L or grey quantization, in order; a method's last source
  // is the one it keeps.
  IResolution* resolution = Query<IResolution>(IID_IResolution);
  ASSERT_NE(resolution, nullptr);
  auto method_of = [](uint32_t source) -> uint16_t {
    switch (source) {
      case sim::kSourceAdfSimplex:
      case sim::kSourceAdfDuplex: return 1;
      case sim::kSourceTmaSlide: return 2;
      case sim::kSourceTmaFilm: return 3;
      default: return 0;
    }
  };
  for (uint16_t method = 0; method < 4; ++method) {
    SCOPED_TRACE(method);
    const sim::InputSource2x* source = nullptr;
    for (const sim::InputSource2x& s : device_.capabilities_ex.inputSources)
      if (method_of(s.inputSourceType) == method) source = &s;
    ASSERT_NE(source, nullptr);
    std::vector<const sim::Quantization*> continuous, discrete;
    for (const sim::Quantization& q : source->quantization) {
      if (q.colorModeType != sim::kColorSrgb && q.colorModeType != sim::kColorS3L && q.colorModeType != sim::kColorGrey)
        continue;
      (q.Multiplier == 1 ? continuous : discrete).push_back(&q);
    }
    auto modes_of = [](const sim::Quantization& q) -> uint8_t {
      if (q.colorModeType == sim::kColorSrgb) return kColour;
      if (q.colorModeType == sim::kColorS3L) return kColourS3L;
      return q.bitDepth > 1 ? kGreyscale : kBlackAndWhite;
    };
    auto quad = [](const sim::Quantization& q) {
      return std::vector<int>{q.minQuantRes, q.maxQuantRes, q.minQuantRes, q.maxQuantRes};
    };
    RES_CAPABILITIES r{};
    if (!Answered("GetResCapabilities", resolution->GetResCapabilities(handle_, method, &r, &error), error)) continue;
    EXPECT_EQ(r.dwUseLegacyValues, 0u);
    ASSERT_EQ(r.wContinuousCount, continuous.size());
    ASSERT_EQ(r.wDiscreteCount, discrete.size());
    for (size_t i = 0; i < continuous.size(); ++i) {
      const CONTINUOUS_RESOLUTION2& e = r.Continuous[i];
      EXPECT_EQ(std::vector<int>(e.wResolution, e.wResolution + 4), quad(*continuous[i]));
      EXPECT_EQ(e.byNumCCDs, continuous[i]->NumCCD);
      EXPECT_EQ(e.byNativeResolution, 1);
      EXPECT_EQ(e.byScanModes, modes_of(*continuous[i]));
      EXPECT_EQ(e.byBitsPerChannel[0], continuous[i]->bitDepth);
    }
    for (size_t i = 0; i < discrete.size(); ++i) {
      const DISCRETE_RESOLUTION2& e = r.Discrete[i];
      EXPECT_EQ(std::vector<int>(e.wResolution, e.wResolution + 4), quad(*discrete[i]));
      EXPECT_EQ(e.sMultiplier, discrete[i]->Multiplier);
      EXPECT_EQ(e.byScanModes, modes_of(*discrete[i]));
      EXPECT_EQ(e.byBitsPerChannel[0], discrete[i]->bitDepth);
    }
  }
  resolution->Release();

  // The SPF text, its length and whether it is encrypted.
  ISPF* spf = Query<ISPF>(IID_ISPF);
  ASSERT_NE(spf, nullptr);
  SPF_CAPABILITIES spf_caps{};
  if (Answered("GetSPFCapabilities", spf->GetSPFCapabilities(handle_, &spf_caps, &error), error)) {
    EXPECT_EQ(spf_caps.dwSPFsize, device_.spf_file.size());
    EXPECT_EQ(spf_caps.byEncrypted, device_.spf_encryption != sim::kSpfNotEncrypted ? 1 : 0);
  }
  std::string text(device_.spf_file.size() + 1, '\x55');
  if (Answered("GetSPFData",
               spf->GetSPFData(handle_, static_cast<uint32_t>(text.size()), reinterpret_cast<uint8_t*>(text.data()),
                               &error),
               error)) {
    EXPECT_EQ(text, device_.spf_file + '\0');
  }
  spf->Release();
}

INSTANTIATE_TEST_SUITE_P(Transports, DeviceCapabilitiesCom, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& transport) { return transport.param ? "Usb" : "Tcp"; });

}  // namespace
