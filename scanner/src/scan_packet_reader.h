// Reads one scan packet off the data channel: a four-octet marker, the
// byte-order octet, then the ScanPacket members in CDR. Each packet is read
// through a stream of its own, so its order octet holds for it alone (a
// little-endian packet after a big-endian one is read unswapped again).
#pragma once
#include "data_channel.h"

#include <cstdint>
#include <vector>

struct ScanPacketData {
  std::vector<uint8_t> buffer;
  uint32_t imageOrientation = 0;
  uint32_t stitchOrientation = 0;
  bool endOfPage = false;
  bool jobCancelled = false;
  bool endOfJob = false;
  uint32_t totalLines = 0;
};

struct ScanPacketLimits {
  uint32_t max_buffer;   // the largest image buffer one packet may carry
  uint32_t timeout_ms;   // bound on each wait for the device
  bool apply_order;      // the ticket's transport honours the order octet
};

enum class PacketReadResult {
  kOk,
  kMarkerOrOrder,  // the marker or the byte-order octet could not be read
  kPacket,         // the packet itself could not be read (cut, silent, too long)
};

PacketReadResult ReadScanPacket(DataChannel& channel, const ScanPacketLimits& limits, ScanPacketData& out);
