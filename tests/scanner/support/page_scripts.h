// The simulated scanner's pages as the image, scan-flow and page tests script
// them: packet sizes, a fault of the data channel after the first packets,
// and pages made of packets by hand.
#pragma once
#include "sim/page_source.h"
#include "sim/scan_packet.h"
#include "sim/scanner.h"

#include <cstdint>
#include <utility>
#include <vector>

// Raw packets of `band_rows` rows and JPEG packets of `jpeg_octets`;
// every other packet in the other byte order when `alternate`.
inline sim::PageScript PacketScript(uint32_t band_rows, bool alternate = false, uint32_t jpeg_octets = 32768) {
  sim::PageScript s;
  s.band_rows = band_rows;
  s.alternate_order = alternate;
  s.jpeg_packet_octets = jpeg_octets;
  return s;
}

// A page whose data channel meets `fault` after its first two whole packets.
inline sim::PageScript FaultScript(sim::PageScript::Fault fault, uint32_t band_rows, uint32_t jpeg_octets = 32768) {
  sim::PageScript s = PacketScript(band_rows, false, jpeg_octets);
  s.fault = fault;
  s.fault_after_packets = 2;
  return s;
}

// A page of hand-made packets: the last ends the page at `total_lines`, and
// the job with it when `end_of_job`.
inline sim::PagePush HandMadePage(std::vector<sim::ScanPacket> packets, uint32_t total_lines, bool end_of_job) {
  packets.back().endOfPage = 1;
  packets.back().endOfJob = end_of_job ? 1 : 0;
  packets.back().totalLines = total_lines;
  return sim::PagePush(sim::EncodePage(packets));
}
