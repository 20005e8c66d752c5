// The pages the simulated scanner sends: a test pattern at the ticket's
// size, resolution and mode, cut into raw bands or encoded as one baseline
// JPEG stream (libjpeg's encoder) and carried in scan packets. A script
// chooses the packet sizes, the orientation the device scans in, the byte
// order of the packets and the faults of the data channel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/cdr.h"
#include "sim/scan_constants.h"
#include "sim/scan_records.h"
#include "sim/scanner.h"

namespace sim {

struct PageGeometry {
  uint32_t width = 0;   // pixels
  uint32_t height = 0;  // rows
  uint32_t bits = 0;    // per pixel: 1, 8, 24 or 48
  uint32_t bytes_per_line = 0;
  uint64_t bytes() const { return uint64_t{bytes_per_line} * height; }
};

// The page a ticket asks for, as GetBufferInfo states it.
PageGeometry GeometryOf(const JobBasics& ticket);

// The page as the host is to receive it: rows top to bottom, colour as RGB,
// black and white one bit a pixel (first pixel in the top bit, 1 white).
// Each page of a job looks different.
std::vector<uint8_t> PagePixels(const JobBasics& ticket, uint32_t page);

// The JFIF stream of a JPEG page (before any orientation), as the device
// makes it: the page's pixels through libjpeg's encoder.
std::vector<uint8_t> PageJpeg(const JobBasics& ticket, uint32_t page, int quality = 85);

struct PageScript {
  uint32_t band_rows = 64;            // rows of a raw packet
  uint32_t jpeg_packet_octets = 32768;
  int jpeg_quality = 85;
  uint32_t orientation = kOrientationNormal;  // the device scans the page turned so
  ByteOrder order = ByteOrder::kLittle;
  bool alternate_order = false;       // every other packet in the other byte order
  int64_t total_lines_delta = 0;      // the line count the device states, minus the page's rows
  bool empty_packet_mid_page = false; // an empty packet after the first
  bool end_of_job_without_end_of_page = false;
  // A scan slower than the host reads: the device pauses this long before
  // each packet after the first.
  uint32_t packet_pause_ms = 0;

  enum class Fault : uint8_t {
    kNone,
    kCutPacket,             // half a packet, then the connection closes
    kCloseMidPage,          // the connection closes between packets
    kOversizeLength,        // a packet states a buffer of nearly 2 GiB, then silence
    kSilent,                // the device stops sending and answers nothing more
    kPause,                 // the device stops sending for `pause_ms`, then goes on
    kTrickle,               // a packet comes in `trickle_pieces` pieces `pause_ms` apart, then the page goes on
    kCancelledFirstPacket,  // the page's first packet cancels the job
    kDeviceCancel,          // the device cancels the job part-way through the page
    // Packets out of step with their framing; the page goes on after them.
    kLengthOff,             // a packet's buffer count is a few octets more than its buffer
    kStrayOctet,            // one octet between two packets
    kGiopMessage,           // a GIOP message between two packets
    kStrayAfterPage,        // octets after the page's last packet
    kEndOfJobApart,         // the job's last page ends without ending the job; a packet that
                            // ends it follows `pause_ms` later
    // JPEG streams the decoder cannot finish, sent whole as packets.
    kEarlyEndOfImage,       // the end marker part-way through the scan (no DNL)
    kEndAfterScanHeader,    // the end marker right after the scan header
    kUndecodable,           // a marker that has no place inside the scan's data
  };
  Fault fault = Fault::kNone;
  uint32_t fault_page = 1;           // which page of the job
  uint32_t fault_after_packets = 1;  // whole packets sent before the fault
  uint32_t pause_ms = 0;             // of kPause, kTrickle and kEndOfJobApart
  uint32_t trickle_pieces = 16;      // of kTrickle

};

// The packets of one started page (or the cancelled packet that answers a
// CancelJob), with what the channel does after them.
PagePush MakePagePush(const PageScript& script, const StartedPage& page);

// A data-channel seam for the scanner's configuration.
PageData MakePageData(PageScript script);

}  // namespace sim
