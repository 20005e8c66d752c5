// Reads one scan packet off the data channel: a four-octet marker, the
// byte-order octet, then the ScanPacket members in CDR. Each packet is read
// through a stream of its own, so its order octet holds for it alone (a
// little-endian packet after a big-endian one is read unswapped again).
//
// The header is checked as it is read: a value no packet has (a flag octet
// other than 0 or 1, an orientation outside 1-4, a count past the cap)
// means the channel is out of step with the packets, and nothing of what
// follows can be trusted. A packet never begins as a broker message does:
// where one does, a Reply of known size is one no call waits for (none
// awaits a reply while packets come) and is dropped whole, as the broker's
// client drops one; any other message is out of step.
//
// Each arrival may take up to the bound. A call that ends the page (a stop,
// an unlock, a close from another thread) is looked for between arrivals and
// at short intervals of every wait: before a packet has begun the read stops
// at once, and a packet under way has a second to come whole.
#pragma once
#include "page/data_channel.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class GiveWayQuery;

// Octets a read fills at once: growing the buffer leaves them as they are
// instead of zeroing them first.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  template <class U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// A packet's image octets. The buffer keeps its room from one packet to the
// next: a page's packets are read into the same memory.
using PacketOctets = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct ScanPacketData {
  PacketOctets buffer;
  uint32_t placed = 0;  // octets read into a PacketPlace instead of the buffer
  uint32_t imageOrientation = 0;
  uint32_t stitchOrientation = 0;
  bool endOfPage = false;
  bool jobCancelled = false;
  bool endOfJob = false;
  uint32_t totalLines = 0;
  uint32_t replies_dropped = 0;  // Replies no call waited for, found before the packet

  uint32_t octets() const { return static_cast<uint32_t>(buffer.size()) + placed; }
};

// Where a packet's image octets may go instead of its buffer: straight into
// `into` when they fit its `room` (the host's buffer, on a page that needs no
// transform). Nothing past them there is touched; a packet that fails may
// leave what it had read of them.
struct PacketPlace {
  uint8_t* into = nullptr;
  uint32_t room = 0;
};

struct ScanPacketLimits {
  uint32_t max_buffer;   // the largest image buffer one packet may carry
  uint32_t timeout_ms;   // bound on each wait for the device
  bool apply_order;      // the ticket's transport honours the order octet
  const GiveWayQuery* give_way = nullptr;  // whose asking ends the wait; none: never asked
};

enum class PacketReadResult {
  kOk,
  kNothing,           // not one octet of a packet came: the device fell silent, or the channel ended
  kMarkerOrOrder,     // the marker or the byte-order octet could not be read
  kPacket,            // the packet itself could not be read (cut or silent part-way)
  kOutOfStep,         // a header value no packet has
  kGaveWay,           // asked to give way before a packet began: still in step
  kGaveWayMidPacket,  // asked while a packet was under way, which did not come whole in time
};

// Reads the next packet into `out`, whose buffer is reused, its image octets
// into `place` when they fit it.
PacketReadResult ReadScanPacket(DataChannel& channel, const ScanPacketLimits& limits, ScanPacketData& out,
                                PacketPlace place = {});
