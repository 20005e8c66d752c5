/*
 * Turns the packets a scanner pushes for one page into the octets the host asks for.
 * GetUncompressedBuffer loops: it reads a packet when none is pending, lets the first packet fix
 * the transforms, and delivers by plain copy or through the image pipeline until the request is
 * full or the page ends. The reading and delivering steps share the current packet and the count
 * of its octets already consumed. Once the page is done, later calls replay the stored status and
 * end flags. in_step_ records whether the channel still stands where a packet can begin.
 */
#include "page/image.h"

#include "page/image_log.h"
#include "log/log.h"

#include "scan/constants.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

namespace {

// 64 MiB, the limit used when the buffer info lacks a line size or a height, so that no page size
// can be worked out.
constexpr uint32_t kUnknownPageCap = 64u << 20;
constexpr uint32_t kPageSlack = 64u << 10;
// Calls of the pipeline in a row that neither take input nor give output
// before the page is given up: a pipeline that stops moving must not hang
// the host.
constexpr int kMaxStalledCalls = 4;

// Every argument starts as zero, so OpenPipeline sets only the ones that differ.
IpXformRecord Template(int32_t builtin) {
  IpXformRecord record{};
  record.iBuiltin = builtin;
  return record;
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

void LogRealignmentInfo(CLog* log, uint32_t level, const char* title, const RealignmentInfo& info) {
  LogPrintf(log, level, "%s", title);
  LogPrintf(log, level, "needsRealignment: %" PRId32, static_cast<int32_t>(info.needsRealignment()));
  LogPrintf(log, level, "cancel          : %" PRId32, static_cast<int32_t>(info.cancel()));
  LogPrintf(log, level, "lColumns        : %" PRId32, static_cast<int32_t>(info.lColumns()));
  LogPrintf(log, level, "lMaxOffset      : %" PRId32, static_cast<int32_t>(info.lMaxOffset()));
  LogPrintf(log, level, "lChannels       : %" PRId32, static_cast<int32_t>(info.lChannels()));
}

// The product is formed in 64 bits so that it cannot wrap. With 2550 bytes per line and 3300 rows
// the page is 8,415,000 octets, and the slack of 65,536 makes the cap 8,480,536. The upper clamp
// keeps the cast to 32 bits from losing anything.
uint32_t Image::PacketCap(const BUFFER_INFO& info) {
  const uint64_t page = uint64_t{info.dwBytesPerLine} * info.dwPixelHeight;
  if (page == 0) return kUnknownPageCap;
  return static_cast<uint32_t>(std::min<uint64_t>(page + kPageSlack, UINT32_MAX - 64));
}

const char* Image::StateName(State state) {
  switch (state) {
    case State::kAwaitingFirstPacket: return "awaiting first packet";
    case State::kReceiving: return "receiving";
    case State::kFlushing: return "flushing";
    case State::kDone: return "done";
  }
  return "?";
}

// A Scan device is never realigned.
Image::Image(const ScanSettings& ticket, const BUFFER_INFO& info, const ImageRealignment&,
             const ImageSource& source, IpPageBlock* flip_block)
    : Image(Ticket{ticket.compression(), ticket.colorMode(), ticket.bitDepth(), ticket.xResolution(),
                   ticket.yResolution(), ticket.transportType()},
            info, ImageRealignment{}, source, flip_block) {}

// Unlike the ScanSettings constructor, this one passes the caller's realignment on.
Image::Image(const ScanSettings2& ticket, const BUFFER_INFO& info, const ImageRealignment& realignment,
             const ImageSource& source, IpPageBlock* flip_block)
    : Image(Ticket{ticket.compression(), ticket.colorMode(), ticket.bitDepth(), ticket.xResolution(),
                   ticket.yResolution(), ticket.transportType()},
            info, realignment, source, flip_block) {}

Image::Image(const Ticket& ticket, const BUFFER_INFO& info, const ImageRealignment& realignment,
             const ImageSource& source, IpPageBlock* flip_block)
    : ticket_(ticket),
      info_(info),
      source_(source),
      flip_block_(flip_block),
      log_(std::make_unique<CLog>()) {
  if (realignment.info != nullptr) {
    realignment_ = *realignment.info;
    column_offsets_ = realignment.column_offsets;
    channel_offsets_ = realignment.channel_offsets;
    LogRealignment();
  }
  LogPrintf(log_.get(), kLogDetail, "Image::Image Constructor entry");
}

// Runs before the members are destroyed, so the pipeline is closed while the records and offset
// arrays it was opened with still exist.
Image::~Image() { ClosePipeline(); }

void Image::LogRealignment() {
  CLog* log = log_.get();
  LogRealignmentInfo(log, kLogDump, "Image::RealignmentInfo", realignment_);
  if (realignment_.needsRealignment() != 0 && !channel_offsets_.empty()) {
    for (size_t i = 0; i < channel_offsets_.size(); ++i)
      LogPrintf(log, kLogDump, "channel_offsets: [%zu][%d]", i, channel_offsets_[i]);
    LogPrintf(log, kLogDump, "Image::Image: 1st 20 offsets");
    for (size_t i = 0; i < std::min<size_t>(20, column_offsets_.size()); ++i)
      LogPrintf(log, kLogDump, "Image::Image: [%zu][%d]", i, column_offsets_[i]);
  } else {
    LogPrintf(log, kLogDump, "Realignment: no channel_offset or offset info needed");
    LogPrintf(log, kLogDump, "Image::Image: No realignment needed");
  }
}

// Setting the current state again does nothing, so the repeated flushing rounds of the pipeline
// log one change only.
void Image::SetState(State next) {
  if (next == state_) return;
  LogPrintf(log_.get(), kLogDetail, "Image state %s->%s", StateName(state_), StateName(next));
  state_ = next;
}

// The value must be 1 when the first packet arrives for a log name to be made; the delivery steps
// test it again before each append.
void Image::SetSwitchValues(uint32_t value) {
  image_log_switch_ = value;
  LogPrintf(log_.get(), kLogDetail, "Image:SetSwitchValues:  dwValue1 %" PRId32 " ", static_cast<int32_t>(value));
}

// The handle is closed before the records it was opened with are dropped. Setting it to null keeps
// a second call from closing it twice.
void Image::ClosePipeline() {
  if (pipeline_ != nullptr) ipClose(pipeline_);
  pipeline_ = nullptr;
  transforms_.clear();
}

// Builds the transform list in a fixed order: JPEG decoding, colour space, mirroring, realignment.
// A null result has two meanings: with pass_through_ set no transform is needed, otherwise opening
// failed and DeliverThroughPipeline reports the error.
IP_HANDLE Image::OpenPipeline() {
  CLog* log = log_.get();
  LogPrintf(log, kLogDetail, "Image::open_pipeline() entry");
  pass_through_ = false;
  mirror_index_ = -1;
  std::vector<IpXformRecord> chosen;
  // Missing column offsets, or fewer than three channel offsets, leave the transform out; the page
  // does not fail for it.
  const bool realign = realignment_.needsRealignment() != 0 && !column_offsets_.empty() &&
                       channel_offsets_.size() >= 3;  // the transform takes three channel offsets
  try {
    if (ticket_.compression == COMPRESSION_JPEG) {
      LogPrintf(log, kLogDetail, "Adding JPEG transform; count [%zu]", chosen.size());
      chosen.push_back(Template(IP_BUILTIN_JPEG_DECODE));
    }
    if (ticket_.color_mode == COLOR_MODE_SYCC) {
      LogPrintf(log, kLogDetail, "Adding sYCC transform; count [%zu]", chosen.size());
      chosen.push_back(Template(IP_BUILTIN_COLOR_SPACE));
      chosen.back().aArg[0] = 2;
    }
    if (orientation_ != ORIENTATION_NORMAL) {
      LogPrintf(log, kLogDetail, "Adding rotation transform; count [%zu]", chosen.size());
      IpXformRecord mirror = Template(IP_BUILTIN_MIRROR);
      mirror.aArg[1] = 1;
      const struct { uint32_t orientation; intptr_t mirror, flip; } kMirrors[] = {
          {ORIENTATION_ROW_MIRROR, 0, 1}, {ORIENTATION_VERT_INVERT, 1, 0}, {ORIENTATION_ROT180, 1, 1}};
      // For ORIENTATION_ROT180 on a page of 3300 rows the arguments become 1, 1 and 3300. An
      // orientation outside the table keeps 0, 1 and 0.
      for (const auto& m : kMirrors) {
        if (m.orientation != orientation_) continue;
        mirror.aArg[0] = m.mirror;
        mirror.aArg[1] = m.flip;
        mirror.aArg[2] = static_cast<intptr_t>(info_.dwPixelHeight);
      }
      IpPageBlock* block = flip_block_;
      // The pointer is copied into the argument bytes, not the block behind it, so the block has
      // to outlive the pipeline.
      std::memcpy(mirror.aArgData, &block, sizeof block);
      // The position in the list is how the row count is changed later: 0 when mirroring comes
      // first, 2 after both JPEG decoding and colour conversion.
      mirror_index_ = static_cast<int32_t>(chosen.size());
      chosen.push_back(mirror);
    }
    if (realign) {
      LogPrintf(log, kLogDetail, "Adding realign transform; count [%zu]", chosen.size());
      LogPrintf(log, kLogDetail, "Configuring for row realignment.");
      IpXformRecord record = Template(IP_BUILTIN_REALIGN);
      // The column count never exceeds the offsets at hand: 5100 columns announced with 5000
      // offsets gives 5000.
      record.aArg[0] = static_cast<intptr_t>(std::min<size_t>(realignment_.lColumns(), column_offsets_.size()));
      record.aArg[1] = static_cast<intptr_t>(realignment_.lMaxOffset());
      for (int k = 0; k < 3; ++k) record.aArg[2 + k] = channel_offsets_[k];
      const uint16_t* offsets = column_offsets_.data();
      static_assert(sizeof offsets <= sizeof record.aArgData);
      // Only the address of the offsets travels in the record, so column_offsets_ must not be
      // resized or replaced while the pipeline is open.
      std::memcpy(record.aArgData, &offsets, sizeof offsets);
      chosen.push_back(record);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;  // the first conversion reports the failure
  }
  if (chosen.empty()) {
    pass_through_ = true;
    LogPrintf(log, kLogDetail, "No transforms!  By passing pass through xfrom since its slow as dirt!");
    LogPrintf(log, kLogDetail, "Image::Open passthru - don't use the pipe: orientation %" PRId32,
              static_cast<int32_t>(orientation_));
    return nullptr;
  }
  // The records move into the member before ipOpen gets their address, so that they last as long
  // as the handle and not just for this call.
  transforms_ = std::move(chosen);
  LogPrintf(log, kLogDetail, "Opening image pipeline with [%zu] xforms", transforms_.size());
  IP_HANDLE handle = nullptr;
  const WORD opened = ipOpen(static_cast<int32_t>(transforms_.size()), transforms_.data(), 0, &handle);
  LogPrintf(log, kLogDetail, "ipOpen return [%d]", opened);
  if (opened != IP_DONE) {
    // A failed open may still have set a handle, which would leak if it were not closed here.
    if (handle != nullptr) ipClose(handle);
    return nullptr;
  }
  LogPrintf(log, kLogDetail, "Setting pipeline input traits");
  IpTraits traits{};
  traits.iRowPixels = static_cast<int32_t>(info_.dwPixelWidth);
  traits.iPixelBits = static_cast<int32_t>(ticket_.bit_depth);
  // A depth of 24 or more counts as three components, so 24 gives 3 while 8 and 1 give 1.
  traits.iPixelComponents = ticket_.bit_depth >= 24 ? 3 : 1;
  // The resolution goes into the upper 16 bits, as 16.16 fixed point: 300 becomes 19,660,800.
  traits.lXResolution = static_cast<int32_t>(static_cast<uint32_t>(ticket_.x_resolution) << 16);
  traits.lYResolution = static_cast<int32_t>(static_cast<uint32_t>(ticket_.y_resolution) << 16);
  traits.lNumRows = static_cast<int32_t>(info_.dwPixelHeight);
  traits.lSpareA = -1;
  traits.lSpareB = -1;
  if (ipSetInputTraits(handle, &traits) != IP_DONE) {
    ipClose(handle);
    return nullptr;
  }
  LogPrintf(log, kLogDetail, "Image::open_pipeline() entry; hPipe [%p]", static_cast<void*>(handle));
  return handle;
}

// What the page may still bring: with a cap of 8,480,536 and 8,000,000 octets received, the next
// packet may hold 480,536. The minimum stops the difference from wrapping below zero. For a page
// of unknown size the full cap applies to every packet anew.
uint32_t Image::BufferCap() const {
  const uint32_t cap = PacketCap(info_);
  if (uint64_t{info_.dwBytesPerLine} * info_.dwPixelHeight == 0) return cap;
  return cap - static_cast<uint32_t>(std::min<uint64_t>(received_, cap));
}

// Reads the next packet; false when it could not be read (the page has then
// ended as aborted) or the read gave way to a call that ends the page.
bool Image::ReadPacket(const GiveWayQuery* give_way, PacketPlace place) {
  CLog* log = log_.get();
  const int64_t started = Now();
  const auto read_started = std::chrono::steady_clock::now();
  const ScanPacketLimits limits{BufferCap(), source_.timeout_ms,
                                ticket_.transport_type == TRANSPORT_USB || ticket_.transport_type == TRANSPORT_IP,
                                give_way};
  const PacketReadResult result = ReadScanPacket(*source_.channel, limits, packet_, place);
  // The count refers to the packet just replaced. GetUncompressedBuffer reads only when nothing is
  // pending, so no octets are lost by this.
  consumed_ = 0;
  if (packet_.replies_dropped != 0)
    LogPrintf(log, kLogError, "Image:GetUncompBuff: %" PRIu32 " Replies no call waited for dropped",
              packet_.replies_dropped);
  if (result == PacketReadResult::kGaveWay) {
    // Nothing of a packet was read: the page goes on from here.
    gave_way_ = true;
    return false;
  }
  // Tells a failure before or in the order from one in the packet behind it; only the log lines
  // depend on it.
  const bool order_read = result != PacketReadResult::kMarkerOrOrder && result != PacketReadResult::kNothing;
  if (!order_read) {
    LogPrintf(log, kLogError, "Image:GetUncompBuff: failed to demarshalled order");
  } else {
    LogPrintf(log, kLogDetail, "Image:GetUncompBuff: demarshalled order, now demarshall the packet");
    LogPrintf(log, kLogDetail, "Image:GetUncompBuff: demarshalled transferPacket result %d", result == PacketReadResult::kOk);
  }
  if (result != PacketReadResult::kOk) {
    if (order_read) LogPrintf(log, kLogDetail, "Image:GetUncompBuff: failed to demarshalled Packet");
    if (result == PacketReadResult::kOutOfStep)
      LogPrintf(log, kLogError, "Image:GetUncompBuff: a packet header out of step with the data channel");
    if (result == PacketReadResult::kGaveWayMidPacket) {
      LogPrintf(log, kLogError, "Image:GetUncompBuff: the packet under way did not come whole after a stop");
      gave_way_ = true;
    }
    LogPrintf(log, kLogError, "Image:GetUncompBuff: Demarshall error reading from the device");
    // Where the next packet begins is not known, or the device was silent
    // for a whole bound: either way the channel is given up, not read off.
    in_step_ = false;
    // Drops whatever was read of the packet, so that no part of it is left to deliver.
    packet_ = ScanPacketData{};
    return false;
  }
  // A packet that carries nothing moves the page no further: a device that
  // sends only those is as silent as one that sends nothing, and is given up
  // at the same bound. Its channel keeps pushing, so it cannot be read off.
  if (packet_.octets() == 0 && !packet_.endOfPage && !packet_.endOfJob && !packet_.jobCancelled) {
    // The clock starts when the first empty read began, not when its packet came. With a bound of
    // 20 seconds and an empty packet every 8 seconds, the checks see 8, 16 and 24, and the third
    // gives the channel up.
    if (!empty_since_) empty_since_ = read_started;
    if (std::chrono::steady_clock::now() - *empty_since_ > std::chrono::milliseconds(source_.timeout_ms)) {
      LogPrintf(log, kLogError, "Image:GetUncompBuff: the device sent nothing but empty packets for [%" PRIu32 "] ms",
                source_.timeout_ms);
      in_step_ = false;
      packet_ = ScanPacketData{};
      return false;
    }
  } else {
    empty_since_.reset();
  }
  // BufferCap takes this total off the limit for the next packet.
  received_ += packet_.octets();
  const int64_t stopped = Now();
  LogPrintf(log, kLogDetail,
            "Image::GetUncompressedBuffer:demarshalled Packet Start time %" PRId64 ", Stop Time %" PRId64
            ", Scan Elapsed time (seconds): %" PRId64 " ",
            started, stopped, stopped - started);
  // Kept apart from the packet because DiscardRest replaces packet_ and still has to know how the
  // page stands.
  page_end_of_job_ = packet_.endOfJob;
  page_end_of_page_ = packet_.endOfPage;
  page_cancelled_ = packet_.jobCancelled;
  // Each packet updates this, but the transforms are chosen from the value the first one carried.
  orientation_ = packet_.imageOrientation;
  if (packet_.endOfJob) eoj_seen_ = true;
  LogPrintf(log, kLogDetail, "Image:GetUncompBuff: Read [%zu] bytes from the device; EOJ [%d] EOP [%d] Cancelled [%d]",
            size_t{packet_.octets()}, page_end_of_job_, page_end_of_page_, page_cancelled_);
  return true;
}

// The first packet fixes the transforms, unless it already cancels the page.
void Image::OnFirstPacket() {
  CLog* log = log_.get();
  LogPrintf(log, kLogDetail, "Image:GetUncompBuff: Creating image pipeline");
  if (image_log_switch_ == 1 && log_name_pending_) {
    log_name_pending_ = false;
    log_name_ = MakeImageLogName();
  }
  // The state stays as it was and no pipeline is opened; GetUncompressedBuffer sees the same flag
  // and ends the page.
  if (page_cancelled_) {
    LogPrintf(log, kLogDetail, "Image:GetUncompBuff: Job was already canceled from device  EOJ [%d] EOP [%d] Cancelled [%d]",
              page_end_of_job_, page_end_of_page_, page_cancelled_);
    return;
  }
  // A null handle is not judged here, since only the delivery step tells pass-through from a
  // failed open.
  pipeline_ = OpenPipeline();
  SetState(State::kReceiving);
}

// Fixes what this and all later calls report. After a failure only the cancelled flag is set,
// since the device's own flags cannot vouch for a whole page; otherwise the last packet's flags
// are taken over.
void Image::EndPage(bool failed) {
  failed_ = failed;
  if (failed) {
    out_cancelled_ = 1;
  } else {
    out_end_of_page_ = page_end_of_page_;
    out_end_of_job_ = page_end_of_job_;
    out_cancelled_ = page_cancelled_;
  }
  packet_.buffer.clear();
  consumed_ = 0;
  SetState(State::kDone);
}

// Reads and drops packets until the page ends or is cancelled, so that the channel can serve what
// follows. The null query means these reads do not give way to another call. The result says
// whether the channel is in step; once it is not, nothing more is read.
bool Image::DiscardRest() {
  while (in_step_ && !PageEnds() && !page_cancelled_) {
    if (!ReadPacket(nullptr)) {
      in_step_ = false;  // the rest did not come: where it would go on is not known
      break;
    }
    packet_ = ScanPacketData{};
  }
  LogPrintf(log_.get(), kLogDetail, "Image: the rest of the page %s; EOJ [%d] EOP [%d] Cancelled [%d]",
            in_step_ ? "read off" : "cannot be read in step", page_end_of_job_, page_end_of_page_, page_cancelled_);
  return in_step_;
}

bool Image::DeliverPassThrough(uint8_t* out, uint32_t wanted, uint32_t* read) {
  // A packet read straight into the host's buffer is delivered where it lies.
  const uint32_t placed = std::exchange(packet_.placed, 0);
  // placed has been exchanged for zero, so the same octets are not counted again on the next call.
  // In the copying case, 5000 pending octets with 4096 wanted and 1000 already read give 3096.
  const uint32_t n = placed != 0 ? placed : std::min(PendingOctets(), wanted - *read);
  if (n > 0) {
    const uint8_t* from = placed != 0 ? out + *read : packet_.buffer.data() + consumed_;
    if (placed == 0) std::memcpy(out + *read, from, n);
    if (image_log_switch_ == 1 && log_name_) {
      AppendImageLog(*log_name_, from, n);
      LogPrintf(log_.get(), kLogDetail, " LogImage:LogImgBuffer: %" PRIu32 " saved, No using Pipe", n);
    }
  }
  // Octets placed in the host's buffer never lay in packet_.buffer, so they do not move the
  // position in it.
  if (placed == 0) consumed_ += n;
  *read += n;
  // The end is reported only with the last octet. If the last packet holds 1500 octets and the
  // host asks for 1000 at a time, the first call returns 1000 without end flags, the second 500
  // with them.
  if ((PageEnds() || page_cancelled_) && PendingOctets() == 0) {
    EndPage(false);
    return false;
  }
  return true;
}

// Makes at most one ipConvert call and returns true while the page goes on. Each false return has
// ended the page through EndPage; status is changed only for a failure, not for a cancel.
bool Image::DeliverThroughPipeline(uint8_t* out, uint32_t wanted, uint32_t* read, CINDRAL_STATUS* status) {
  CLog* log = log_.get();
  if (pipeline_ == nullptr) {
    LogPrintf(log, kLogError, " Image:GetUncompBuff:IP_FATAL_ERROR");
    *status = CINDRAL_IMAGE_ERROR;
    EndPage(true);
    return false;
  }
  // A device that cancels mid-page ends the page as cancelled: what it sent
  // of the page is not flushed through as if it were whole.
  if (page_cancelled_) {
    EndPage(false);
    return false;
  }
  const uint32_t pending = PendingOctets();
  // Only the page's last packet ends the input; an empty packet before it
  // just means more is to come.
  if (pending == 0 && !PageEnds()) return true;
  // With the last packet used up, null input of length zero asks the pipeline for the rows it
  // still holds, round after round until it reports IP_DONE.
  if (pending == 0) SetState(State::kFlushing);
  const uint8_t* input = pending > 0 ? packet_.buffer.data() + consumed_ : nullptr;
  DWORD in_used = 0, in_next = 0, out_used = 0, out_pos = 0;
  LogPrintf(log, kLogData, "Image:GetUncompBuff: ipConvert IN inAvail [%" PRIu32 "] outAvail [%" PRIu32 "]", pending,
            wanted - *read);
  const WORD result =
      ipConvert(pipeline_, pending, input, &in_used, &in_next, wanted - *read, out + *read, &out_used, &out_pos);
  // Both counts are held to what was offered, so that consumed_ cannot pass the packet's end nor
  // *read the host's buffer.
  in_used = std::min<DWORD>(in_used, pending);
  out_used = std::min<DWORD>(out_used, wanted - *read);
  if (image_log_switch_ == 1 && log_name_ && in_used > 0) {
    // The image log gets the input as the device sent it, not the converted rows.
    AppendImageLog(*log_name_, input, in_used);
    LogPrintf(log, kLogDetail, " LogImage:LogImgBuffer: %" PRIu32 " saved, Using Pipe", in_used);
  }
  consumed_ += in_used;
  IpTraits output_traits{};
  // Rows of another width or depth than the page's are not this page (a JPEG
  // frame states its own): the host lays its lines out by the buffer info.
  if (!shape_checked_ && ipGetTraits(pipeline_, nullptr, &output_traits) == IP_DONE) {
    shape_checked_ = true;  // known once the header is parsed
    // Compared in 64 bits, so a width above INT32_MAX cannot wrap into a false match. The check
    // comes before *read grows, so rows of the wrong shape are not counted as delivered.
    if (int64_t{output_traits.iRowPixels} != int64_t{info_.dwPixelWidth} ||
        int64_t{output_traits.iPixelBits} != int64_t{ticket_.bit_depth}) {
      LogPrintf(log, kLogError, " Image:GetUncompBuff:IP_FATAL_ERROR");
      *status = CINDRAL_IMAGE_ERROR;
      EndPage(true);
      return false;
    }
  }
  LogPrintf(log, kLogDetail, " Image:GetUncompBuff: ipConvert produced %" PRIu32 " actual %" PRIu32, out_used, *read);
  *read += out_used;
  LogPrintf(log, kLogDetail, "Image:GetUncompBuff: ipConvert OUT consumed [%" PRIu32 "] produced [%" PRIu32 "] wResult [%d]",
            in_used, out_used, result);
  // A page the pipeline fails is its failure whether the image log is on or
  // not: with a success the host would read the lost page as a cancel.
  if (result & IP_FATAL_ERROR) {
    LogPrintf(log, kLogError, " Image:GetUncompBuff:IP_FATAL_ERROR");
    *status = CINDRAL_IMAGE_ERROR;
    EndPage(true);
    return false;
  }
  // The result is a set of bits. Both errors are tested before IP_DONE, so a page that carries an
  // error and the done bit ends as failed.
  if (result & IP_INPUT_ERROR) {
    LogPrintf(log, kLogError, " Image:GetUncompBuff:IP_INPUT_ERROR");
    *status = CINDRAL_IMAGE_ERROR;
    EndPage(true);
    return false;
  }
  if (result & IP_DONE) {
    IpTraits traits{};
    ipGetTraits(pipeline_, nullptr, &traits);
    // If the pipeline counts 3320 rows and the device reported 3300 lines, the excess is 20. With
    // fewer rows than lines the earlier value stays.
    if (traits.lNumRows >= actual_lines_) excess_lines_ = traits.lNumRows - actual_lines_;
    LogPrintf(log, kLogDetail,
              " Image:GetUncompBuff: IP_DONE: wResult %x outTraits.lNumRows %" PRId32 "   pd_lActualLines %" PRId32
              " *actual %" PRIu32 " pd_lExcessLines %" PRId32,
              result, traits.lNumRows, actual_lines_, *read, excess_lines_);
    EndPage(false);
    return false;
  }
  const bool room_left = *read < wanted;
  if (in_used == 0 && out_used == 0 && room_left && (pending > 0 || input == nullptr)) {
    // The count is a member and so carries over between the host's calls. The fourth call in a row
    // without progress ends the page; any progress sets it back to zero.
    if (++stalled_calls_ >= kMaxStalledCalls) {
      LogPrintf(log, kLogError, " Image:GetUncompBuff:IP_FATAL_ERROR");
      *status = CINDRAL_IMAGE_ERROR;
      EndPage(true);
      return false;
    }
  } else {
    stalled_calls_ = 0;
  }
  return true;
}

bool Image::Deliver(uint8_t* out, uint32_t wanted, uint32_t* read, CINDRAL_STATUS* status) {
  // Taken before delivery, because afterwards an emptied packet looks the same as one that brought
  // nothing.
  const bool held = packet_.octets() != 0;
  const bool more = pass_through_ ? DeliverPassThrough(out, wanted, read)
                                  : DeliverThroughPipeline(out, wanted, read, status);
  if (more && held && PendingOctets() == 0) {
    LogPrintf(log_.get(), kLogDetail, "Image:GetUncompBuff: Finished with device input buffer");
    packet_.buffer.clear();  // its room serves the next packet
    consumed_ = 0;
  }
  return more;
}

// Returns when the request is full, the page has ended or a read gave way. In the first and last
// case the end flags stay zero unless the page ended as well, and the host calls again for the
// rest.
CINDRAL_STATUS Image::GetUncompressedBuffer(uint8_t* out, uint32_t wanted, uint32_t* read, uint32_t* end_of_page,
                                            uint32_t* end_of_job, uint32_t* cancelled, const GiveWayQuery* give_way) {
  CLog* log = log_.get();
  *read = 0;
  *end_of_page = *end_of_job = *cancelled = 0;
  CINDRAL_STATUS status = CINDRAL_SUCCESS;
  LogPrintf(log, kLogDetail, "Entering Image::GetUncompressedBuffer [%" PRIu32 "] bytes", wanted);
  const int64_t entered = Now();
  gave_way_ = false;
  if (source_.channel == nullptr) return CINDRAL_ABORTED;
  if (state_ == State::kDone) {
    // The page has ended; a caller that reads on learns nothing new.
    *cancelled = out_cancelled_;
    *end_of_page = out_end_of_page_;
    *end_of_job = out_end_of_job_;
    // A page that ended without a stored flag is reported as cancelled, so that a host looping
    // until some flag is set does stop.
    if (*cancelled == 0 && *end_of_page == 0 && *end_of_job == 0) *cancelled = 1;
    return end_status_;
  }
  bool more = true;
  while (more) {
    LogPrintf(log, kLogDetail, "Image:GetUncompBuff: asking the device for data to demarshal. ");
    // The test fails while octets are left over from an earlier call and while the pipeline is
    // being flushed; both go straight on to Deliver.
    if (PendingOctets() == 0 && !PageEnds() && !page_cancelled_) {
      // A call that ends the page waits for the client: it gets it while
      // the next packet is awaited, not after the page.
      // Once the page is known to need no transform, a packet that fits the
      // room left goes straight into the host's buffer.
      const bool straight = pass_through_ && state_ == State::kReceiving;
      if (!ReadPacket(give_way, straight ? PacketPlace{out + *read, wanted - *read} : PacketPlace{})) {
        // Giving way between packets leaves the state alone and returns success with what has been
        // read, so a later call resumes the page. Giving way inside a packet has cleared in_step_
        // and ends it as aborted.
        if (gave_way_ && in_step_) break;
        status = CINDRAL_ABORTED;
        EndPage(true);
        break;
      }
      if (state_ == State::kAwaitingFirstPacket) {
        OnFirstPacket();
        if (page_cancelled_) {
          EndPage(false);
          break;
        }
      }
      if (PageEnds() && !page_cancelled_) {
        LogPrintf(log, kLogDetail, "Image:GetUncompBuff: Read [%" PRIu32 "] lines, orientation %" PRIu32
                  " (2=Rot180 3=RowMirrow 4=VertInvert)", packet_.totalLines, orientation_);
        // The count is held to INT32_MAX because the member is signed and is later subtracted from
        // the pipeline's row count.
        actual_lines_ = static_cast<int32_t>(std::min<uint32_t>(packet_.totalLines, INT32_MAX));
        LogPrintf(log, kLogDetail, "Image:GetUncompBuff: Read [%" PRIu32 "] lines, pd_lActualLines [%" PRId32 "]",
                  packet_.totalLines, actual_lines_);
        // These are the two orientations whose table entry in OpenPipeline sets the flip argument.
        if ((orientation_ == ORIENTATION_ROT180 || orientation_ == ORIENTATION_ROW_MIRROR) && mirror_index_ >= 0 &&
            pipeline_ != nullptr) {
          // The flip buffer holds the height the pipeline was opened for;
          // the device's count may only shorten it.
          const uint32_t rows = std::min(packet_.totalLines, info_.dwPixelHeight);
          // Argument 2 is the row count OpenPipeline stored in aArg[2]. It has to change before
          // Deliver hands over the last packet, while the transform can still use it.
          ipSetXformArg(mirror_index_, 2, static_cast<intptr_t>(rows), pipeline_);
          ipReapplyXformArgs(mirror_index_, pipeline_);
        }
      }
    }
    more = Deliver(out, wanted, read, &status);
    if (!more) break;
    more = *read < wanted;
  }
  if (state_ == State::kDone) {
    // Kept so that calls after the end return the same status as this one.
    end_status_ = status;
    *end_of_page = out_end_of_page_;
    *end_of_job = out_end_of_job_;
    *cancelled = out_cancelled_;
    LogPrintf(log, kLogDetail, "Image:GetUncompBuff: job aborted EOJ [%" PRIu32 "] EOP [%" PRIu32 "] Cancelled [%" PRIu32 "]",
              *end_of_job, *end_of_page, *cancelled);
  }
  const int64_t left = Now();
  LogPrintf(log, kLogDetail, "Image::GetUncompressedBuffer: Elapsed time (seconds): %" PRId64 " read [%" PRIu32 "]",
            left - entered, *read);
  LogPrintf(log, kLogDetail, "Leaving Image::GetUncompressedBuffer actual [%" PRIu32 "] EOP [%" PRIu32 "] EOJ [%" PRIu32
            "] Cancel [%" PRIu32 "]", *read, *end_of_page, *end_of_job, *cancelled);
  // A cancel by the device returns success with *cancelled set. A failed read returns
  // CINDRAL_ABORTED and a failed conversion CINDRAL_IMAGE_ERROR, both with *cancelled set to 1 as
  // well.
  return status;
}
