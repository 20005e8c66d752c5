/*
 * Writes and reads scan packets lying one behind another in a CDR stream: a marker, an octet for
 * the byte order, then the record.
 */
#include "sim/scan_packet.h"

#include <algorithm>

#include "sim/record_codec.h"

namespace sim {

void PutScanPacket(CdrWriter& page, const ScanPacket& packet, const PacketMarker& marker) {
  page.put_raw(marker);
  page.put_octet(static_cast<uint8_t>(page.order()));
  PutRecord(page, packet);
}

std::vector<uint8_t> EncodePage(const std::vector<ScanPacket>& packets, ByteOrder order) {
  CdrWriter page(order, 0);
  for (const ScanPacket& p : packets) PutScanPacket(page, p);
  return page.take();
}

bool GetScanPacket(CdrReader& page, ScanPacket& out, PacketMarker* marker) {
  std::vector<uint8_t> head;
  // The marker is not compared with the expected one; a caller that cares passes `marker` and
  // looks for itself.
  if (!page.get_raw(marker ? marker->size() : kPacketMarker.size(), head)) return false;
  if (marker) std::copy(head.begin(), head.end(), marker->begin());
  uint8_t order = 0;
  if (!page.get_octet(order)) return false;
  // Switched before the record is read, so each packet may have its own byte order.
  page.set_order(ByteOrderFromOctet(order));
  return GetRecord(page, out);
}

}  // namespace sim
