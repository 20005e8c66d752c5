// The device client's side of a scan: the page geometry, opening a job and
// starting each page (with the realignment data some scanners need), handing
// page data to the host through the page's Image, and abandoning a job.
#include "device/cindral_scan.h"

#include "page/connection_channel.h"
#include "page/image.h"
#include "page/past_page.h"

#include "cindral/connection.h"
#include "giop/message_start.h"
#include "os/timeouts.h"
#include "platform/folders.h"
#include "scan/constants.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>
#include <variant>

namespace {

constexpr uint32_t kDrainBytes = 0x8000;
constexpr uint32_t kChannelsRealigned = 3;  // the realign transform takes three channel offsets
// What a device may ask to be realigned: the realign transform's own bounds.
constexpr uint32_t kMaxRealignmentColumns = 1u << 20;
constexpr uint32_t kMaxRealignmentChannels = 16;

}  // namespace

const char* CindralScan::JobStateName(JobState state) {
  switch (state) {
    case JobState::kIdle: return "idle";
    case JobState::kOpen: return "job open";
  }
  return "?";
}

void CindralScan::SetJobState(JobState state) {
  if (past_page_) past_page_->ExpectJobEnd(state == JobState::kOpen);
  if (state == job_.state) return;
  LogPrintf(log_.get(), kLogDetail, "CindralScan state %s->%s", JobStateName(job_.state), JobStateName(state));
  job_.state = state;
  if (state == JobState::kIdle) job_.flip_block.Release();
}

void CindralScan::EndJob() {
  SetJobState(JobState::kIdle);
  job_.id = 0;
}

void CindralScan::DeleteImage() {
  job_.image.reset();
  job_.channel.reset();
}

void CindralScan::LogRealignmentInfo(const RealignmentInfo& info) {
  ::LogRealignmentInfo(log_.get(), kLogDump, "CindralScan::RealignmentInfo", info);
}

CINDRAL_STATUS CindralScan::GetBufferInfo(const SCANNER_PARAMETERS* parameters, BUFFER_INFO* out) {
  CLog* log = log_.get();
  LogPrintf(log, kLogDetail, "CindralScan:GetBufferInfo: entry");
  // Its reply would be read out of the page's packets.
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  ScanService& service = *connection_.service;
  // The ticket of `parameters` as the host will read it: uncompressed.
  JobTicket ticket = service.NewTicket();
  // A ticket refused here is answered here: nothing of it goes to the device.
  uint32_t result = ConvertJobTicket(ticket, *parameters);
  PageGeometry geometry;
  if (result == CINDRAL_SUCCESS) {
    std::visit(
        [&](auto& t) {
          if (parameters->dwScanMode == 1 && parameters->byBitsPerChannel <= 8) t.colorMode(COLOR_MODE_SRGB);
          if (!(parameters->dwScanMode == 1 && parameters->byBitsPerChannel > 8)) {
            t.compression(COMPRESSION_NONE);
            t.compressionQFactor(0);
          }
        },
        ticket);
    LogTicket(ticket);
    result = service.GetBufferInfo(ticket, geometry, env_);
    if (env_.has_exception())
      return CallStatus(env_, log, LogIf::kRaised, kLogError, " CindralScan::GetBufferInfo:err: %s.GetBufferInfo %x",
                        Names().proxy);
    if (result == 0) {
      LogPrintf(log, kLogDetail, "CindralScan::GetBufferInfo: Scan Settings After Verification");
      LogTicket(ticket);
    }
  }
  CINDRAL_STATUS status = CINDRAL_SUCCESS;
  const uint32_t width = geometry.width, height = geometry.height, bpl = geometry.bytes_per_line;
  if (result != 0) {
    LogPrintf(log, kLogError, " CindralScan::GetBufferInfo:err: pd_scanner.GetBufferInfo  %x (1=invalid parameter)",
              result);
    status = result;
  } else {
    out->dwPixelWidth = width;
    out->dwPixelHeight = height;
    out->dwBytesPerLine = bpl;
    LogPrintf(log, kLogDetail, "CindralScan::GetBufferInfo BPL %" PRIu32 " Height %" PRIu32 " Width %" PRIu32, bpl,
              height, width);
    if (!job_.buffer_info) job_.buffer_info.reset(new (std::nothrow) BUFFER_INFO);
    if (!job_.buffer_info) return CINDRAL_HOST_RESOURCES;
    *job_.buffer_info = BUFFER_INFO{};
    job_.buffer_info->dwPixelWidth = width;
    job_.buffer_info->dwPixelHeight = height;
    job_.buffer_info->dwBytesPerLine = bpl;
    LogPrintf(log, kLogDetail, "CindralScan:GetpdBufferInfo 1 BPL %" PRIu32 " Height %" PRIu32 " Width %" PRIu32, bpl,
              height, width);
  }
  LogPrintf(log, kLogDetail, "CindralScan:GetBufferInfo: exit [%" PRIu32 "]", status);
  return status;
}

// The page's Image, from the accepted ticket, the geometry and the page's
// realignment data; null when it cannot be made.
void CindralScan::NewImage() {
  DeleteImage();
  // The excess lines are the last feeder page's: a new page has none yet, so a
  // flatbed page after a batch keeps every line.
  job_.excess_lines = 0;
  BUFFER_INFO info = job_.buffer_info ? *job_.buffer_info : BUFFER_INFO{};
  job_.channel = NewConnectionChannel(job_.listen_point);
  const uint32_t columns = job_.column_offsets ? static_cast<uint32_t>(job_.realignment_columns) : 0;
  const uint32_t channels = job_.channel_offsets ? job_.realignment.lChannels() : 0;
  const ImageRealignment realignment{&job_.realignment, {job_.column_offsets.get(), columns},
                                     {job_.channel_offsets.get(), channels}};
  const ImageSource source{job_.channel.get(), qzTimeoutMs(qzTimeout::DeviceRead)};
  try {
    if (!past_page_) past_page_ = std::make_shared<PastPageFrames>();
  } catch (const std::bad_alloc&) {
    // Without it, what follows the page is read as any message is.
  }
  // What follows the page is read by its rules from now on.
  if (past_page_) {
    past_page_->ExpectJobEnd(job_.state == JobState::kOpen);
    if (!job_.listen_point.is_null()) job_.listen_point->set_foreign_frames(past_page_);
  }
  try {
    std::visit(
        [&](const auto& ticket) {
          job_.image.reset(new (std::nothrow) Image(ticket, info, realignment, source, &job_.flip_block));
        },
        job_.ticket);
  } catch (const std::bad_alloc&) {
    // Out of memory inside the Image is no Image, as out of memory for it is.
    DeleteImage();
  }
}

void CindralScan::ResetRealignment() {
  job_.realignment = RealignmentInfo();
  job_.realignment_columns = 0;
  job_.column_offsets.reset();
  job_.channel_offsets.reset();
}

// The ticket of the stored parameters, kept as the job's once the device
// has taken it.
CINDRAL_STATUS CindralScan::SubmitJob() {
  CLog* log = log_.get();
  ScanService& service = *connection_.service;
  uint32_t job = 0;
  JobTicket ticket = service.NewTicket();
  // A ticket refused here is answered here: nothing of it goes to the device.
  const CINDRAL_STATUS converted = ConvertJobTicket(ticket, *settings_.parameters);
  if (converted != CINDRAL_SUCCESS) return converted;
  LogPrintf(log, kLogDetail, "CindralScan:StartScan : Submitting scan job (%s)",
            Names().orb);
  LogTicket(ticket);
  const uint32_t result = service.SubmitJob(ticket, &job, env_);
  if (env_.has_exception()) {
    const CINDRAL_STATUS status =
        CallStatus(env_, log, LogIf::kRaised, kLogError, "CindralScan:StartScan exception after SubmitJob %x");
    if (status != 0) LogPrintf(log, kLogError, "CindralScan:StartScan SubmitJob Exception %x", status);
    return status;
  }
  if (result != 0) {
    LogPrintf(log, kLogError, "CindralScan::StartScan SubmitJob returnValue %" PRId32 " != CINDRAL_SUCCESS ",
              static_cast<int32_t>(result));
    return result;
  }
  job_.ticket = std::move(ticket);
  job_.id = job;
  LogPrintf(log, kLogDetail, "CindralScan:StartScan:Created Job [%" PRIu32 "]", job);
  LogPrintf(log, kLogDetail, "CindralScan:StartScan: Scan Settings After Verification");
  LogTicket(job_.ticket);
  return CINDRAL_SUCCESS;
}

// Realignment for the page just started; `paused` names the state in the log.
CINDRAL_STATUS CindralScan::FetchPageRealignment(bool paused) {
  CLog* log = log_.get();
  if (!connection_.service->Extended()) return CINDRAL_SUCCESS;
  if (caps_.extended.mayNeedRealignment() == 0) {
    LogPrintf(log, kLogDetail, paused ? "CindralScan:StartScan:GetRealignmentInfo (PAUSED STATE); no realignment needed"
                                      : "CindralScan:StartScan:RealignmentInfo (STATE_IDLE) No realignment needed");
    return CINDRAL_SUCCESS;
  }
  RealignmentInfo info;
  if (paused) {
    LogPrintf(log, kLogDetail, "CindralScan:StartScan:GetRealignmentInfo (PAUSED STATE)");
  } else {
    LogPrintf(log, kLogDetail, "CindralScan:StartScan:GetRealignmentInfo (STATE_IDLE)");
    LogRealignmentInfo(info);
  }
  const CINDRAL_STATUS status = GetRealignmentInfo(info);
  if (status != CINDRAL_SUCCESS) {
    LogPrintf(log, kLogError, paused ? "CindralScan:StartScan:RealignmentInfo (PAUSED STATE) PROBLEM %x"
                                       : "CindralScan:StartScan:RealignmentInfo (STATE_IDLE) PROBLEM %x",
              status);
    return status;
  }
  if (paused) LogRealignmentInfo(job_.realignment);
  return CINDRAL_SUCCESS;
}

// Starts the job's next page at the device and fetches its realignment. A
// page that cannot be started or set up leaves no job or page behind.
CINDRAL_STATUS CindralScan::StartDevicePage(bool paused) {
  connection_.service->StartPage(job_.id, env_);
  if (env_.has_exception()) {
    const CINDRAL_STATUS status =
        CallStatus(env_, log_.get(), LogIf::kRaised, kLogError,
                   paused ? " CindralScan:StartScan:err: paused state pd_scanner.StartPage %x"
                          : " CindralScan:StartScan:err: pd_scanner.StartPage %x");
    // The request may have gone out in part: nothing more can follow it.
    AbandonJob();
    return status;
  }
  const CINDRAL_STATUS realigned = FetchPageRealignment(paused);
  return realigned == CINDRAL_SUCCESS ? CINDRAL_SUCCESS : CancelUnreadableJob(realigned);
}

CINDRAL_STATUS CindralScan::StartScan() {
  CLog* log = log_.get();
  LogPrintf(log, kLogDetail, "CindralScan:StartScan: entry");
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  job_.stop_unheard = false;
  ReadWhatFollowed();
  if (!settings_.parameters) return CINDRAL_INVALID_SCAN_PARAMETER;  // nothing to scan with yet
  ScanService& service = *connection_.service;
  // Each page fetches its own realignment data.
  ResetRealignment();
  if (job_.state == JobState::kIdle) {
    const CINDRAL_STATUS submitted = SubmitJob();
    if (submitted != CINDRAL_SUCCESS) return submitted;
    SetJobState(JobState::kOpen);
    LogPrintf(log, kLogDetail, "Start Page");
    // Only the second generation fetches realignment data and keeps an
    // image log of the job's first page.
    if (service.SecondGeneration()) {
      if (const CINDRAL_STATUS started = StartDevicePage(false); started != CINDRAL_SUCCESS) return started;
      LogPrintf(log, kLogDetail, "CindralScan:StartScan:RealignmentInfo (STATE_IDLE)");
      LogRealignmentInfo(job_.realignment);
      NewImage();
      if (job_.image) job_.image->SetSwitchValues(settings_.switch_values[2]);
    } else {
      LogRealignmentInfo(job_.realignment);
      if (const CINDRAL_STATUS started = StartDevicePage(false); started != CINDRAL_SUCCESS) return started;
      NewImage();
    }
    // Without an Image there is no page: a success would have the host's
    // first read end an empty page as if it were whole.
    return job_.image ? CINDRAL_SUCCESS : CancelUnreadableJob(CINDRAL_HOST_RESOURCES);
  }
  if (job_.state == JobState::kOpen) {
    LogPrintf(log, kLogDetail, "CindralScan:StartScan:Start Page after paused state");
    if (const CINDRAL_STATUS started = StartDevicePage(true); started != CINDRAL_SUCCESS) return started;
    NewImage();
    LogPrintf(log, kLogDetail, "CindralScan:StartScan:Start Page after New Image in paused state");
    return job_.image ? CINDRAL_SUCCESS : CancelUnreadableJob(CINDRAL_HOST_RESOURCES);
  }
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::CancelUnreadableJob(CINDRAL_STATUS failure) {
  const CINDRAL_STATUS cancel = CancelJob();
  if (cancel != CINDRAL_SUCCESS) LogPrintf(log_.get(), kLogError, " CindralScan:StartScan:err: CancelJob %x", cancel);
  AbandonJob();
  return failure;
}

// What the device pushes for the job can no longer be read off in step, or
// the requests to it no longer go out whole: the job ends here, its page
// goes, and so does the connection.
void CindralScan::AbandonJob() {
  DeleteImage();
  EndJob();
  AbandonConnection();
}

CINDRAL_STATUS CindralScan::GetRealignmentInfo(RealignmentInfo& info) {
  CLog* log = log_.get();
  LogPrintf(log, kLogDetail, "CindralScan:GetRealignmentInfo: entry threadId 0x%x (%d)", GetCurrentThreadId(),
            static_cast<int>(GetCurrentThreadId()));
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  info.needsRealignment(0);
  info.lChannels(0);
  info.lMaxOffset(0);
  info.lColumns(0);
  info.cancel(0);
  const uint32_t result = connection_.service->GetRealignmentInfo(info, env_);
  if (const CINDRAL_STATUS status = CallStatus(env_, log, LogIf::kRaised, kLogError,
                                               "CindralScan:GetRealignmentInfo exception after GetRealignmentInfo %x"))
    return status;
  if (result != 0) {
    LogPrintf(log, kLogError, "CindralScan:StartScan GetRealignmentInfo returnvalue != CINDRAL_SUCCESS) %" PRId32,
              static_cast<int32_t>(result));
    return result;
  }
  const int32_t columns = static_cast<int32_t>(info.lColumns());
  const int32_t max_offset = static_cast<int32_t>(info.lMaxOffset());
  const int32_t channels = static_cast<int32_t>(info.lChannels());
  // Fewer than three channels give the realign transform nothing to shift.
  if (info.needsRealignment() != 1 || info.cancel() != 0 || info.lChannels() < kChannelsRealigned ||
      info.lColumns() == 0) {
    LogPrintf(log, kLogDetail,
              "CindralScan:GetRealignmentInfo Realignment Not needed %d Columns[%d], MaxOffset[%d], Channels[%d]",
              static_cast<int>(info.needsRealignment()), columns, max_offset, channels);
    return CINDRAL_SUCCESS;
  }
  LogPrintf(log, kLogDetail,
            "CindralScan:GetRealignmentInfo Realignment Required %d Columns[%d], MaxOffset[%d], Channels[%d]",
            static_cast<int>(info.needsRealignment()), columns, max_offset, channels);
  // The device's counts size nothing until they are checked against what a
  // page can use. A device that answers out of bounds here has failed as a
  // link does, not as a cancelled job.
  if (info.lColumns() > kMaxRealignmentColumns || info.lChannels() > kMaxRealignmentChannels)
    return CINDRAL_COMM_FAILURE;
  LogPrintf(log, kLogDetail,
            "CindralScan:GetRealignmentInfo allocate memory for global offsets and channel_offsets we need %" PRIu64
            " of memory",
            2 * uint64_t{info.lColumns()} + 2 * uint64_t{info.lChannels()});
  std::unique_ptr<uint16_t[]> offsets(new (std::nothrow) uint16_t[info.lColumns()]());
  if (!offsets) {
    LogPrintf(log, kLogError, "CindralScan:GetRealignmentInfo memory allocation failure for pd_realignment_Offsets");
    return CINDRAL_HOST_RESOURCES;
  }
  std::unique_ptr<uint16_t[]> channel_offsets(new (std::nothrow) uint16_t[info.lChannels()]());
  if (!channel_offsets) {
    LogPrintf(log, kLogError,
              "CindralScan:GetRealignmentInfo memory allocation failure for pd_realignment_Channel_offsets");
    return CINDRAL_HOST_RESOURCES;
  }
  RealignmentData request;
  request.cancel(0);
  request.offset_read(0);
  request.offsets_size(info.lColumns());
  uint32_t total = 0;
  uint32_t result_data = 0;
  do {
    LogPrintf(log, kLogDetail, "CindralScan:StartScan before GetRealignmentData ");
    result_data = connection_.service->GetRealignmentData(request, env_);
    LogPrintf(log, kLogDetail, "CindralScan:StartScan after GetRealignmentData ");
    if (const CINDRAL_STATUS status = CallStatus(env_, log, LogIf::kRaised, kLogError,
                                                 "CindralScan:StartScan exception after GetRealignmentData %x"))
      return status;
    if (result_data != 0) {
      LogPrintf(log, kLogError, "CindralScan:StartScan RealignmentData returnvalue != CINDRAL_SUCCESS) %" PRId32,
                static_cast<int32_t>(result_data));
      break;
    }
    const uint32_t added = vek_copy_elements(request.offsets(), offsets.get() + total, info.lColumns() - total);
    total += added;
    request.offset_read(total);
    LogPrintf(log, kLogDetail, "CindralScan:StartScan RealignmentData buffer wanted %" PRId32 " current total %" PRId32,
              static_cast<int32_t>(info.lColumns()), static_cast<int32_t>(total));
    // A device that keeps answering without offsets would hold the page for ever.
    if (added == 0 && total < info.lColumns()) return CINDRAL_COMM_FAILURE;
  } while (total < info.lColumns());
  if (result_data == 0) {
    const uint32_t copied = vek_copy_elements(request.channel_offsets(), channel_offsets.get(), info.lChannels());
    if (copied < kChannelsRealigned) return CINDRAL_COMM_FAILURE;  // the device sent fewer than it announced
    LogPrintf(log, kLogDetail, "CindralScan:StartScan RealignmentData: 1st 20 offsets");
    for (uint32_t i = 0; i < std::min<uint32_t>(20, info.lColumns()); ++i)
      LogPrintf(log, kLogDetail, "CindralScan:StartScan RealignmentData: [%" PRIu32 "][%d]", i, offsets[i]);
    for (uint32_t i = 0; i < copied; ++i)
      LogPrintf(log, kLogDetail, "CindralScan:StartScan RealignmentData: channel_offsets: [%" PRIu32 "][%d]", i,
                channel_offsets[i]);
    job_.realignment = info;
    job_.realignment.lChannels(copied);
    job_.realignment_columns = columns;
    job_.column_offsets = std::move(offsets);
    job_.channel_offsets = std::move(channel_offsets);
  }
  return result_data;
}

CINDRAL_STATUS CindralScan::ReadScan(uint8_t* buffer, uint32_t wanted, uint32_t* read) {
  CLog* log = log_.get();
  LogPrintf(log, kLogDetail, "CindralScan::ReadScan entry requesting [%" PRIu32 "]", wanted);
  *read = 0;
  if (!job_.image && job_.stop_unheard) {
    // What the read in progress would have got, had the stop come during it.
    job_.stop_unheard = false;
    LogPrintf(log, kLogDetail, "CindralScan::ReadScan: the page was stopped before its end");
    return CINDRAL_CANCELLED;
  }
  if (!job_.image) {
    LogPrintf(log, kLogError,
              "CindralScan:: Problem : entry: pd_image = 0; app is asking for data after device indicated done");
    return CINDRAL_END_OF_PAGE;
  }
  uint32_t eop = 0, eoj = 0, cancelled = 0;
  CINDRAL_STATUS status = job_.image->GetUncompressedBuffer(buffer, wanted, read, &eop, &eoj, &cancelled, &calls_);
  LogPrintf(log, kLogDetail, "Read [%" PRIu32 "] bytes; EOP [%" PRIu32 "] EOJ [%" PRIu32 "] Cancel [%" PRIu32 "]", *read,
            eop, eoj, cancelled);
  if (status == CINDRAL_ABORTED && connection_.reservation_id != 0) {
    LogPrintf(log, kLogDetail, "Scan job aborted, reset reservation id");
    connection_.reservation_id = 0;
  }
  if (job_.image->GaveWay()) {
    // The page gave way to a stop (or an unlock, or a close) from another
    // thread: the reader's page is cancelled, and the page stays for the
    // stop to cancel at the device and drain, or to give up.
    LogPrintf(log, kLogDetail, "Job Cancelled %x", status);
    return CINDRAL_CANCELLED;
  }
  // A page that ends with its job ends it too, with or without its own end flag.
  if (cancelled == 0 && eop == 0 && eoj == 0) return status;
  if (job_.image->Failed()) SettleFailedPage();
  if (cancelled == 1) {
    LogPrintf(log, kLogDetail, "Job Cancelled %x", status);
    SetJobState(JobState::kIdle);
    if (status == CINDRAL_SUCCESS) {
      status = CINDRAL_CANCELLED;
      LogPrintf(log, kLogDetail, "Job Cancelled");
    }
  } else {
    if (eoj != 0) {
      EndJob();
    } else {
      SetJobState(JobState::kOpen);
    }
    const uint32_t source = std::visit([](const auto& ticket) { return ticket.inputSource(); }, job_.ticket);
    if (source == INPUT_SOURCE_ADF_SIMPLEX || source == INPUT_SOURCE_ADF_DUPLEX) {
      status = CINDRAL_END_OF_PAGE;
      job_.excess_lines = job_.image->GetExcessLines();
      LogPrintf(log, kLogDetail, "ReadScan: ADF EndOfPage (%s), lExcessLines %" PRId32,
                Names().orb, job_.excess_lines);
    }
  }
  DeleteImage();
  ReadWhatFollowed();
  LogPrintf(log, kLogDetail, "CindralScan::ReadScan exit returning [%" PRIu32 "]; returnValue [%" PRIu32 "]", *read,
            status);
  return status;
}

// What has arrived since the page ended, read as packets and messages (the
// broker's reader of a reply reads what comes later): an end of the job the
// device sent is honoured, and octets that are neither give the connection up.
void CindralScan::ReadWhatFollowed() {
  if (!past_page_ || job_.listen_point.is_null()) return;
  const auto now = _Cindral_Transport_ListeningPoint::Clock::now();
  // The shortest wait the transports poll for: what has arrived is looked at.
  if (!GIOP_Transport::pass_foreign_frames(*job_.listen_point, now + std::chrono::milliseconds(1),
                                           now + std::chrono::milliseconds(qzTimeoutMs(qzTimeout::DeviceRead)))) {
    LogPrintf(log_.get(), kLogError, "CindralScan: octets past the page that are no packet of the job");
    AbandonConnection();
  }
  if (past_page_->TakeJobEnd()) {
    LogPrintf(log_.get(), kLogDetail, "CindralScan: the device ended job %" PRIu32 " after its page", job_.id);
    EndJob();
  }
}

// A page that failed mid-way leaves the device's job open and the rest of
// the page on the connection the replies share: the job is cancelled and the
// rest read off, as a stop does. Where the channel cannot be brought back in
// step, the connection is given up.
void CindralScan::SettleFailedPage() {
  CLog* log = log_.get();
  const bool cancel = !job_.image->JobOver();
  LogPrintf(log, kLogDetail, "CindralScan:ReadScan: the page failed; job %" PRIu32 " %s", job_.id,
            cancel ? "cancelled" : "already over");
  bool in_step = (!cancel || CancelJob() == CINDRAL_SUCCESS) && job_.image->DiscardRest();
  if (in_step && cancel && !job_.image->JobOver()) {
    // The page ended before the device took the cancel: its answer follows.
    NewImage();
    in_step = job_.image && job_.image->DiscardRest();
  }
  if (!in_step) AbandonConnection();
}

// The connection's octets no longer begin where a reply or a packet does,
// and a resynchronised stream could not be trusted. It is closed, so the
// device lets go of the job, and the client binds no new one: every later
// call fails at once, until unlocking and locking again makes a new client.
void CindralScan::AbandonConnection() {
  LogPrintf(log_.get(), kLogError, "CindralScan: the connection is out of step with the device; closed");
  if (!job_.listen_point.is_null()) job_.listen_point->close();
  if (_Cindral_BindingPolicy* policy = _Cindral_BindingPolicy::find_or_create(env_.call_info())) policy->rebind = 0;
}

CINDRAL_STATUS CindralScan::CancelJob() {
  connection_.service->CancelJob(job_.id, env_);
  return StatusFromException(env_);
}

// Reads the page through its Image until it ends; what the last read said.
CindralScan::DrainResult CindralScan::Drain(const char* problem) {
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kDrainBytes]);
  DrainResult r;
  if (!scratch) {
    r.failed = true;
    return r;
  }
  for (;;) {
    uint32_t read = 0;
    const CINDRAL_STATUS status =
        job_.image->GetUncompressedBuffer(scratch.get(), kDrainBytes, &read, &r.end_of_page, &r.end_of_job, &r.cancelled);
    if (status != CINDRAL_SUCCESS) {
      LogPrintf(log_.get(), kLogError, problem, status);
      r.failed = true;
      return r;
    }
    if (r.end_of_page || r.end_of_job || r.cancelled) return r;
  }
}

CINDRAL_STATUS CindralScan::StopScan() {
  CLog* log = log_.get();
  if (!job_.image) ReadWhatFollowed();
  // Between the sheets of a feeder job no page is open, but the job is: it
  // is cancelled all the same, or the next StartScan would start its next
  // sheet with the old job's settings.
  const bool between_pages = !job_.image && job_.id != 0;
  if (job_.state != JobState::kOpen || (!job_.image && !between_pages)) return CINDRAL_SUCCESS;
  LogPrintf(log, kLogDetail, "CindralScan:StopScan:Canceling Scan Job:  CancelJob(%" PRIu32 ")", job_.id);
  // A page ended here that no read has heard end (none gave way to this
  // stop): the next read hears that it was stopped.
  const bool unheard = job_.image && !job_.image->GaveWay();
  if (job_.image && job_.image->EndOfJobSeen()) {
    LogPrintf(log, kLogDetail, "CindralScan:StopScan seen EOJ, not cancelling\n");
    job_.stop_unheard = unheard;
    DeleteImage();
    EndJob();  // the device has finished the job
    return CINDRAL_SUCCESS;
  }
  if (const CINDRAL_STATUS status = CancelJob(); status != CINDRAL_SUCCESS) {
    LogPrintf(log, kLogError, " CindralScan:StopScan:err: cancelled  %x", status);
    // The device goes on with the job it was not told of, on a connection
    // the cancel may have broken.
    AbandonJob();
    return status;
  }
  // Every read of the drain is bounded by the device read time-out, so a
  // device that never answers the cancel ends the drain as a failed read.
  // A drain that lost its place in the page leaves the connection out of
  // step: it is given up, as after a failed page.
  const auto drain = [&](const char* problem) {
    const DrainResult result = Drain(problem);
    if (result.failed && !job_.image->DiscardRest()) AbandonConnection();
    DeleteImage();
    return result;
  };
  DrainResult last;
  if (job_.image) {
    LogPrintf(log, kLogDetail, "CindralScan:StopScan: Canceled Scan Job.  Deleting pd_image and sucking pipe dry");
    last = drain("CindralScan:StopScan:Cancel Scan Job:  GetUncompressedBuffer Problem(%d)");
    job_.stop_unheard = unheard;
  }
  if (!last.cancelled && !last.end_of_job && !last.failed) {
    LogPrintf(log, kLogDetail, "CindralScan:StopScan:Didn't receive a cancel/eoj.  Pull cancel packet\n");
    NewImage();
    if (job_.image) last = drain("CindralScan:StopScan:Cancel btw Scan Job:  GetUncompressedBuffer Problem(%d)");
  }
  // A drain that failed leaves the job as it was: the device said nothing.
  // One that read the job's end, cancelled or not, leaves no job to go on
  // with: the next StartScan submits a new one rather than starting a page
  // of a job the device has finished. Between sheets the device was told
  // the job is over before a page of it was under way: a new one, too.
  if (last.failed && !between_pages) return CINDRAL_SUCCESS;
  if (last.cancelled) {
    LogPrintf(log, kLogDetail, "CindralScan:StopScan:Job Cancel [%" PRIu32 "]: Set pd_state to idle %d", job_.id,
              static_cast<int>(JobState::kIdle));
    SetJobState(JobState::kIdle);
  } else if (last.end_of_job || between_pages) {
    EndJob();
  }
  return CINDRAL_SUCCESS;
}
