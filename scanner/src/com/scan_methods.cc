// IScanner's scan path: the lamp and reset answers, parameters, gamma, the
// page geometry, starting, reading and stopping a scan. Each method runs the
// common pattern and hands its device work to the session's device client.
#include "device/cindral_scan.h"
#include "com/method_pattern.h"
#include "com/scanner.h"

#include "platform/folders.h"
#include "scanlink/results.h"
#include "scanlink/values.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <iterator>
#include <numeric>

namespace {

// Carries a scan from its parameters to its image bytes. GetBufferInfo fixes the page geometry and
// stores it in the session, where ReadScanEx later takes the bytes per line from, so it has to run
// before the reads for their line counts to mean anything. StartScan and StopScan share the two
// time members, and ReadScan wraps ReadScanEx to give the host full buffers. Methods that call one
// another pass the handle, so the inner call repeats the session and lock checks. The end of a
// page travels as an error code beside S_OK, which is why callers must look at both.
constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;
constexpr uint32_t kFillByte = 0x69;  // marks what a read did not fill
constexpr uint8_t kWhite = 0xFF;
// An exclusive bound: 15 excess lines are taken off a page, while 16 or more count as none.
constexpr int32_t kMaxExcessLines = 16;

int64_t SecondsSince1970() { return static_cast<int64_t>(std::time(nullptr)); }

// The device client of a locked session, pinned for the call.
using ClientPin = DeviceClientSlot::Pin;

}  // namespace

HRESULT CScanner::GetLampStatus(uint32_t hSession, uint8_t* pbLampOn, uint32_t* pdwErrorCode) {
  // pbLampOn is the one output, and it is written only after the lock check, so a refused call
  // leaves it alone.
  return RunMethod({"zembrix::GetLampStatus", kLogCalls, kLocked}, hSession, pdwErrorCode, {pbLampOn}, {},
                   [&](SessionRef&, uint32_t*) {
                     *pbLampOn = 1;  // the lamp is always on
                     return S_OK;
                   });
}

namespace {
// Work for methods that have nothing to do on the device. RunMethod still checks the handle and
// the lock, so they can fail on those.
constexpr auto Nothing = [](SessionRef&, uint32_t*) { return S_OK; };
}  // namespace

HRESULT CScanner::LampOn(uint32_t hSession, uint32_t* pdwErrorCode) {
  // S_OK says that the session is live and locked by the caller; no request goes to the device.
  return RunMethod({"zembrix::LampOn", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {}, Nothing);
}

HRESULT CScanner::LampOff(uint32_t hSession, uint32_t* pdwErrorCode) {
  // Has no effect on GetLampStatus, which goes on answering 1.
  return RunMethod({"zembrix::LampOff", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {}, Nothing);
}

HRESULT CScanner::InitializeScanner(uint32_t hSession, uint32_t* pdwErrorCode) {
  // Leaves the session as it is too: neither parameters nor state are reset.
  return RunMethod({"zembrix::InitializeScanner", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {}, Nothing);
}

HRESULT CScanner::ResetScanner(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::ResetScanner", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef&, uint32_t*) {
                     // Logs the calling process and thread, in hex and in decimal, and does
                     // nothing else; a scan in progress is not touched.
                     const DWORD pid = GetCurrentProcessId(), tid = GetCurrentThreadId();
                     LogPrintf(log_.get(), kLogGeneral, "ResetScanner: PID (%" PRIx32 ") (%" PRId32 "), TID (%" PRIx32 ") (%" PRId32 ")",
                               pid, static_cast<int32_t>(pid), tid, static_cast<int32_t>(tid));
                     return S_OK;
                   });
}

// With MaskADF on, the host's parameters are taken down to what the device
// scans: no IR option, and three-channel colour as plain colour.
void CScanner::MaskParameters(const char* method, SCANNER_PARAMETERS& p) {
  // Works on the host's own structure, so the caller sees the changes after the method returns.
  // Any setting other than exactly 1 leaves it alone.
  if (settings_.MaskADF != 1) return;
  CLog* log = log_.get();
  LogPrintf(log, kLogGeneral, "%s 1 == m_wMaskADF %" PRIu32, method, p.dwScanOptions);
  // Compares the whole field, so this applies when IR is the only option set.
  if (p.dwScanOptions == IR) {
    p.dwScanOptions = 0;
    LogPrintf(log, kLogGeneral, "%s IR is on; turn it off now %" PRIu32, method, p.dwScanOptions);
  }
  if (p.dwScanMode == COLOR_S3L) {
    // Logged once before and once after the change, to show both values.
    LogPrintf(log, kLogGeneral, "%s T_COLOR_S3L is on; switch this to color now %" PRIu32, method, p.dwScanMode);
    p.dwScanMode = COLOR;
    LogPrintf(log, kLogGeneral, "%s T_COLOR_S3L was on; switched to color now %" PRIu32, method, p.dwScanMode);
  }
}

HRESULT CScanner::GetBufferInfo(uint32_t hSession, SCANNER_PARAMETERS* pScanParam, BUFFER_INFO* pBufferInfo,
                                uint32_t* pdwdErrorCode) {
  return RunMethod({"zembrix::GetBufferInfo", kLogCalls, kLocked}, hSession, pdwdErrorCode, {pScanParam, pBufferInfo}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     // Dumped before the masking, so the log shows what the host asked for.
                     log->DumpScannerParameters(*pScanParam, kLogDump);
                     URS_STATE state = T_URS_DEFAULT;
                     // Goes through RunMethod again with the same handle and error pointer. The
                     // state was initialised above because a failed query leaves it unwritten.
                     HRESULT result = GetUserReadyToScanState(hSession, &state, error_code);
                     LogPrintf(log, kLogGeneral, "GetBufferInfo:  ursState %d  (2 = Wait 3 = Start) ", static_cast<int>(state));
                     // A failed query skips this step, as its state says nothing. The result is
                     // held in either case and the device is still asked for the buffer
                     // information.
                     if (result == S_OK && state != T_URS_START) {
                       result = SetUserReadyToScanState(hSession, T_URS_START, error_code);
                       // Written whether or not the change succeeded; the result tells which.
                       LogPrintf(log, kLogError, "GetBufferInfo: Force urs to start !!!!");
                     }
                     // SetScannerParameters masks in the same way, so the geometry is computed for
                     // the parameters that are later set.
                     MaskParameters("GetBufferInfo", *pScanParam);
                     const CINDRAL_STATUS status =
                         CallDevice(session, [&](CindralScan& c) { return c.GetBufferInfo(pScanParam, pBufferInfo); });
                     // Success keeps the result of the state calls above, so the method can return
                     // their failure with the buffer information filled in. A device failure
                     // replaces that result.
                     if (status == CINDRAL_SUCCESS)
                       log->DumpBufferInfo(*pBufferInfo, kLogDump);
                     else
                       result = DeviceResult("GetBufferInfo", status, error_code);
                     // ReadScanEx counts lines by it.
                     session->state.SetBufferInfo(*pBufferInfo);
                     return result;
                   });
}

HRESULT CScanner::SetScannerParameters(uint32_t hSession, SCANNER_PARAMETERS* pScanParam, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetScannerParameters", kLogCalls, kLocked}, hSession, pdwErrorCode, {pScanParam}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     log_->DumpScannerParameters(*pScanParam, kLogDump);
                     MaskParameters("SetScannerParameters", *pScanParam);
                     // Pinned by hand instead of through CallDevice, because a missing client and
                     // a refusal by the device end in the same answer here.
                     ClientPin client = session->client.Use();
                     if (client && client->SetScannerParameters(pScanParam) == CINDRAL_SUCCESS) return S_OK;
                     *error_code = TERR_OUT_OF_MEMORY;
                     return E_FAIL;
                   });
}

HRESULT CScanner::SetGammaTable(uint32_t hSession, uint32_t uSz, uint8_t* pbyRed, uint8_t* pbyGreen, uint8_t* pbyBlue,
                                uint32_t* pdwErrorCode) {
  // All three tables must be non-null, although the green and blue ones are not read.
  return RunMethod({"zembrix::SetGammaTable", kLogCalls, kLocked}, hSession, pdwErrorCode, {pbyRed, pbyGreen, pbyBlue}, {},
                   [&](SessionRef& session, uint32_t*) {
                     // Only the red table is used. The host's tables hold uSz
                     // entries: no more are read, and the rest stay the identity.
                     uint8_t table[SessionState::kGammaEntries];
                     // Caps the copy at the size of the local table, so a larger uSz cannot write
                     // past it.
                     const size_t entries = std::min<size_t>(uSz, sizeof table);
                     // With uSz 100, entries 0 to 99 come from the host and entry 100 holds 100,
                     // 101 holds 101 and so on. With a full table the range is empty and the cast
                     // value is not used.
                     std::iota(table + entries, std::end(table), static_cast<uint8_t>(entries));
                     std::memcpy(table, pbyRed, entries);
                     // Stored before the device is called, so the session has the table even if
                     // the device refuses it.
                     session->state.SetGammaTable(table);
                     const CINDRAL_STATUS status = CallDevice(session, [&](CindralScan& c) { return c.SetGammaTable(table); });
                     // A device failure is only logged; the host still gets S_OK.
                     if (status != CINDRAL_SUCCESS) LogPrintf(log_.get(), kLogGeneral, "SetGammaTable problem: %x", status);
                     // Read for the log line alone; it does not limit how many entries are copied.
                     const uint32_t per_channel = session->state.Caps(&SessionCaps::ScanCaps).dwGammaEntriesPerChannel;
                     LogPrintf(log_.get(), kLogGeneral, "SetGammaTable uSz %" PRId32 " ScanCaps.dwGammaEntriesPerChannel %" PRId32,
                               static_cast<int32_t>(uSz), static_cast<int32_t>(per_channel));
                     return S_OK;
                   });
}

HRESULT CScanner::StartScan(uint32_t hSession, uint32_t* pdwErrorCode) {
  // Taken before the checks, so a call refused for its handle or lock moves the start time as
  // well.
  scan_start_time_ = SecondsSince1970();
  return RunMethod({"zembrix::StartScan", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     // One pin spans both calls below, so the switches and the start go to the
                     // same client.
                     ClientPin client = session->client.Use();
                     if (!client) return DeviceResult("StartScan", CINDRAL_COMM_FAILURE, error_code);
                     // Must come before StartScan, so that the scan starts with the current
                     // settings.
                     client->SetSwitchValues(settings_.SkipPassThruPipe, settings_.DeviceBW, settings_.ImgLog);
                     const CINDRAL_STATUS status = client->StartScan();
                     if (status != CINDRAL_SUCCESS) return DeviceResult("StartScan", status, error_code);
                     const DWORD pid = GetCurrentProcessId(), tid = GetCurrentThreadId();
                     LogPrintf(log_.get(), kLogGeneral,
                               "StartScan: PID (%" PRIx32 ") (%" PRId32 "), TID (%" PRIx32 ") (%" PRId32 ") ScanPhase %d", pid,
                               static_cast<int32_t>(pid), tid, static_cast<int32_t>(tid), 0);
                     return S_OK;
                   });
}

HRESULT CScanner::StopScan(uint32_t hSession, uint32_t* pdwErrorCode) {
  // Both times are copied to locals so that the entry and exit lines print the same figures, even
  // if another call changes the members meanwhile. A start of 1000 and a stop of 1012 log 12
  // seconds. They are taken and logged before the session is checked, so refused calls show up
  // too.
  const int64_t start = scan_start_time_;
  const int64_t stop = SecondsSince1970();
  scan_stop_time_ = stop;
  // The times are 64-bit: all of each is printed.
  LogPrintf(log_.get(), kLogError,
            "StopScan entry: Start time %" PRId64 ", Stop Time %" PRId64 ", Scan Elapsed time (seconds): %" PRId64 " ",
            start, stop, stop - start);
  return RunMethod({"zembrix::StopScan", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     // A page being read on another thread gives way to the stop.
                     ClientPin client = session->client.Use(CallTurn::kEndsPage);
                     // Not reached within the read bound: nothing was stopped.
                     if (client.busy()) return DeviceResult("StopScan", CINDRAL_COMM_FAILURE, error_code);
                     // With no client there is nothing to stop, and that counts as success, unlike
                     // in CallDevice.
                     const CINDRAL_STATUS status = client ? client->StopScan() : CINDRAL_SUCCESS;
                     // The one status of the stop itself that fails the method; any other goes
                     // into the exit line and returns S_OK.
                     if (status == CINDRAL_CANCELLED) {
                       *error_code = TERR_CANCEL_PRESSED;
                       return E_FAIL;
                     }
                     LogPrintf(log_.get(), kLogError,
                               "StopScan Exit: Start time %" PRId64 ", Stop Time %" PRId64
                               ", Scan Elapsed time: %" PRId64 " cindral_status %" PRId32,
                               start, stop, stop - start, static_cast<int32_t>(status));
                     return S_OK;
                   });
}

HRESULT CScanner::ReadScanEx(uint32_t hSession, uint8_t* pbyBuffer, uint32_t dwBytes, uint32_t* pdwBytesRead,
                             uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::ReadScanEx", kLogCalls, kLocked}, hSession, pdwErrorCode, {pbyBuffer, pdwBytesRead}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     // The counts are set before anything can fail.
                     *pdwBytesRead = 0;
                     // Set by GetBufferInfo, and 0 when no geometry has been stored. It affects
                     // the logging and the excess-line correction, not how much is read.
                     const uint32_t bpl = session->state.BufferInfo().dwBytesPerLine;
                     // Sizes in 64 bits; a page without geometry yet counts no lines.
                     const uint64_t lines = bpl != 0 ? dwBytes / bpl : 0;
                     // Testing bpl first keeps the modulo from dividing by zero. With 300 bytes
                     // per line, 900 bytes are 3 whole lines, while 1000 bytes give 3 lines and a
                     // remainder and go to the warning.
                     if (bpl != 0 && uint64_t{dwBytes} % bpl == 0) {
                       LogPrintf(log, kLogData,
                                 "CScanner::ReadScanEx: ReadScanEx Want: dwScanLines (%" PRIu64
                                 ") eg( dwBytes (%" PRIu32 ") / BytesPerLine(%" PRIu32 ")) ",
                                 lines, dwBytes, bpl);
                     } else {
                       // Also taken when there is no geometry; the read goes on in either case.
                       LogPrintf(log, kLogError,
                                 "WARNING: CScanner::ReadScanEx: dwScanLines (%" PRIu64 ") * dwBytesPerLine  (%" PRIu32
                                 ")!= dwBytes (%" PRIu32 "); not a problem if HW IR",
                                 lines, bpl, dwBytes);
                     }
                     // Done before the client is pinned, so the host's buffer is overwritten even
                     // when the connection is gone.
                     std::memset(pbyBuffer, kFillByte, dwBytes);
                     ClientPin client = session->client.Use();
                     uint32_t remaining = dwBytes;
                     CINDRAL_STATUS status = client ? CINDRAL_SUCCESS : CINDRAL_COMM_FAILURE;
                     // Stops when the buffer is full or at the first status other than success, so
                     // a success after the loop means that every byte asked for has arrived.
                     while (client && status == CINDRAL_SUCCESS && remaining > 0) {
                       uint32_t got = 0;
                       // Appends after what has arrived. If 1000 bytes are wanted and the first
                       // read gives 400, the next one writes at offset 400 and asks for 600.
                       status = client->ReadScan(pbyBuffer + (dwBytes - remaining), remaining, &got);
                       // Runs before the status is tested, so bytes delivered together with an end
                       // of page still count. The clamp keeps the unsigned remainder from wrapping
                       // if more is reported than was asked for.
                       remaining -= std::min(got, remaining);
                     }
                     LogPrintf(log, kLogDetail,
                               "CScanner::ReadScanEx: dwRead [%" PRIu32 "] dwRemaining [%" PRIu32 "], dwBytes [%" PRIu32
                               "], dwBytes - dwRemaining [%" PRIu32 "] ",
                               dwBytes - remaining, remaining, dwBytes, dwBytes - remaining);
                     *pdwBytesRead = dwBytes - remaining;
                     LogPrintf(log, kLogGeneral, "CScanner::ReadScanEx cindral_status 0x%X : Bytes Read [%" PRIu32 "] ", status,
                               *pdwBytesRead);
                     // Sorts the status that ended the loop; the byte count is already stored, so
                     // the host has it on failures too.
                     switch (status) {
                       case CINDRAL_SUCCESS: return S_OK;
                       case CINDRAL_END_OF_PAGE:
                       case CINDRAL_END_OF_PAGE_12: {
                         *error_code = TERR_SCANNER_END_OF_PAGE;
                         // Lines at the end of the page that do not belong to the image, as the
                         // client reports them.
                         const int32_t excess = client ? client->GetExcessLines() : 0;
                         // A negative count or one of 16 and up is ignored. The product is formed
                         // in 64 bits, so a large line size cannot overflow it.
                         const uint64_t excess_bytes = excess >= 0 && excess < kMaxExcessLines ? uint64_t(excess) * bpl : 0;
                         // Three excess lines of 300 bytes turn 5000 bytes read into 4100. A
                         // correction larger than the read is dropped, which keeps the count from
                         // wrapping. Only the count changes; the bytes stay in the buffer.
                         if (excess_bytes <= *pdwBytesRead) *pdwBytesRead -= static_cast<uint32_t>(excess_bytes);
                         LogPrintf(log, kLogGeneral,
                                   "CScanner::ReadScanEx EOP: lExcessLines [%" PRId32 "] : lExcessBytes [%" PRIu64
                                   "]  Adjusted Bytes Read [%" PRIu32 "]",
                                   excess, excess_bytes, *pdwBytesRead);
                         // The end of a page is no failure: the host recognises it by the error
                         // code.
                         return S_OK;
                       }
                       case CINDRAL_CANCELLED: *error_code = TERR_CANCEL_PRESSED; return E_FAIL;
                       case CINDRAL_ABORTED: *error_code = TERR_SCANNER_COMMUNICATION_FAILED; return E_FAIL;
                       // Shares its error code with the aborted case; the HRESULT tells the two
                       // apart.
                       case CINDRAL_IMAGE_ERROR: *error_code = TERR_SCANNER_COMMUNICATION_FAILED; return FENNO_E_BDR_IP;
                       default: return DeviceResult("ReadScanEx", status, error_code);
                     }
                   });
}

HRESULT CScanner::ReadScan(uint32_t hSession, uint8_t* pbyBuffer, uint32_t dwBytes, uint32_t* pdwErrorCode) {
  // Checks only the error-code pointer; ReadScanEx checks the rest.
  return RunMethod({"zembrix::ReadScan", kLogCalls, SessionNeed::kNone}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef&, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     uint32_t bytes_read = 0;
                     // Resets the error code at its start and fills it in again, so the tests
                     // below see what this read did. If it refuses before reading, bytes_read
                     // keeps its initial 0.
                     HRESULT result = ReadScanEx(hSession, pbyBuffer, dwBytes, &bytes_read, error_code);
                     LogPrintf(log, kLogCalls, "ReadScan : pBuf (%p)  pbyBuffer (%p)  dwBytesRead %" PRId32 " pBuf + dwBytesRead %p",
                               static_cast<void*>(pbyBuffer), static_cast<void*>(pbyBuffer),
                               static_cast<int32_t>(bytes_read), static_cast<void*>(pbyBuffer + bytes_read));
                     // A refusal before any read (no such session, not locked, a null
                     // pointer) stays what it is rather than a communication failure.
                     if (bytes_read == dwBytes || result == E_POINTER || *error_code == TERR_INVALID_SESSION ||
                         *error_code == TERR_SCANNER_NOT_LOCKED)
                       return result;
                     // Greater than zero from here on, since a full read has returned above; that
                     // return also keeps an end-of-page code that came with the last bytes.
                     const uint32_t remaining = dwBytes - bytes_read;
                     // Has to test the error code, because ReadScanEx returns S_OK for an end of
                     // page.
                     if (*error_code == TERR_SCANNER_END_OF_PAGE) {
                       // A short page is padded with white to the size asked for.
                       uint8_t* rest = pbyBuffer + bytes_read;
                       LogPrintf(log, kLogCalls, "AddWhiteSpace: pBuffer (%p)  dwBytesRead (%" PRId32 ")  cbRemaining %" PRId32 " pSrc %p pDst %p",
                                 static_cast<void*>(pbyBuffer), static_cast<int32_t>(bytes_read),
                                 static_cast<int32_t>(remaining), static_cast<void*>(rest), static_cast<void*>(rest));
                       // With 1000 bytes wanted and 700 read, fills 300 bytes from offset 700.
                       // This also covers the fill bytes and any excess lines that ReadScanEx took
                       // off its count.
                       std::memset(rest, kWhite, remaining);
                       LogPrintf(log, kLogDetail,
                                 "AddWhiteSpace: pBuffer (%p)  dwBytesRead (%" PRId32 ")  cbRemaining %" PRId32
                                 " tSize %" PRId32 " pSrc %p pDst %p",
                                 static_cast<void*>(pbyBuffer), static_cast<int32_t>(bytes_read),
                                 static_cast<int32_t>(remaining), static_cast<int32_t>(remaining),
                                 static_cast<void*>(rest), static_cast<void*>(rest));
                       // The error code stays at end of page, which is how the host learns that
                       // this was the last buffer of the page.
                       return S_OK;
                     }
                     // The buffer is not padded here, so its tail may still hold the fill byte.
                     if (*error_code == TERR_CANCEL_PRESSED) {
                       LogPrintf(log, kLogDetail, "SCANNER_CANCEL_EVENT  bytes wanted %" PRId32 " cbRemaining %" PRId32 "  dwBytesRead %" PRId32 ", ",
                                 static_cast<int32_t>(dwBytes), static_cast<int32_t>(remaining),
                                 static_cast<int32_t>(bytes_read));
                       return E_FAIL;
                     }
                     // Other short reads end alike: a more specific code or HRESULT from
                     // ReadScanEx is replaced by the communication failure, and the trace of the
                     // inner call is where the original is recorded.
                     LogPrintf(log, kLogError, "ReadScan() Failed");
                     *error_code = TERR_SCANNER_COMMUNICATION_FAILED;
                     return E_FAIL;
                   });
}
