// The data channel as the scanner writes it. After StartPage the page's
// packets follow on the same connection, each a four-octet marker, a
// byte-order octet, then a CDR ScanPacket in that order. Alignment counts
// from the first octet of the page's data, so every packet starts at a
// multiple of 4: three pad octets follow the order octet.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/cdr.h"
#include "sim/scan_records.h"

namespace sim {

using PacketMarker = std::array<uint8_t, 4>;
inline constexpr PacketMarker kPacketMarker = {'S', 'C', 'A', 'N'};

// Appends one packet to a page stream; the writer's byte order is the
// packet's.
void PutScanPacket(CdrWriter& page, const ScanPacket& packet,
                   const PacketMarker& marker = kPacketMarker);
// A whole page's octets.
std::vector<uint8_t> EncodePage(const std::vector<ScanPacket>& packets,
                                ByteOrder order = ByteOrder::kLittle);
// Reads one packet; the order octet switches the reader's byte order.
bool GetScanPacket(CdrReader& page, ScanPacket& out, PacketMarker* marker = nullptr);

}  // namespace sim
