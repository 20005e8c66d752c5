// The records on the wire: hand-derived golden octets of the job tickets and
// the scan packet, every record against the simulated scanner's own encoder
// in both byte orders, reads that replace what a record held, and hostile or
// cut input.
#include "largest_allocation.h"
#include "scan/constants.h"
#include "scan/records.h"
#include "sim/device_profile.h"
#include "ticket_golden.h"
#include "wire_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

TEST(RecordWire, ScanSettings2WithoutToneMapOrHostIs79Octets) {
  ScanSettings2 ticket = usb_ticket2();
  const Golden golden = usb_ticket2_octets();
  ASSERT_EQ(golden.little.size(), 79u);
  ScanSettings2 back;
  check_golden(ticket, golden, back);
  EXPECT_EQ(back.usbSubclass(), 0xCC);
  EXPECT_TRUE(back.hostName().is_null());
}

TEST(RecordWire, ScanSettings2WithToneMapAndHost) {
  ScanSettings2 ticket = ip_ticket2();
  const Golden golden = ip_ticket2_octets();
  ASSERT_EQ(golden.little.size(), 347u);
  ScanSettings2 back;
  check_golden(ticket, golden, back);
  ASSERT_EQ(back.gammaTable().length(), 256u);
  EXPECT_EQ(back.gammaTable().buffer()[1], 254);
  EXPECT_EQ(std::string(back.hostName().c_str()), "192.168.0.10");
}

TEST(RecordWire, ScanSettingsCarriesItsArrayAndBothBindings) {
  ScanSettings ticket = ip_ticket();
  const Golden golden = ip_ticket_octets();
  ASSERT_EQ(golden.little.size(), 352u);
  ScanSettings back;
  check_golden(ticket, golden, back);
  EXPECT_EQ(back.gammaTable()[255], 0);
  EXPECT_EQ(back.usbBinding().usb_subclass(), 0xCC);
}

TEST(RecordWire, AScanPacketWithoutDataGoesStraightToItsOrientation) {
  ScanPacket packet;
  packet.imageOrientation(ORIENTATION_NORMAL);
  packet.stitchOrientation(ORIENTATION_NORMAL);
  packet.endOfPage(1);
  packet.endOfJob(5);
  packet.totalLines(16);
  const Bytes little = {
      0, 0, 0, 0,     // buffer: count 0
      0x01, 0, 0, 0,  // imageOrientation
      0x01, 0, 0, 0,  // stitchOrientation
      0x01, 0, 0x01,  // endOfPage, jobCancelled, endOfJob (5 goes out as 1)
      0,              // pad to 16
      0x10, 0, 0, 0,  // totalLines 16
  };
  const Bytes big = big_endian_of(little, {4, 4, 4, 0, 4, 4});
  EXPECT_EQ(written(packet, false), little);
  EXPECT_EQ(written(packet, true), big);
  ScanPacket back;
  ASSERT_TRUE(read_into(back, big, true));
  EXPECT_EQ(back.buffer().length(), 0u);
  EXPECT_EQ(back.endOfJob(), 1);
  EXPECT_EQ(back.totalLines(), 16u);
}

// The simulated scanner's capabilities, with seven colour modes on the platen.
sim::ScanCapabilities2 seven_mode_capabilities() {
  sim::ScanCapabilities2 caps = sim::DefaultDevice().capabilities;
  auto& modes = caps.inputSources.at(0).colorModes;
  sim::ColorMode2 extra = modes.at(0);
  extra.colorModeType = 7;  // one of the service's own, passed through unchanged
  modes.push_back(extra);
  extra.colorModeType = COLOR_MODE_COLOR_S3L;
  extra.greyChannels = {GREY_CHANNEL_RED};
  modes.push_back(extra);
  EXPECT_EQ(modes.size(), 7u);
  return caps;
}

struct CrossRow {
  const char* name;
  std::function<Bytes(bool)> sim_octets;
  std::function<std::unique_ptr<_Cindral_TxType>()> make;
};

template <class Ours, class SimRecord>
CrossRow cross(const char* name, SimRecord sim_record) {
  return {name, [sim_record](bool big) { return sim_written(sim_record, big); },
          [] { return std::unique_ptr<_Cindral_TxType>(new Ours); }};
}

// Every record read from the simulated scanner's encoding and written back
// by the broker gives the same octets, in both byte orders.
TEST(RecordWire, EveryRecordMatchesTheSimulatedScannersEncoding) {
  const sim::DeviceProfile device = sim::DefaultDevice();
  sim::ScanSettings2 ticket2;
  ticket2.basics = {600, 600, 10, 2000, 20, 3000, 2, 4, 4, 3, 5, 24, 1, 0, 1};
  ticket2.gammaTable = {1, 2, 3};
  ticket2.transportType = 2;
  ticket2.port = 4321;
  ticket2.hostName = "127.0.0.1";
  sim::ScanSettings ticket;
  ticket.basics = ticket2.basics;
  ticket.duplexFirstPreference = 1;
  ticket.gammaTable[7] = 77;
  ticket.ipBinding = {4321, "h"};
  ticket.usbBinding = {255, 204, 0};
  ticket.reservationId = 5;
  sim::ScanCapabilities2x ex = device.capabilities_ex;
  ex.mayNeedRealignment = 1;
  ex.inputSources.at(0).needsQuantization = 1;
  sim::ScanPacket packet;
  packet.buffer = {0xFF, 0xD8, 0xFF};
  packet.endOfPage = 1;
  packet.totalLines = 99;
  sim::RealignmentData realignment;
  realignment.channel_offsets = {0, 4, 8};
  realignment.offsets = {1, 2, 3, 4, 5};
  realignment.offsets_size = 9;

  const CrossRow rows[] = {
      cross<ScanCapabilities2>("ScanCapabilities2", seven_mode_capabilities()),
      cross<ScanCapabilities>("ScanCapabilities", sim::FirstGeneration(seven_mode_capabilities())),
      cross<ScanCapabilities2x>("ScanCapabilities2x", ex),
      cross<ScanSettings2>("ScanSettings2", ticket2),
      cross<ScanSettings>("ScanSettings", ticket),
      cross<ScanStatus>("ScanStatus", sim::ScanStatus{2, 17}),
      cross<ScanPacket>("ScanPacket", packet),
      cross<RealignmentInfo>("RealignmentInfo", sim::RealignmentInfo{0, 1, 2550, 12, 3}),
      cross<RealignmentData>("RealignmentData", realignment),
  };
  for (const CrossRow& r : rows) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (big ? " big-endian" : " little-endian"));
      const std::unique_ptr<_Cindral_TxType> ours = r.make();
      const Bytes wire = r.sim_octets(big);
      ASSERT_TRUE(read_into(*ours, wire, big));
      EXPECT_EQ(written(*ours, big), wire);
    }
  }
}

// The sequence of seven modes spans chunks on both sides: grown element by
// element before a read, and read into storage that already had one element.
TEST(RecordWire, ScanCapabilities2WithSevenColourModesRoundTrips) {
  ASSERT_LT(MS_Seq<ColorMode2>::kSmallestChunk, 7u) << "seven modes take more than one chunk";
  const Bytes sim_little = sim_written(seven_mode_capabilities(), false);
  ScanCapabilities2 caps;
  ASSERT_TRUE(caps.inputSources().set_length(1));
  ASSERT_TRUE(caps.inputSources()[0].colorModes().set_length(1));
  ASSERT_TRUE(read_into(caps, sim_little));
  const _VEK_Sequence<ColorMode2>& modes = caps.inputSources()[0].colorModes();
  ASSERT_EQ(modes.length(), 7u);
  EXPECT_NE(modes.first_chunk()->next, nullptr);
  EXPECT_EQ(modes[5].colorModeType(), 7u);
  EXPECT_EQ(modes[6].colorModeType(), COLOR_MODE_COLOR_S3L);
  EXPECT_EQ(modes[6].greyChannels()[0], GREY_CHANNEL_RED);
  EXPECT_EQ(std::string(caps.modelId().c_str()), "ScanSim FB-ADF 1200");

  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    ScanCapabilities2 back;
    ASSERT_TRUE(read_into(back, written(caps, big), big));
    EXPECT_EQ(written(back, false), sim_little);
  }
}

// An inout record takes the device's version: sequences shrink or grow to
// the received length, strings and numbers are replaced.
TEST(RecordWire, ReadingReplacesWhatTheRecordHeld) {
  RealignmentData data;
  ASSERT_TRUE(data.offsets().set_length(5));
  data.offsets()[4] = 0xBEEF;
  data.offset_read(3);
  sim::RealignmentData reply;
  reply.channel_offsets = {0, 2, 4};
  reply.offsets = {7, 8};
  reply.offsets_size = 5;
  reply.offset_read = 3;
  ASSERT_TRUE(read_into(data, sim_written(reply)));
  EXPECT_EQ(data.offsets().length(), 2u);
  EXPECT_EQ(data.offsets()[1], 8);
  EXPECT_EQ(data.channel_offsets().length(), 3u);
  EXPECT_EQ(data.offsets_size(), 5u);

  ScanSettings2 ticket;
  ticket.hostName(_Cindral_String("old-host"));
  unsigned char table[4] = {1, 2, 3, 4};
  ASSERT_EQ(ticket.gammaTable().replace(table, 4, CINDRAL_COPY), 1);
  sim::ScanSettings2 verified;
  verified.hostName = "new";
  ASSERT_TRUE(read_into(ticket, sim_written(verified)));
  EXPECT_EQ(std::string(ticket.hostName().c_str()), "new");
  EXPECT_EQ(ticket.gammaTable().length(), 0u);
}

// Counts a peer sends are checked against what can still arrive (or a cap
// when the end is unknown) before anything is allocated for them.
TEST(RecordWire, HostileCountsFailWithoutALargeAllocation) {
  const Bytes wire = sim_written(sim::DefaultDevice().capabilities);
  struct Row {
    const char* name;
    size_t at;  // the count's offset in `wire`
    uint32_t count;
  };
  const Row rows[] = {
      {"modelId 2^32-1", 0, 0xFFFFFFFFu},
      {"inputSources 2^32-1", 24, 0xFFFFFFFFu},
      {"inputSources 2^31-16", 24, 0x7FFFFFF0u},
      {"colorModes 2^32-16", 52, 0xFFFFFFF0u},
      {"colorModes 100000", 52, 100000},
  };
  ASSERT_EQ(wire[24], 3) << "three sources";
  ASSERT_EQ(wire[52], 5) << "five modes";
  for (const Row& row : rows) {
    for (bool end_known : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (end_known ? ", end known" : ", end unknown"));
      if (!end_known && row.count == 100000) continue;  // without an end, within the cap: a fair count
      Bytes hostile = wire;
      std::memcpy(hostile.data() + row.at, &row.count, 4);
      ScanCapabilities2 caps;
      LargestAllocation::reset();
      EXPECT_FALSE(read_into(caps, hostile, false, end_known));
      EXPECT_LT(LargestAllocation::largest(), size_t(4) << 20);
    }
  }
}

TEST(RecordWire, ACutRecordFailsAndKeepsWhatWasRead) {
  sim::ScanSettings2 sent;
  sent.basics.xResolution = 1200;
  sent.hostName = "10.1.1.1";
  const Bytes wire = sim_written(sent);
  for (size_t cut : {size_t(0), size_t(3), size_t(50), size_t(60), size_t(74), wire.size() - 1}) {
    SCOPED_TRACE(cut);
    ScanSettings2 ticket;
    ticket.usbProtocol(9);
    EXPECT_FALSE(read_into(ticket, Bytes(wire.begin(), wire.begin() + long(cut))));
    EXPECT_EQ(ticket.xResolution(), cut >= 4 ? 1200 : 0);
    EXPECT_EQ(ticket.usbProtocol(), 9) << "the last member was never reached";
  }
}

}  // namespace
