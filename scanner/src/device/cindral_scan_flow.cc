// The device client's side of a scan: the page geometry, opening a job and
// starting each page (with the realignment data some scanners need), handing
// page data to the host through the page's Image, and abandoning a job.
#include "device/cindral_scan.h"

#include "page/connection_channel.h"
#include "cindral/connection.h"
#include "page/image.h"
#include "os/timeouts.h"
#include "platform/folders.h"
#include "scan/constants.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint32_t kDrainBytes = 0x8000;
// What a device may have sent past a page's end that is dropped at once; a
// device that keeps sending is not waited out.
constexpr uint32_t kMaxDiscardedOctets = 1u << 20;
constexpr uint32_t kChannelsRealigned = 3;  // the realign transform takes three channel offsets
// What a device may ask to be realigned: the realign transform's own bounds.
constexpr uint32_t kMaxRealignmentColumns = 1u << 20;
constexpr uint32_t kMaxRealignmentChannels = 16;

}  // namespace

const char* CindralScan::ScanStateName(int32_t state) {
  switch (state) {
    case kScanIdle: return "idle";
    case kScanJobOpen: return "job open";
    default: return "?";
  }
}

void CindralScan::SetScanState(int32_t state) {
  if (state == pd_state) return;
  LogPrintf(pd_log.get(), kLogDetail, "CindralScan state %s->%s", ScanStateName(pd_state), ScanStateName(state));
  pd_state = state;
}

void CindralScan::EndJob() {
  SetScanState(kScanIdle);
  pd_job_id = 0;
}

void CindralScan::DeleteImage() {
  pd_image.reset();
  pd_data_channel.reset();
}

void CindralScan::LogRealignmentInfo(const RealignmentInfo& info) {
  ::LogRealignmentInfo(pd_log.get(), kLogDump, "CindralScan::RealignmentInfo", info);
}

namespace {

void LogTicket(CindralScan& client, const ScanSettings2& ticket) { client.LogScanSettings2(ticket); }
void LogTicket(CindralScan& client, const ScanSettings& ticket) { client.LogScanSettings(ticket); }

struct PageGeometry {
  uint32_t width = 0, height = 0, bytes_per_line = 0;
};

// One generation's GetBufferInfo: the ticket of `parameters` as the host will
// read it (uncompressed), checked by `proxy`. False, with the exception's
// status in `failure`, when the call raised one; else the device's `result`,
// or the ticket's own refusal.
template <class Ticket, class Proxy>
bool AskBufferInfo(CindralScan& client, Proxy& proxy, const char* failure_line, const SCANNER_PARAMETERS& parameters,
                   PageGeometry& geometry, uint32_t& result, CINDRAL_STATUS& failure) {
  CLog* log = client.pd_log.get();
  Ticket ticket;
  // A ticket refused here is answered here: nothing of it goes to the device.
  result = client.ConvertJobTicket(ticket, parameters);
  if (result != CINDRAL_SUCCESS) return true;
  if (parameters.dwScanMode == 1 && parameters.byBitsPerChannel <= 8) ticket.colorMode(COLOR_MODE_SRGB);
  if (!(parameters.dwScanMode == 1 && parameters.byBitsPerChannel > 8)) {
    ticket.compression(COMPRESSION_NONE);
    ticket.compressionQFactor(0);
  }
  LogTicket(client, ticket);
  result = proxy.GetBufferInfo(ticket, &geometry.width, &geometry.height, &geometry.bytes_per_line, client.pd_ev);
  if (client.pd_ev.has_exception()) {
    failure = StatusFromException(client.pd_ev);
    LogPrintf(log, kLogError, failure_line, failure);
    return false;
  }
  if (result == 0) {
    LogPrintf(log, kLogDetail, "CindralScan::GetBufferInfo: Scan Settings After Verification");
    LogTicket(client, ticket);
  }
  return true;
}

}  // namespace

CINDRAL_STATUS CindralScan::GetBufferInfo(const SCANNER_PARAMETERS* parameters, BUFFER_INFO* out) {
  CLog* log = pd_log.get();
  LogPrintf(log, kLogDetail, "CindralScan:GetBufferInfo: entry");
  // Its reply would be read out of the page's packets.
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  CINDRAL_STATUS status = CINDRAL_SUCCESS;
  PageGeometry geometry;
  uint32_t result = 0;
  const bool answered =
      pd_scan2 == 1
          ? AskBufferInfo<ScanSettings2>(*this, pd_scanner2, " CindralScan::GetBufferInfo:err: pd_scanner2.GetBufferInfo %x",
                                         *parameters, geometry, result, status)
          : AskBufferInfo<ScanSettings>(*this, pd_scanner, " CindralScan::GetBufferInfo:err: pd_scanner.GetBufferInfo %x",
                                        *parameters, geometry, result, status);
  if (!answered) return status;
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
    if (!pd_pBufferInfo) pd_pBufferInfo.reset(new (std::nothrow) BUFFER_INFO);
    if (!pd_pBufferInfo) return CINDRAL_HOST_RESOURCES;
    *pd_pBufferInfo = BUFFER_INFO{};
    pd_pBufferInfo->dwPixelWidth = width;
    pd_pBufferInfo->dwPixelHeight = height;
    pd_pBufferInfo->dwBytesPerLine = bpl;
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
  BUFFER_INFO info = pd_pBufferInfo ? *pd_pBufferInfo : BUFFER_INFO{};
  pd_data_channel = NewConnectionChannel(pd_listen_point);
  const uint32_t columns = pd_realignment_Offsets ? static_cast<uint32_t>(pd_realignment_columns) : 0;
  const uint32_t channels = pd_realignment_Channel_offsets ? pd_realignment_info.lChannels() : 0;
  const ImageRealignment realignment{&pd_realignment_info, {pd_realignment_Offsets.get(), columns},
                                     {pd_realignment_Channel_offsets.get(), channels}};
  const ImageSource source{pd_data_channel.get(), qzTimeoutMs(qzTimeout::DeviceRead)};
  try {
    if (pd_scan2 == 1)
      pd_image.reset(new (std::nothrow) Image(pd_job_ticket2, info, realignment, source));
    else
      pd_image.reset(new (std::nothrow) Image(pd_job_ticket, info, realignment, source));
  } catch (const std::bad_alloc&) {
    // Out of memory inside the Image is no Image, as out of memory for it is.
    DeleteImage();
  }
}

void CindralScan::ResetRealignment() {
  pd_realignment_info = RealignmentInfo();
  pd_realignment_columns = 0;
  pd_realignment_Offsets.reset();
  pd_realignment_Channel_offsets.reset();
}

namespace {

// One generation's SubmitJob: the ticket of the stored parameters, kept in
// `accepted` as the job's once the device has taken it.
template <class Ticket, class Proxy>
CINDRAL_STATUS SubmitTicket(CindralScan& client, Proxy& proxy, const char* generation, Ticket& accepted) {
  CLog* log = client.pd_log.get();
  uint32_t job = 0;
  Ticket ticket;
  // A ticket refused here is answered here: nothing of it goes to the device.
  const CINDRAL_STATUS converted = client.ConvertJobTicket(ticket, *client.pd_pScanParams);
  if (converted != CINDRAL_SUCCESS) return converted;
  LogPrintf(log, kLogDetail, "CindralScan:StartScan : Submitting scan job (%s)", generation);
  LogTicket(client, ticket);
  const uint32_t result = proxy.SubmitJob(ticket, &job, client.pd_ev);
  if (client.pd_ev.has_exception()) {
    const CINDRAL_STATUS status = StatusFromException(client.pd_ev);
    LogPrintf(log, kLogError, "CindralScan:StartScan exception after SubmitJob %x", status);
    if (status != 0) LogPrintf(log, kLogError, "CindralScan:StartScan SubmitJob Exception %x", status);
    return status;
  }
  if (result != 0) {
    LogPrintf(log, kLogError, "CindralScan::StartScan SubmitJob returnValue %" PRId32 " != CINDRAL_SUCCESS ",
              static_cast<int32_t>(result));
    return result;
  }
  accepted = ticket;
  client.pd_job_id = job;
  LogPrintf(log, kLogDetail, "CindralScan:StartScan:Created Job [%" PRIu32 "]", job);
  LogPrintf(log, kLogDetail, "CindralScan:StartScan: Scan Settings After Verification");
  LogTicket(client, accepted);
  return CINDRAL_SUCCESS;
}

}  // namespace

CINDRAL_STATUS CindralScan::SubmitJob() {
  return pd_scan2 == 1 ? SubmitTicket(*this, pd_scanner2, "orb2", pd_job_ticket2)
                       : SubmitTicket(*this, pd_scanner, "orb1", pd_job_ticket);
}

// Realignment for the page just started; `paused` names the state in the log.
CINDRAL_STATUS CindralScan::FetchPageRealignment(bool paused) {
  CLog* log = pd_log.get();
  if (pd_scan2Ex != 1) return CINDRAL_SUCCESS;
  if (pd_caps2x.mayNeedRealignment() == 0) {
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
  if (paused) LogRealignmentInfo(pd_realignment_info);
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::StartScan() {
  CLog* log = pd_log.get();
  LogPrintf(log, kLogDetail, "CindralScan:StartScan: entry");
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  if (!pd_pScanParams) return CINDRAL_INVALID_SCAN_PARAMETER;  // nothing to scan with yet
  // Each page fetches its own realignment data.
  ResetRealignment();
  if (pd_state == kScanIdle) {
    const CINDRAL_STATUS submitted = SubmitJob();
    if (submitted != CINDRAL_SUCCESS) return submitted;
    SetScanState(kScanJobOpen);
    LogPrintf(log, kLogDetail, "Start Page");
    if (pd_scan2 == 1) {
      pd_scanner2.StartPage(pd_job_id, pd_ev);
      if (!pd_ev.has_exception()) {
        const CINDRAL_STATUS realigned = FetchPageRealignment(false);
        if (realigned != CINDRAL_SUCCESS) return realigned;
      }
      LogPrintf(log, kLogDetail, "CindralScan:StartScan:RealignmentInfo (STATE_IDLE)");
      LogRealignmentInfo(pd_realignment_info);
      NewImage();
      if (pd_image) pd_image->SetSwitchValues(pd_switch_values[2]);
    } else {
      LogRealignmentInfo(pd_realignment_info);
      pd_scanner.StartPage(pd_job_id, pd_ev);
      NewImage();
    }
    if (pd_ev.has_exception()) {
      const CINDRAL_STATUS status = StatusFromException(pd_ev);
      LogPrintf(log, kLogError, " CindralScan:StartScan:err: pd_scanner.StartPage %x", status);
      return status;
    }
    // Without an Image there is no page: a success would have the host's
    // first read end an empty page as if it were whole.
    return pd_image ? CINDRAL_SUCCESS : CancelUnreadableJob();
  }
  if (pd_state == kScanJobOpen) {
    LogPrintf(log, kLogDetail, "CindralScan:StartScan:Start Page after paused state");
    if (pd_scan2 == 1)
      pd_scanner2.StartPage(pd_job_id, pd_ev);
    else
      pd_scanner.StartPage(pd_job_id, pd_ev);
    if (!pd_ev.has_exception()) {
      const CINDRAL_STATUS realigned = FetchPageRealignment(true);
      if (realigned != CINDRAL_SUCCESS) return realigned;
    }
    NewImage();
    LogPrintf(log, kLogDetail, "CindralScan:StartScan:Start Page after New Image in paused state");
    if (pd_ev.has_exception()) {
      const CINDRAL_STATUS status = StatusFromException(pd_ev);
      LogPrintf(log, kLogError, " CindralScan:StartScan:err: paused state pd_scanner.StartPage %x", status);
      return status;
    }
    return pd_image ? CINDRAL_SUCCESS : CancelUnreadableJob();
  }
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::CancelUnreadableJob() {
  const CINDRAL_STATUS cancel = CancelJob();
  if (cancel != CINDRAL_SUCCESS) LogPrintf(pd_log.get(), kLogError, " CindralScan:StartScan:err: CancelJob %x", cancel);
  EndJob();
  // What the device pushes for the page cannot be read off without an Image.
  AbandonConnection();
  return CINDRAL_HOST_RESOURCES;
}

CINDRAL_STATUS CindralScan::GetRealignmentInfo(RealignmentInfo& info) {
  CLog* log = pd_log.get();
  LogPrintf(log, kLogDetail, "CindralScan:GetRealignmentInfo: entry threadId 0x%x (%d)", GetCurrentThreadId(),
            static_cast<int>(GetCurrentThreadId()));
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  info.needsRealignment(0);
  info.lChannels(0);
  info.lMaxOffset(0);
  info.lColumns(0);
  info.cancel(0);
  const uint32_t result = pd_scanner2Ex.GetRealignmentInfo(info, pd_ev);
  if (pd_ev.has_exception()) {
    const CINDRAL_STATUS status = StatusFromException(pd_ev);
    LogPrintf(log, kLogError, "CindralScan:GetRealignmentInfo exception after GetRealignmentInfo %x", status);
    if (status != 0) return status;
  }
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
    result_data = pd_scanner2Ex.GetRealignmentData(request, pd_ev);
    LogPrintf(log, kLogDetail, "CindralScan:StartScan after GetRealignmentData ");
    if (pd_ev.has_exception()) {
      const CINDRAL_STATUS status = StatusFromException(pd_ev);
      LogPrintf(log, kLogError, "CindralScan:StartScan exception after GetRealignmentData %x", status);
      if (status != 0) return status;
    }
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
    pd_realignment_info = info;
    pd_realignment_info.lChannels(copied);
    pd_realignment_columns = columns;
    pd_realignment_Offsets = std::move(offsets);
    pd_realignment_Channel_offsets = std::move(channel_offsets);
  }
  return result_data;
}

CINDRAL_STATUS CindralScan::ReadScan(uint8_t* buffer, uint32_t wanted, uint32_t* read) {
  CLog* log = pd_log.get();
  LogPrintf(log, kLogDetail, "CindralScan::ReadScan entry requesting [%" PRIu32 "]", wanted);
  *read = 0;
  if (!pd_image) {
    LogPrintf(log, kLogError,
              "CindralScan:: Problem : entry: pd_image = 0; app is asking for data after device indicated done");
    return CINDRAL_END_OF_PAGE;
  }
  uint32_t eop = 0, eoj = 0, cancelled = 0;
  CINDRAL_STATUS status = pd_image->GetUncompressedBuffer(buffer, wanted, read, &eop, &eoj, &cancelled, &pd_calls);
  LogPrintf(log, kLogDetail, "Read [%" PRIu32 "] bytes; EOP [%" PRIu32 "] EOJ [%" PRIu32 "] Cancel [%" PRIu32 "]", *read,
            eop, eoj, cancelled);
  if (status == CINDRAL_ABORTED && pd_reservation_id != 0) {
    LogPrintf(log, kLogDetail, "Scan job aborted, reset reservation id");
    pd_reservation_id = 0;
  }
  if (cancelled == 0 && eop == 0 && eoj == 0) {
    // The page gave way to a stop (or an unlock, or a close) from another
    // thread: the reader's page is cancelled, and the page stays for the
    // stop to cancel at the device and drain.
    if (status == CINDRAL_SUCCESS && *read < wanted) {
      LogPrintf(log, kLogDetail, "Job Cancelled %x", status);
      return CINDRAL_CANCELLED;
    }
    // A page that ends with its job ends it too, with or without its own end flag.
    return status;
  }
  if (pd_image->Failed())
    SettleFailedPage();
  else
    DiscardPastPage();
  if (cancelled == 1) {
    LogPrintf(log, kLogDetail, "Job Cancelled %x", status);
    SetScanState(kScanIdle);
    if (status == CINDRAL_SUCCESS) {
      status = CINDRAL_CANCELLED;
      LogPrintf(log, kLogDetail, "Job Cancelled");
    }
  } else {
    if (eoj != 0) {
      EndJob();
    } else {
      SetScanState(kScanJobOpen);
    }
    const uint32_t source = pd_scan2 == 1 ? pd_job_ticket2.inputSource() : pd_job_ticket.inputSource();
    if (source == INPUT_SOURCE_ADF_SIMPLEX || source == INPUT_SOURCE_ADF_DUPLEX) {
      status = CINDRAL_END_OF_PAGE;
      pd_excess_lines = pd_image->GetExcessLines();
      LogPrintf(log, kLogDetail, pd_scan2 == 1 ? "ReadScan: ADF EndOfPage (orb2), lExcessLines %" PRId32
                                               : "ReadScan: ADF EndOfPage (orb1), lExcessLines %" PRId32,
                pd_excess_lines);
    }
  }
  DeleteImage();
  LogPrintf(log, kLogDetail, "CindralScan::ReadScan exit returning [%" PRIu32 "]; returnValue [%" PRIu32 "]", *read,
            status);
  return status;
}

// What the device sent past a page's end is no reply: were it left, the
// next reply would be read out of it.
void CindralScan::DiscardPastPage() {
  const uint32_t dropped = DiscardArrived(pd_listen_point, kMaxDiscardedOctets);
  if (dropped != 0)
    LogPrintf(pd_log.get(), kLogError, "CindralScan:ReadScan: %" PRIu32 " octets past the page's end dropped", dropped);
}

// A page that failed mid-way leaves the device's job open and the rest of
// the page on the connection the replies share: the job is cancelled and the
// rest read off, as a stop does. Where the channel cannot be brought back in
// step, the connection is given up.
void CindralScan::SettleFailedPage() {
  CLog* log = pd_log.get();
  const bool cancel = !pd_image->JobOver();
  LogPrintf(log, kLogDetail, "CindralScan:ReadScan: the page failed; job %" PRIu32 " %s", pd_job_id,
            cancel ? "cancelled" : "already over");
  bool in_step = (!cancel || CancelJob() == CINDRAL_SUCCESS) && pd_image->DiscardRest();
  if (in_step && cancel && !pd_image->JobOver()) {
    // The page ended before the device took the cancel: its answer follows.
    NewImage();
    in_step = pd_image && pd_image->DiscardRest();
  }
  if (in_step)
    DiscardPastPage();
  else
    AbandonConnection();
}

// The connection's octets no longer begin where a reply or a packet does,
// and a resynchronised stream could not be trusted. It is closed, so the
// device lets go of the job, and the client binds no new one: every later
// call fails at once, until unlocking and locking again makes a new client.
void CindralScan::AbandonConnection() {
  LogPrintf(pd_log.get(), kLogError, "CindralScan: the connection is out of step with the device; closed");
  if (!pd_listen_point.is_null()) pd_listen_point->close();
  if (_Cindral_BindingPolicy* policy = _Cindral_BindingPolicy::find_or_create(pd_ev.call_info())) policy->rebind = 0;
}

CINDRAL_STATUS CindralScan::CancelJob() {
  if (pd_scan2 == 1)
    pd_scanner2.CancelJob(pd_job_id, pd_ev);
  else
    pd_scanner.CancelJob(pd_job_id, pd_ev);
  return pd_ev.has_exception() ? StatusFromException(pd_ev) : CINDRAL_SUCCESS;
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
        pd_image->GetUncompressedBuffer(scratch.get(), kDrainBytes, &read, &r.end_of_page, &r.end_of_job, &r.cancelled);
    if (status != CINDRAL_SUCCESS) {
      LogPrintf(pd_log.get(), kLogError, problem, status);
      r.failed = true;
      return r;
    }
    if (r.end_of_page || r.end_of_job || r.cancelled) return r;
  }
}

CINDRAL_STATUS CindralScan::StopScan() {
  CLog* log = pd_log.get();
  // Between the sheets of a feeder job no page is open, but the job is: it
  // is cancelled all the same, or the next StartScan would start its next
  // sheet with the old job's settings.
  const bool between_pages = !pd_image && pd_job_id != 0;
  if (pd_state != kScanJobOpen || (!pd_image && !between_pages)) return CINDRAL_SUCCESS;
  LogPrintf(log, kLogDetail, "CindralScan:StopScan:Canceling Scan Job:  CancelJob(%" PRIu32 ")", pd_job_id);
  if (pd_image && pd_image->EndOfJobSeen()) {
    LogPrintf(log, kLogDetail, "CindralScan:StopScan seen EOJ, not cancelling\n");
    DeleteImage();
    EndJob();  // the device has finished the job
    return CINDRAL_SUCCESS;
  }
  if (const CINDRAL_STATUS status = CancelJob(); status != CINDRAL_SUCCESS) {
    LogPrintf(log, kLogError, " CindralScan:StopScan:err: cancelled  %x", status);
    SetScanState(kScanIdle);
    return status;
  }
  // Every read of the drain is bounded by the device read time-out, so a
  // device that never answers the cancel ends the drain as a failed read.
  DrainResult last;
  if (pd_image) {
    LogPrintf(log, kLogDetail, "CindralScan:StopScan: Canceled Scan Job.  Deleting pd_image and sucking pipe dry");
    last = Drain("CindralScan:StopScan:Cancel Scan Job:  GetUncompressedBuffer Problem(%d)");
    DeleteImage();
  }
  if (!last.cancelled && !last.end_of_job && !last.failed) {
    LogPrintf(log, kLogDetail, "CindralScan:StopScan:Didn't receive a cancel/eoj.  Pull cancel packet\n");
    NewImage();
    if (pd_image) {
      last = Drain("CindralScan:StopScan:Cancel btw Scan Job:  GetUncompressedBuffer Problem(%d)");
      DeleteImage();
    }
  }
  // A drain that failed leaves the job as it was: the device said nothing.
  // One that read the job's end, cancelled or not, leaves no job to go on
  // with: the next StartScan submits a new one rather than starting a page
  // of a job the device has finished. Between sheets the device was told
  // the job is over before a page of it was under way: a new one, too.
  if (last.failed && !between_pages) return CINDRAL_SUCCESS;
  if (last.cancelled) {
    LogPrintf(log, kLogDetail, "CindralScan:StopScan:Job Cancel [%" PRIu32 "]: Set pd_state to idle %d", pd_job_id,
              kScanIdle);
    SetScanState(kScanIdle);
  } else if (last.end_of_job || between_pages) {
    EndJob();
  }
  return CINDRAL_SUCCESS;
}
