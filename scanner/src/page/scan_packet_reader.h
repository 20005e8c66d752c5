// Reads one scan packet off the data channel: a four-octet marker, the
// byte-order octet, then the ScanPacket members in CDR. Each packet is read
// through a stream of its own, so its order octet holds for it alone (a
// little-endian packet after a big-endian one is read unswapped again).
//
// The header is checked as it is read: a value no packet has (a broker
// message's magic for a marker, a flag octet other than 0 or 1, an
// orientation outside 1-4, a count past the cap) means the channel is out of
// step with the packets, and nothing of what follows can be trusted.
#pragma once
#include "page/data_channel.h"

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
  kNothing,        // not one octet of a packet came: the channel is still in step
  kMarkerOrOrder,  // the marker or the byte-order octet could not be read
  kPacket,         // the packet itself could not be read (cut or silent part-way)
  kOutOfStep,      // a header value no packet has
};

PacketReadResult ReadScanPacket(DataChannel& channel, const ScanPacketLimits& limits, ScanPacketData& out);
