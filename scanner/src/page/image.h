// Image: reads one page off the data channel. It takes scan packets from the
// channel, runs their octets through the image pipeline (JPEG decoding,
// colour conversion, mirroring, row realignment) or straight through when
// the page needs none, and fills the host's buffer with raw lines. The device
// client makes one per page and deletes it when the page ends.
#pragma once
#include "base/cindral_status.h"
#include "page/data_channel.h"
#include "page/scan_packet_reader.h"

#include "imaging/pipeline.h"
#include "os/timeouts.h"
#include "scan/job_records.h"
#include "scanlink/records.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CLog;
class GiveWayQuery;
class IpPageBlock;

// The row realignment a page needs: the device's info and the offsets the
// client fetched (both borrowed; they outlive the page's Image).
// The device's realignment answer, one field a line, under `title`.
void LogRealignmentInfo(CLog* log, uint32_t level, const char* title, const RealignmentInfo& info);

struct ImageRealignment {
  const RealignmentInfo* info = nullptr;
  std::span<const uint16_t> column_offsets;
  std::span<const uint16_t> channel_offsets;
};

// Where the page's packets come from; a null channel answers 13 at once.
struct ImageSource {
  DataChannel* channel = nullptr;
  uint32_t timeout_ms = kDeviceReadTimeoutMs;  // each wait for the device
};

class Image {
 public:
  // A page turned over keeps its rows in `flip_block` when one is given: the
  // job's owner keeps it from page to page (it outlives the Image).
  Image(const ScanSettings& ticket, const BUFFER_INFO& info, const ImageRealignment& realignment,
        const ImageSource& source, IpPageBlock* flip_block = nullptr);
  Image(const ScanSettings2& ticket, const BUFFER_INFO& info, const ImageRealignment& realignment,
        const ImageSource& source, IpPageBlock* flip_block = nullptr);
  virtual ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  void SetSwitchValues(uint32_t value);
  // Fills `out` with up to `wanted` octets of the page; 0, 13 (the channel
  // failed) or 14 (the pipeline failed). The flags say how the call ended.
  // When `give_way` is asked while no packet is under way, the call returns
  // what it has, with no flag set; the page goes on from there. A packet
  // under way that does not come whole soon after ends the page as failed.
  CINDRAL_STATUS GetUncompressedBuffer(uint8_t* out, uint32_t wanted, uint32_t* read, uint32_t* end_of_page,
                                       uint32_t* end_of_job, uint32_t* cancelled,
                                       const GiveWayQuery* give_way = nullptr);
  bool EndOfJobSeen() const { return eoj_seen_; }
  // The last call ended because a call that ends the page asked for the channel.
  bool GaveWay() const { return gave_way_; }
  int32_t GetExcessLines() const { return excess_lines_; }
  // The page ended in a failure (13 or 14), not at its end or a cancel.
  bool Failed() const { return failed_; }
  // A packet that ended the job, or cancelled it, was read.
  bool JobOver() const { return page_end_of_job_ || page_cancelled_; }
  // After a failure: reads the rest of the page, dropping its data, until a
  // packet ends the page or the job or cancels it. False when the channel
  // is out of step (a packet cut short or unlike any packet, or none within
  // the bound): where the next packet begins is not known.
  bool DiscardRest();

  // The largest image buffer one packet, and all of a page's packets
  // together, may carry: the page's size and 64 KiB more. When the size is
  // not known, 64 MiB for each packet and no bound for the page.
  static uint32_t PacketCap(const BUFFER_INFO& info);

  enum class State : uint8_t {
    kAwaitingFirstPacket,  // the first packet fixes the transforms
    kReceiving,            // packets are read as the data is used up
    kFlushing,             // the page's last packet is in; only the pipeline drains
    kDone,                 // ended: delivered whole, cancelled or failed
  };
  static const char* StateName(State state);
  State state() const { return state_; }

  // What the first packet chose, for the logs and the tests.
  const std::vector<IpXformRecord>& transforms() const { return transforms_; }
  bool pass_through() const { return pass_through_; }

 private:
  struct Ticket {
    uint32_t compression = 0;
    uint32_t color_mode = 0;
    uint32_t bit_depth = 0;
    int32_t x_resolution = 0;
    int32_t y_resolution = 0;
    uint32_t transport_type = 0;
  };
  // A page without `realignment.info` is never realigned.
  Image(const Ticket& ticket, const BUFFER_INFO& info, const ImageRealignment& realignment,
        const ImageSource& source, IpPageBlock* flip_block);

  void SetState(State next);
  void LogRealignment();
  // Its image octets go into `place` when they fit it.
  bool ReadPacket(const GiveWayQuery* give_way, PacketPlace place = {});
  // What the next packet may carry within the packet's and the page's cap.
  uint32_t BufferCap() const;
  void OnFirstPacket();
  IP_HANDLE OpenPipeline();
  void ClosePipeline();
  // One step of delivery; false when the page is done.
  bool Deliver(uint8_t* out, uint32_t wanted, uint32_t* read, CINDRAL_STATUS* status);
  bool DeliverThroughPipeline(uint8_t* out, uint32_t wanted, uint32_t* read, CINDRAL_STATUS* status);
  bool DeliverPassThrough(uint8_t* out, uint32_t wanted, uint32_t* read);
  void EndPage(bool failed);
  uint32_t PendingOctets() const { return static_cast<uint32_t>(packet_.buffer.size()) - consumed_; }
  bool PageEnds() const { return page_end_of_page_ || page_end_of_job_; }

  const Ticket ticket_;
  const BUFFER_INFO info_;
  RealignmentInfo realignment_;
  std::span<const uint16_t> column_offsets_;
  std::span<const uint16_t> channel_offsets_;
  const ImageSource source_;
  IpPageBlock* const flip_block_;
  std::unique_ptr<CLog> log_;

  State state_ = State::kAwaitingFirstPacket;
  std::vector<IpXformRecord> transforms_;
  IP_HANDLE pipeline_ = nullptr;
  int32_t mirror_index_ = -1;
  bool pass_through_ = false;
  uint32_t orientation_ = 0;
  uint32_t image_log_switch_ = 0;

  ScanPacketData packet_;  // the packet being delivered
  uint32_t consumed_ = 0;
  bool page_end_of_page_ = false;
  bool page_cancelled_ = false;
  bool page_end_of_job_ = false;
  // What the page's end tells the caller, once it is known.
  uint32_t out_end_of_page_ = 0;
  uint32_t out_end_of_job_ = 0;
  uint32_t out_cancelled_ = 0;
  bool eoj_seen_ = false;
  int32_t actual_lines_ = 0;
  int32_t excess_lines_ = 0;
  int stalled_calls_ = 0;
  bool shape_checked_ = false;
  uint64_t received_ = 0;  // image octets of the page so far
  bool failed_ = false;
  CINDRAL_STATUS end_status_ = CINDRAL_SUCCESS;  // what the call that ended the page answered
  bool gave_way_ = false;
  bool in_step_ = true;    // the next octet on the channel begins a packet
  // When the packets in a row that carried nothing began to come.
  std::optional<std::chrono::steady_clock::time_point> empty_since_;

  bool log_name_pending_ = true;
  std::optional<std::string> log_name_;
};
