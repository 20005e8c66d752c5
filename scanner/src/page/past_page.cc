#include "page/past_page.h"

#include "page/connection_channel.h"
#include "page/scan_packet_reader.h"

#include "os/timeouts.h"

#include <algorithm>
#include <memory>

bool PastPageFrames::pass(_Cindral_Transport_ListeningPoint& connection, Deadline deadline) {
  const std::unique_ptr<DataChannel> channel = NewConnectionChannel(_Cindral_ConnectionRef(&connection));
  if (!channel) return false;
  // No page is open: a packet that carries image data is none the job expects.
  const ScanPacketLimits limits{0, std::max<uint32_t>(qzMsUntil(deadline), 1), true};
  ScanPacketData packet;
  if (ReadScanPacket(*channel, limits, packet) != PacketReadResult::kOk) return false;
  if (!packet.endOfJob && !packet.jobCancelled) return false;
  if (!expecting_.exchange(false)) return false;
  ended_.store(true);
  return true;
}
