// Capability, status and realignment records against octets worked out by
// hand from the record layouts and the CDR rules, never from an encoder of
// ours: each row is read in both byte orders, its fields checked, and
// written back octet for octet.
#include "scan/constants.h"
#include "scan/records.h"
#include "ticket_golden.h"
#include "wire_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One platen of 2550 x 3508 at 300 per inch with one sYCC mode, as both
// generations of the capability record carry it: the first generation's
// nested window, ranges and feeder properties take exactly the octets of the
// second generation's flat members.
const Bytes kCapabilities = {
    0x02, 0, 0, 0,     // 0: modelId: 2 characters, no NUL counted
    'F', 'B', 0, 0,    // 4: "FB", pad to 8
    0x01, 0, 0, 0,     // 8: inputSources: count 1
    0, 0, 0, 0,        // 12: xStart 0 (cleanWindow.xStart)
    0xF6, 0x09, 0, 0,  // 16: xExtent 2550
    0, 0, 0, 0,        // 20: yStart 0
    0xB4, 0x0D, 0, 0,  // 24: yExtent 3508
    0x01, 0, 0, 0,     // 28: online (one octet), pad to 32
    0x03, 0, 0, 0,     // 32: inputSourceType platen
    0x01, 0, 0, 0,     // 36: colorModes: count 1
    0x04, 0, 0, 0,     // 40: colorModeType sYCC
    0x01, 0x00, 0, 0,  // 44: previewSupported, rgbPixelOrder, pad to 48
    0x01, 0, 0, 0,     // 48: greyChannels: count 1
    0x05, 0, 0, 0,     // 52: NTSC
    0x00, 0, 0, 0,     // 56: bwDither, pad to 60
    0x18, 0, 0, 0,     // 60: bitDepth 24
    0x4B, 0, 0, 0,     // 64: minimumXResolution 75 (xResolution.minimum)
    0xB0, 0x04, 0, 0,  // 68: maximumXResolution 1200
    0x4B, 0, 0, 0,     // 72: minimumYResolution 75
    0x60, 0x09, 0, 0,  // 76: maximumYResolution 2400
    0x02, 0, 0, 0,     // 80: compressionTypes: count 2
    0x01, 0, 0, 0,     // 84: none
    0x02, 0, 0, 0,     // 88: JPEG
    0x01, 0, 0, 0,     // 92: minCompressionQFactor 1 (compressionQFactor.minimum)
    0x64, 0, 0, 0,     // 96: maxCompressionQFactor 100
    0x00, 0x01, 0x00,  // 100: adfReverseOrder, detectEndOfPage, scrollFed
    0,                 // 103: pad to 104
    0x02, 0, 0, 0,     // 104: duplexOutputOrientations: count 2
    0x01, 0, 0, 0,     // 108: normal
    0x03, 0, 0, 0,     // 112: row mirror
    0x01, 0, 0, 0,     // 116: coordinates 300 per inch
    0x1E, 0, 0, 0,     // 120: maxFrontPanelEntries 30
    0x51, 0x04, 0, 0,  // 124: scanVendor 0x451
};
const Bytes kCapabilitiesBig = big_endian_of(
    kCapabilities, {4, 0, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 0, 4, 4, 4, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4,
                    4, 4, 4, 4, 4});

// A device that may need realignment, with a quantising platen and a feeder.
const Bytes kCapabilitiesEx = {
    0x03, 0, 0, 0,           // 0: modelId: 3 characters
    'S', 'I', 'M', 0,        // 4: "SIM", pad to 8
    0x01, 0, 0, 0,           // 8: mayNeedRealignment 1
    0x02, 0, 0, 0,           // 12: inputSources: count 2
    0x01, 0, 0, 0,           // 16: needsQuantization (one octet), pad to 20
    0x03, 0, 0, 0,           // 20: inputSourceType platen
    0x01, 0, 0, 0,           // 24: quantization: count 1
    0x01, 0, 0, 0,           // 28: colorModeType sRGB
    0x08, 0, 0, 0,           // 32: bitDepth 8
    0x9C, 0xFF, 0xFF, 0xFF,  // 36: minQuantRes -100
    0x58, 0x02, 0, 0,        // 40: maxQuantRes 600
    0x03, 0, 0, 0,           // 44: NumCCD 3
    0x02, 0, 0, 0,           // 48: Multiplier 2
    0xFB, 0xFF, 0xFF, 0xFF,  // 52: xMagCorrect -5
    0x00, 0, 0, 0,           // 56: needsQuantization, pad to 60
    0x01, 0, 0, 0,           // 60: inputSourceType feeder
    0, 0, 0, 0,              // 64: quantization: count 0
    0, 0, 0, 0,              // 68: xMagCorrect 0
};
const Bytes kCapabilitiesExBig =
    big_endian_of(kCapabilitiesEx, {4, 0, 4, 4, 4, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4});

TEST(RecordGolden, ScanCapabilities2WithItsInputSourceAndColourMode) {
  ASSERT_EQ(kCapabilities.size(), 128u);
  ScanCapabilities2 caps, back;
  ASSERT_TRUE(read_into(caps, kCapabilitiesBig, true));
  EXPECT_EQ(std::string(caps.modelId().c_str()), "FB");
  ASSERT_EQ(caps.inputSources().length(), 1u);
  const InputSource2& source = caps.inputSources()[0];
  EXPECT_EQ(source.yExtent(), 3508);
  EXPECT_EQ(source.online(), 1);
  EXPECT_EQ(source.inputSourceType(), INPUT_SOURCE_PLATEN);
  ASSERT_EQ(source.colorModes().length(), 1u);
  const ColorMode2& mode = source.colorModes()[0];
  EXPECT_EQ(mode.colorModeType(), COLOR_MODE_SYCC);
  ASSERT_EQ(mode.greyChannels().length(), 1u);
  EXPECT_EQ(mode.greyChannels()[0], GREY_CHANNEL_NTSC);
  EXPECT_EQ(mode.maximumYResolution(), 2400);
  ASSERT_EQ(mode.compressionTypes().length(), 2u);
  EXPECT_EQ(mode.compressionTypes()[1], COMPRESSION_JPEG);
  EXPECT_EQ(mode.maxCompressionQFactor(), 100);
  EXPECT_EQ(source.detectEndOfPage(), 1);
  ASSERT_EQ(source.duplexOutputOrientations().length(), 2u);
  EXPECT_EQ(source.duplexOutputOrientations()[1], ORIENTATION_ROW_MIRROR);
  EXPECT_EQ(caps.maxFrontPanelEntries(), 30u);
  EXPECT_EQ(caps.scanVendor(), 0x451u);
  check_golden(caps, {kCapabilities, kCapabilitiesBig}, back);
}

TEST(RecordGolden, ScanCapabilitiesNestsTheSameOctets) {
  ScanCapabilities caps, back;
  ASSERT_TRUE(read_into(caps, kCapabilities));
  ASSERT_EQ(caps.inputSources().length(), 1u);
  const InputSource& source = caps.inputSources()[0];
  EXPECT_EQ(source.cleanWindow().xExtent(), 2550);
  EXPECT_EQ(source.cleanWindow().yExtent(), 3508);
  EXPECT_EQ(source.inputSourceType(), INPUT_SOURCE_PLATEN);
  ASSERT_EQ(source.colorModes().length(), 1u);
  const ColorMode& mode = source.colorModes()[0];
  EXPECT_EQ(mode.bitDepth(), 24u);
  EXPECT_EQ(mode.xResolution().minimum(), 75);
  EXPECT_EQ(mode.xResolution().maximum(), 1200);
  EXPECT_EQ(mode.yResolution().maximum(), 2400);
  EXPECT_EQ(mode.compressionQFactor().minimum(), 1);
  EXPECT_EQ(mode.compressionQFactor().maximum(), 100);
  EXPECT_EQ(source.adfProperties().detectEndOfPage(), 1);
  ASSERT_EQ(source.adfProperties().duplexOutputOrientations().length(), 2u);
  EXPECT_EQ(source.adfProperties().duplexOutputOrientations()[0], ORIENTATION_NORMAL);
  EXPECT_EQ(caps.coordinates(), COORDINATES_300);
  check_golden(caps, {kCapabilities, kCapabilitiesBig}, back);
}

TEST(RecordGolden, ScanCapabilities2xWithQuantisation) {
  ScanCapabilities2x caps, back;
  ASSERT_TRUE(read_into(caps, kCapabilitiesEx));
  EXPECT_EQ(std::string(caps.modelId().c_str()), "SIM");
  EXPECT_EQ(caps.mayNeedRealignment(), 1u);
  ASSERT_EQ(caps.inputSources().length(), 2u);
  const InputSource2x& platen = caps.inputSources()[0];
  EXPECT_EQ(platen.needsQuantization(), 1);
  ASSERT_EQ(platen.quantization().length(), 1u);
  EXPECT_EQ(platen.quantization()[0].minQuantRes(), -100);
  EXPECT_EQ(platen.quantization()[0].Multiplier(), 2);
  EXPECT_EQ(platen.xMagCorrect(), -5);
  EXPECT_EQ(caps.inputSources()[1].inputSourceType(), INPUT_SOURCE_ADF_SIMPLEX);
  EXPECT_EQ(caps.inputSources()[1].quantization().length(), 0u);
  check_golden(caps, {kCapabilitiesEx, kCapabilitiesExBig}, back);
}

TEST(RecordGolden, StatusAndRealignmentRecords) {
  {
    SCOPED_TRACE("ScanStatus");
    const Bytes little = {
        0x02, 0, 0, 0,  // adfState 2: paper loaded
        0x11, 0, 0, 0,  // currentJobId 17
    };
    ScanStatus status, back;
    ASSERT_TRUE(read_into(status, little));
    EXPECT_EQ(status.adfState(), 2u);
    EXPECT_EQ(status.currentJobId(), 17u);
    check_golden(status, {little, big_endian_of(little, {4, 4})}, back);
  }
  {
    SCOPED_TRACE("RealignmentInfo");
    const Bytes little = {
        0x00, 0x01,        // cancel, needsRealignment: one octet each
        0, 0,              // pad to 4
        0xF6, 0x09, 0, 0,  // lColumns 2550
        0x0C, 0, 0, 0,     // lMaxOffset 12
        0x03, 0, 0, 0,     // lChannels 3
    };
    RealignmentInfo info, back;
    ASSERT_TRUE(read_into(info, little));
    EXPECT_EQ(info.needsRealignment(), 1);
    EXPECT_EQ(info.lColumns(), 2550u);
    EXPECT_EQ(info.lChannels(), 3u);
    check_golden(info, {little, big_endian_of(little, {0, 4, 4, 4, 4})}, back);
  }
  {
    SCOPED_TRACE("RealignmentData");
    const Bytes little = {
        0x00,                    // 0: cancel
        0, 0, 0,                 // 1: pad to 4
        0x03, 0, 0, 0,           // 4: channel_offsets: count 3
        0x00, 0, 0x04, 0, 0x08, 0,  // 8: 0, 4, 8 (two octets each)
        0, 0,                    // 14: pad to 16
        0x03, 0, 0, 0,           // 16: offsets: count 3
        0x07, 0, 0x23, 0x01, 0xDC, 0xFE,  // 20: 7, 0x123, 0xFEDC
        0, 0,                    // 26: pad to 28
        0x09, 0, 0, 0,           // 28: offsets_size 9
        0x03, 0, 0, 0,           // 32: offset_read 3
    };
    RealignmentData data, back;
    ASSERT_TRUE(read_into(data, little));
    ASSERT_EQ(data.channel_offsets().length(), 3u);
    EXPECT_EQ(data.channel_offsets()[2], 8);
    ASSERT_EQ(data.offsets().length(), 3u);
    EXPECT_EQ(data.offsets()[1], 0x123);
    EXPECT_EQ(data.offsets()[2], 0xFEDC);
    EXPECT_EQ(data.offsets_size(), 9u);
    EXPECT_EQ(data.offset_read(), 3u);
    check_golden(data, {little, big_endian_of(little, {0, 4, 4, 2, 2, 2, 0, 2, 4, 2, 2, 2, 0, 2, 4, 4})}, back);
  }
}

}  // namespace
