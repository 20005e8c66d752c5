// The record dumps, each against its text.
#include "log_fixture.h"

#include <cstring>

namespace {

// Dumps are logged at a level with bit 0x10, so every test here starts with a mask that has it.
// Each test fills a record, dumps it and compares the text.
class RecordDumpTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    StartLogging(0x10000010u);
  }
  // Built with the fixture, before SetUp starts logging, so it attaches to the settings at its
  // first entry.
  CLog log_;
};

template <size_t N>
void SetText(uint8_t (&field)[N], const char* text) {
  // Clearing first matters when a field is filled twice: no letters of a longer old text remain
  // behind a shorter new one.
  std::memset(field, 0, N);
  // No terminator is copied. Text shorter than the field ends at the zeros from the memset; text
  // of N or more characters leaves the field without one.
  std::memcpy(field, text, std::min(N, std::strlen(text)));
}

template <size_t N>
void SetBytes(uint8_t (&field)[N], std::initializer_list<uint8_t> bytes) {
  // Places after the listed bytes stay 0, which the dumps skip. The list must not be longer than
  // the field, as std::copy does not check.
  std::memset(field, 0, N);
  std::copy(bytes.begin(), bytes.end(), field);
}

TEST_F(RecordDumpTest, ScannerCapabilities) {
  SCANNER_CAPABILITIES caps{};
  // The newline comes out as a dot, giving "ModelX.7" on one line.
  SetText(caps.byModelNumber, "ModelX\n7");  // a control byte cannot start a line of its own
  caps.wLampWarmupTime = 15;
  caps.wOpticalResolution = 1200;
  caps.wMaximumXResolution = 2400;
  caps.wMaximumYResolution = 2400;
  caps.wMinimumResolution = 75;
  caps.dwMaximumWidth = 2550;
  caps.dwMinimumWidth = 75;
  caps.dwMaximumHeight = 3508;
  caps.dwMinimumHeight = 75;
  caps.wRawPixelOrder = 2;
  caps.wPixelPacking = 1;
  // 0x7 is 1 + 2 + 4: COLOR, GREYSCALE and BW.
  caps.dwScanModesSupported = 0x7;
  // 0x3041 splits into 0x1 PREVIEW, 0x1000 T_NOISE_REMOVAL, 0x2000 T_SHARPSMOOTH and 0x40, which
  // is left out of the text without a mark.
  caps.dwScanOptionsSupported = 0x3041;  // 0x40 has no name
  // 0x19 is 0x1 red, 0x8 NTSC grey and 0x10 grey CCD. The last bit is also what brings the grey
  // CCD resolution line into the dump.
  caps.wGreyChannelsSupported = 0x19;
  caps.wPaperPath = 2;
  caps.wGammaTableSize = 4096;
  // A zero is skipped and does not end the list: 8, 0, 16 is shown as "8, 16".
  SetBytes(caps.byColorBitsPerChannel, {8, 0, 16});
  SetBytes(caps.byGreyBitsPerChannel, {1, 8});
  caps.dwGammaEntriesPerChannel = 256;
  caps.dwGammaMaxEntryValue = 255;
  caps.dwGammaBytesPerEntry = 1;
  caps.wMaxGreyCCDResolution = 600;
  caps.dwMaxRotationBytes = 1000000;
  caps.byCanSharpen = 1;
  // A negative default checks that the member is printed as a signed number.
  caps.cSharpSmoothDefault = -2;
  caps.byNoiseRemovalDefault = 3;
  // The return value tells whether the dump was logged. Level 0 is enough because the dump adds
  // 0x10 itself.
  EXPECT_TRUE(log_.DumpScannerCapabilities(caps, 0));
  // The title line ends with a space before its line break, here and in the other dumps. An editor
  // that strips trailing blanks would break these texts.
  EXPECT_EQ(TakeOutput(), R"( <<< SCANNER CAPABILITIES >>> 
ModelNumber = ModelX.7
Lamp Warmup Time = 15
OpticalResolution = 1200
Maximum X Resolution = 2400
Maximum Y Resolution = 2400
Minimum Resolution = 75
Maximum Width = 2550
Minimum Width = 75
Maximum Height = 3508
Minimum Height = 75
Pixel Order = BGR
Pixel Packing = packed
Scan Modes Supported = COLOR| GREYSCALE| BW
Scan Options Supported = PREVIEW| T_NOISE_REMOVAL| T_SHARPSMOOTH
Grey Channels Supported = red| NTSC grey| grey CCD
Scanner Paper Path = scroll-fed
Gamma Table Size (obsolete)= 4096
Supported Color Bits per pixel = 8, 16
Supported Grey Bits per pixel = 1, 8
Gamma Entries Per Channel = 256
Gamma Maximum Entry Value = 255
Gamma Bytes Per Entry = 1
Maximum optical Grey CCD resolution = 600
Max flatbed HW rotation bytes = 1000000
Can Sharpen = TRUE
Can Smooth = FALSE
Sharp/Smooth default = -2
Noise Removal default = 3
)");

  // Without the grey CCD and the two options their lines go (all three
  // sharpen lines with their option); a model number that fills its field
  // stops there.
  SetText(caps.byModelNumber, "ABCDEFGHIJKLMNOPQRS");
  // A value without a name is shown in hex behind "unknown type", so an odd device answer stays
  // readable in the log.
  caps.wRawPixelOrder = 9;
  caps.wPixelPacking = 0;
  caps.wPaperPath = 0;
  // 0x2 is green. With 0x10 gone the grey CCD resolution line must go too, although its member
  // still holds 600.
  caps.wGreyChannelsSupported = 0x2;
  // With no option set the label stays, followed by nothing, while the sharpen and noise removal
  // lines disappear.
  caps.dwScanOptionsSupported = 0;
  // No zero follows the eighth value, so the list has to stop by the field's size.
  SetBytes(caps.byColorBitsPerChannel, {1, 2, 3, 4, 5, 6, 7, 8});
  log_.DumpScannerCapabilities(caps, 0);
  const std::string text = TakeOutput();
  EXPECT_NE(text.find("\nModelNumber = ABCDEFGHIJKLMNOP\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPixel Order = unknown type: 0x9\nPixel Packing = planar\n"), std::string::npos);
  EXPECT_NE(text.find("\nScan Options Supported = \nGrey Channels Supported = green\nScanner Paper Path = flatbed\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nSupported Color Bits per pixel = 1, 2, 3, 4, 5, 6, 7, 8\n"), std::string::npos);
  // These two lines stand next to each other only if the grey CCD line between them is gone, and
  // they end the text only if no sharpen or noise line follows.
  const std::string tail = "\nGamma Bytes Per Entry = 1\nMax flatbed HW rotation bytes = 1000000\n";
  EXPECT_EQ(text.rfind(tail), text.size() - tail.size()) << text;
  for (const char* gone : {"Can Sharpen", "Can Smooth", "Sharp/Smooth", "Noise Removal"}) {
    SCOPED_TRACE(gone);
    EXPECT_EQ(text.find(gone), std::string::npos);
  }
}

TEST_F(RecordDumpTest, BufferInfoAndFiltering) {
  BUFFER_INFO info{};
  info.dwPixelWidth = 2550;
  info.dwPixelHeight = 3300;
  info.dwBytesPerLine = 7650;
  EXPECT_TRUE(log_.DumpBufferInfo(info, 0));
  EXPECT_EQ(TakeOutput(), " << BUFFER_INFO >>> \nBytes Per Line = 7650\nPixel Width = 2550\nPixel Height = 3300\n");

  StartLogging(0x10000040u);  // a dump's level always has 0x10 too
  EXPECT_FALSE(log_.DumpBufferInfo(info, 0));
  // The caller's 0x40 is in the mask, but the dump's level becomes 0x50 and a level needs all its
  // category bits, so it is still filtered out.
  EXPECT_FALSE(log_.DumpBufferInfo(info, 0x40));
  EXPECT_TRUE(TakeEntries().empty());
}

TEST_F(RecordDumpTest, ScannerParametersWithTheValuesOfTheirOptions) {
  SCANNER_PARAMETERS parameters{};
  parameters.dwLeft = 10;
  parameters.dwTop = 20;
  parameters.dwWidth = 2540;
  parameters.dwLength = 3300;
  parameters.dwPageWidth = 2550;
  parameters.dwPageHeight = 3508;
  parameters.dwScanMode = 2;
  // 0x6A01 is 27137, as the text shows it. It has five bits set, 0x1, 0x200, 0x800, 0x2000 and
  // 0x4000, and each gives one indented line.
  parameters.dwScanOptions = 0x6A01;
  parameters.dwBWThreshold = 128;
  // The order is gamma, brightness, contrast, highlight, shadow. All five values differ, so a swap
  // of two would show in the text.
  parameters.tonemap = {22, 128, 130, 250, 5};
  parameters.cSharpSmoothLevel = -1;
  // The 4 must stay out of the first text and appears in the second, once option 0x1000 is set.
  parameters.byNoiseRemovalLevel = 4;  // its flag is not set
  parameters.byContentType = 2;
  parameters.byBitsPerChannel = 8;
  parameters.wXResolution = 300;
  parameters.wYResolution = 600;
  parameters.wGreyChannel = 8;
  parameters.wScanMethod = 1;
  parameters.wFeedEdge = 2;
  EXPECT_TRUE(log_.DumpScannerParameters(parameters, 0));
  EXPECT_EQ(TakeOutput(), R"( << SCANNER PARAMETERS >>> 
PixelLeft = 10
PixelTop = 20
PixelWidth = 2540
PixelLength = 3300
PageWidth = 2550
PageHeight = 3508
Scan Mode = GREYSCALE
Scan Options = 27137
     PREVIEW
     T_BW_THRESHOLD: dwBWThreshold = 128
     T_TONEMAP_PARAMETERS: wGamma = 22, byBrightness = 128, byContrast = 130, wHighlight = 250, wShadow = 5
     T_SHARPSMOOTH: cSharpSmoothLevel = -1
     T_CONTENT_TYPE: byContentType = T_CONTENT_DOCUMENT
Bits Per Channel = 8
X Resolution = 300
Y Resolution = 600
Grey Channel = NTSC grey
Scan Method = feeder
Feed Edge = bottom edge
)");

  // The scan mode here is one value and not a set of bits: 3 is unknown, not COLOR plus GREYSCALE.
  parameters.dwScanMode = 3;
  parameters.dwScanOptions = 0x1000;
  // The content type option is off now, so this odd value must not reach the text: the noise line
  // is followed directly by the bits per channel.
  parameters.byContentType = 7;
  // As with the scan mode, 3 is no channel of its own and is not read as red plus green.
  parameters.wGreyChannel = 3;
  parameters.wScanMethod = 4;
  // 0 is a real value for the feed edge, the top edge, and not "unknown".
  parameters.wFeedEdge = 0;
  log_.DumpScannerParameters(parameters, 0);
  const std::string text = TakeOutput();
  EXPECT_NE(text.find("Scan Mode = unknown type: 0x3\nScan Options = 4096\n     T_NOISE_REMOVAL: byNoiseRemovalLevel = 4\n"
                      "Bits Per Channel = 8\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Grey Channel = unknown type: 0x3\nScan Method = unknown type: 0x4\nFeed Edge = top edge\n"),
            std::string::npos);
}

// The members the three feeder records share.
template <class R>
R FeederRecord() {
  // The braces zero the whole record, so members that only the larger feeder records have start as
  // 0 and show as FALSE or are left out.
  R caps{};
  caps.byHasADF = 1;
  SetText(caps.byModelNumber, "ADF-1");
  caps.wADFType = 1;
  caps.wOpticalResolution = 600;
  caps.wMaximumXResolution = 600;
  caps.wMaximumYResolution = 600;
  caps.wMinimumResolution = 100;
  caps.dwMaximumWidth = 2550;
  caps.dwMinimumWidth = 1000;
  caps.dwMaximumHeight = 4200;
  caps.dwMinimumHeight = 1000;
  caps.dwScanModesSupported = 0x1;
  caps.wGreyChannelsSupported = 0x8;
  caps.dwGammaEntriesPerChannel = 1024;
  caps.dwGammaMaxEntryValue = 1023;
  caps.dwGammaBytesPerEntry = 2;
  caps.wMaxGreyCCDResolution = 300;  // no grey CCD: not shown
  return caps;
}

// The text for FeederRecord without a title, as each record type has its own. A change to a value
// there needs the same change here.
constexpr char kFeederLines[] = R"(Has ADF = TRUE
Model Number = ADF-1
ADF Type = Scroll Fed
OpticalResolution = 600
Maximum X Resolution = 600
Maximum Y Resolution = 600
Minimum Resolution = 100
Maximum Width = 2550
Minimum Width = 1000
Maximum Height = 4200
Minimum Height = 1000
Scan Modes Supported = COLOR
Scan Options Supported = 
Grey Channels Supported = NTSC grey
Gamma Entries Per Channel = 1024
Gamma Maximum Entry Value = 1023
Gamma Bytes Per Entry = 2
)";

// The part that ADF2 and ADF3 add after the shared lines, matching Feeder2Record. The page length
// line says FALSE because that member is left at 0.
constexpr char kFeeder2Lines[] = R"(ADF can detect end of page = TRUE
ADF can feed and detect page length = FALSE
ADF Options Supported = T_ADF_DUPLEX| T_ADF_MULTIPAGE_FLOW| T_ADF_OVERSCAN
Maximum Width Duplex = 2500
Minimum Width Duplex = 900
Maximum Height Duplex = 4100
Minimum Height Duplex = 950
Long Page Maximum Height = 9000
Duplex Long Page Maximum Height = 8000
Overscan Y Delta (300 dpi):30
)";

template <class R>
R Feeder2Record() {
  // The shared members are filled first, so kFeederLines fits these records unchanged.
  R caps = FeederRecord<R>();
  caps.byADFCanDetectEndOfPage = 1;
  // 0x805 is 0x1 + 0x4 + 0x800, the three names in the options line. One of them is overscan,
  // which also lets the Y delta line appear.
  caps.dwADFOptionsSupported = 0x805;
  caps.dwDuplexMaximumWidth = 2500;
  caps.dwDuplexMinimumWidth = 900;
  caps.dwDuplexMaximumHeight = 4100;
  caps.dwDuplexMinimumHeight = 950;
  caps.dwLongPageMaximumHeight = 9000;
  caps.dwDuplexLongPageMaximumHeight = 8000;
  caps.dwOverscanYDelta = 30;
  return caps;
}

TEST_F(RecordDumpTest, FeederCapabilities) {
  EXPECT_TRUE(log_.DumpADFCapabilities(FeederRecord<ADF_CAPABILITIES>(), 0));
  EXPECT_EQ(TakeOutput(), std::string(" << ADF CAPABILITIES >>> \n") + kFeederLines);

  ADF2_CAPABILITIES caps2 = Feeder2Record<ADF2_CAPABILITIES>();
  EXPECT_TRUE(log_.DumpADF2Capabilities(caps2, 0));
  EXPECT_EQ(TakeOutput(), std::string(" << ADF2_CAPABILITIES >>> \n") + kFeederLines + kFeeder2Lines);
  caps2.dwADFOptionsSupported = 0x12;  // no overscan: no delta line
  log_.DumpADF2Capabilities(caps2, 0);
  // The search is case sensitive, so it looks for the "Overscan Y Delta" label; the option name is
  // written in capitals.
  EXPECT_EQ(TakeOutput().find("Overscan"), std::string::npos);

  ADF3_CAPABILITIES caps3 = Feeder2Record<ADF3_CAPABILITIES>();
  // The toggle's two members are set and the page order member is not, so the text shows both TRUE
  // and FALSE. Type 0x3 has two bits and gives two names.
  caps3.byHasHWDuplexToggle = 1;
  caps3.wHWDuplexToggleType = 0x3;
  EXPECT_TRUE(log_.DumpADF3Capabilities(caps3, 0));
  EXPECT_EQ(TakeOutput(), std::string(" << ADF3_CAPABILITIES >>> \n") + kFeederLines + kFeeder2Lines +
                              "ADF has Hardware Duplex toggle = TRUE\n"
                              "ADF reverses page order = FALSE\n"
                              "ADF Hardware Duplex toggle type: T_STATE_CHANGEABLE| T_SW_CONTROL\n");
}

TEST_F(RecordDumpTest, TransparencyCapabilities) {
  XPA_CAPABILITIES xpa{};
  xpa.byHasXPA = 1;
  SetText(xpa.byModelNumber, "XPA");
  xpa.wLampWarmupTime = 30;
  xpa.wOpticalResolution = 2400;
  xpa.wMaximumXResolution = 4800;
  xpa.wMaximumYResolution = 4800;
  xpa.wMinimumResolution = 200;
  xpa.dwMaximumWidth = 600;
  xpa.dwMinimumWidth = 100;
  xpa.dwMaximumHeight = 2700;
  xpa.dwMinimumHeight = 100;
  // 0x9 is 0x1 COLOR plus 0x8 COLOR_S3L.
  xpa.dwScanModesSupported = 0x9;
  // 0x2010 is 0x10 IR plus 0x2000 T_SHARPSMOOTH. Without 0x1000 the dump ends at the sharpen lines
  // and has no noise removal line.
  xpa.dwScanOptionsSupported = 0x2010;
  xpa.wGreyChannelsSupported = 0x1;
  SetBytes(xpa.byColorBitsPerChannel, {16});
  // Zeros at the start are skipped as well, so the list is "16" with no comma before it.
  SetBytes(xpa.byGreyBitsPerChannel, {0, 0, 16});
  xpa.dwGammaEntriesPerChannel = 4096;
  xpa.dwGammaMaxEntryValue = 65535;
  xpa.dwGammaBytesPerEntry = 2;
  xpa.wRotation = 90;
  xpa.byCanSharpen = 1;
  xpa.byCanSmooth = 1;
  EXPECT_TRUE(log_.DumpXPACapabilities(xpa, 0));
  EXPECT_EQ(TakeOutput(), R"( << XPA CAPABILITIES >>> 
Has XPA = TRUE
Model Number = XPA
Lamp Warmup Time = 30
OpticalResolution = 2400
Maximum X Resolution = 4800
Maximum Y Resolution = 4800
Minimum Resolution = 200
Maximum Width = 600
Minimum Width = 100
Maximum Height = 2700
Minimum Height = 100
Scan Modes Supported = COLOR| COLOR_S3L
Scan Options Supported = IR| T_SHARPSMOOTH
Grey Channels Supported = red
Gamma Table Size (obsolete)= 0
Supported Color Bits per pixel = 16
Supported Grey Bits per pixel = 16
Gamma Entries Per Channel = 4096
Gamma Maximum Entry Value = 65535
Gamma Bytes Per Entry = 2
Rotation = 90
Can Sharpen = TRUE
Can Smooth = TRUE
Sharp/Smooth default = 0
)");

  XPA3_CAPABILITIES xpa3{};
  xpa3.byHasXPA = 1;
  SetText(xpa3.byModelNumber, "TMA");
  xpa3.wLampWarmupTime = 20;
  xpa3.byCanDetectTemplate = 1;
  xpa3.wNumTemplates = 3;
  // Used for two dumps: alone while the rotation bytes are 0, which gives no line, and with the
  // extra line once they are set.
  const std::string head = R"( << XPA3_CAPABILITIES >>> 
Has XPA = TRUE
Model Number = TMA
Lamp Warmup Time = 20
Hardware Template Detect = TRUE
Number of supported templates = 3
)";
  EXPECT_TRUE(log_.DumpXPA3Capabilities(xpa3, 0));
  EXPECT_EQ(TakeOutput(), head);
  xpa3.dwMaxRotationBytes = 5000;
  log_.DumpXPA3Capabilities(xpa3, 0);
  EXPECT_EQ(TakeOutput(), head + "Max XPA HW rotation bytes = 5000\n");
}

TEST_F(RecordDumpTest, TemplateAndMediaCapabilities) {
  TEMPLATE_CAPABILITIES slide{};
  slide.wTemplateType = 2;
  // 3 is shown as negative. Further down, 0 is unknown for this member, so a record that was never
  // filled does not pass for a real media type.
  slide.byDefaultMediaType = 3;
  slide.dwMaximumWidth = 300;
  slide.dwMinimumWidth = 10;
  slide.dwMaximumHeight = 2700;
  slide.dwMinimumHeight = 10;
  slide.byMirror = 1;
  EXPECT_TRUE(log_.DumpTemplateCapabilities(slide, 0));
  EXPECT_EQ(TakeOutput(), R"( << TEMPLATE CAPABILITIES >>> 
Template Type = TEMPLATE_STRIP
byDefaultMediaType = negative
Maximum Width = 300
Minimum Width = 10
Maximum Height = 2700
Minimum Height = 10
Rotation = 0
Mirror = TRUE
)");
  // Both unknown values are checked as neighbouring lines, which also fixes their order.
  slide.wTemplateType = 9;
  slide.byDefaultMediaType = 0;
  log_.DumpTemplateCapabilities(slide, 0);
  EXPECT_NE(TakeOutput().find("Template Type = unknown type: 0x9\nbyDefaultMediaType = unknown type: 0x0\n"),
            std::string::npos);

  MEDIA_CAPABILITIES media{};
  media.wOpticalResolution = 2400;
  media.wMaximumXResolution = 2400;
  media.wMaximumYResolution = 2400;
  media.wMinimumResolution = 50;
  media.wMaxGreyCCDResolution = 2400;
  media.dwScanModesSupported = 0x2;
  // 0x1010 is 0x10 IR plus 0x1000 T_NOISE_REMOVAL, the reverse of the transparency record: a noise
  // removal line but no sharpen lines.
  media.dwScanOptionsSupported = 0x1010;
  // 0x30 is 0x10 grey CCD plus 0x20 grey CCD emulation; the first brings in the resolution line
  // set above.
  media.wGreyChannelsSupported = 0x30;
  SetBytes(media.byColorBitsPerChannel, {8});
  SetBytes(media.byGreyBitsPerChannel, {8});
  media.dwGammaEntriesPerChannel = 256;
  media.dwGammaMaxEntryValue = 255;
  media.dwGammaBytesPerEntry = 1;
  media.byNoiseRemovalDefault = 1;
  EXPECT_TRUE(log_.DumpMediaCapabilities(media, 0));
  EXPECT_EQ(TakeOutput(), R"( << MEDIA CAPABILITIES >>> 
OpticalResolution = 2400
Maximum X Resolution = 2400
Maximum Y Resolution = 2400
Minimum Resolution = 50
Scan Modes Supported = GREYSCALE
Scan Options Supported = IR| T_NOISE_REMOVAL
Grey Channels Supported = grey CCD| grey CCD emulation
Supported Color Bits per pixel = 8
Supported Grey Bits per pixel = 8
Gamma Entries Per Channel = 256
Gamma Maximum Entry Value = 255
Gamma Bytes Per Entry = 1
Maximum optical Grey CCD resolution = 2400
Noise Removal default = 1
)");
}

TEST_F(RecordDumpTest, ResolutionCapabilities) {
  RES_CAPABILITIES res{};
  res.wDiscreteCount = 2;
  res.wContinuousCount = 1;
  res.wScanMethod = 3;
  // The member is in hundredths of a percent: 15000 is shown as 150.
  res.dwXMagnification = 15000;
  // The multiplier is signed, so -1 must come out as it is. The byte lists are left empty here and
  // filled by SetBytes on the next line.
  res.Discrete[0] = {{300, 300, 300, 300}, -1, 1, 1, 0x3, {}, {}};
  SetBytes(res.Discrete[0].byBitsPerChannel, {8, 0, 16});
  res.Discrete[1] = {{600, 600, 600, 600}, 2, 3, 0, 0x4, {}, {}};
  SetBytes(res.Discrete[1].byBitsPerChannel, {1});
  // The text does not follow the order of the members: 75, 150, 1200, 2400 is printed as 75, 1200,
  // 150, 2400.
  res.Continuous[0] = {{75, 150, 1200, 2400}, 1, 1, 0, {}, 0x1, {}, {}, {}};
  // Bits per channel are printed for discrete entries but not for continuous ones, so this 8
  // appears nowhere in the expected text.
  SetBytes(res.Continuous[0].byBitsPerChannel, {8});
  EXPECT_TRUE(log_.DumpResCapabilities(res, 0));
  EXPECT_EQ(TakeOutput(), R"( << RES_CAPABILITIES >>> 
Use Legacy Values = FALSE
Discrete resolution count = 2
Continuous resolution count = 1
Scan Method = transparency negative
X Magnification % = 150
DISCRETE_RESOLUTION2 [0] = 300, 300, 300, 300
Multiplier = -1
Number of CCDs = 1
Native Resolution = TRUE
Scan Modes Supported = T_COLOR| T_GREYSCALE
Bits per channel = 8, 16
DISCRETE_RESOLUTION2 [1] = 600, 600, 600, 600
Multiplier = 2
Number of CCDs = 3
Native Resolution = FALSE
Scan Modes Supported = T_BW
Bits per channel = 1
CONTINUOUS_RESOLUTION2 [0] = 75, 1200, 150, 2400
X and Y must be equal = TRUE
)");

  // Counts from the device never reach past the entries the record holds.
  res.dwUseLegacyValues = 1;
  // A magnification of 0 is shown as the word "none" and not as 0.
  res.dwXMagnification = 0;
  // The record has room for 30 discrete and 31 continuous entries. Both counts are far beyond
  // that, and a loop that trusted them would read past the record.
  res.wDiscreteCount = 500;
  res.wContinuousCount = 0xFFFF;
  log_.DumpResCapabilities(res, 0);
  const std::string text = TakeOutput();
  EXPECT_NE(text.find("Use Legacy Values = TRUE\n"), std::string::npos);
  EXPECT_NE(text.find("X Magnification % = none\n"), std::string::npos);
  // The last entry that fits must be there and the next one must not: [29] but not [30] for
  // discrete, [30] but not [31] for continuous.
  EXPECT_NE(text.find("DISCRETE_RESOLUTION2 [29] = "), std::string::npos);
  EXPECT_EQ(text.find("DISCRETE_RESOLUTION2 [30]"), std::string::npos);
  EXPECT_NE(text.find("CONTINUOUS_RESOLUTION2 [30] = "), std::string::npos);
  EXPECT_EQ(text.find("CONTINUOUS_RESOLUTION2 [31]"), std::string::npos);
}

}  // namespace
