// The device client's life: construction, Connect with the bootstrap and the
// narrow/QueryInterface ladder, Disconnect, teardown, the turning of broker
// exceptions into statuses and the once-per-connection capability fetch.
#include "device/cindral_scan.h"

#include "page/data_channel.h"
#include "page/image.h"
#include "page/past_page.h"

#include "cindral/connection.h"
#include "cindral/system_exception.h"
#include "iiop/bootstrap.h"
#include "iiop/connection.h"
#include "iiop/transport.h"
#include "os/net.h"
#include "usb/bootstrap.h"
#include "scan/constants.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// Passed as the seconds part of the time value in the constructor, as the call duration of env_,
// the environment that Connect and the capability fetch use.
constexpr uint32_t kCallDurationSeconds = 50;

// Copies `value` into a fixed field, cut to fit with its NUL.
template <size_t N>
void CopyCut(char (&field)[N], const char* value) {
  // The "%s" keeps a percent sign in the value from being read as a format. A value of N
  // characters or more loses its tail without an error.
  std::snprintf(field, N, "%s", value);
}

}  // namespace

// Reads fields of the form key:value separated by backslashes, with keys in any letter case. For
// example, name:scanner1\port:9100 gives szName "scanner1" and port 9100. Null or empty text fails
// and leaves *out untouched. Unknown keys are skipped, and a repeated key overwrites the earlier
// value. S_OK does not promise a name: text without any known key also succeeds, with every field
// zero.
HRESULT NetIDFromString(const char* text, NetworkId* out) {
  if (out == nullptr || text == nullptr || text[0] == '\0') return E_FAIL;
  std::memset(out, 0, sizeof(*out));
  std::string copy(text);
  size_t at = 0;
  // The <= is harmless after a trailing separator: substr at the very end gives an empty token,
  // which is skipped. The loop ends because at moves one past the end; for "a:b" end is 3 and at
  // becomes 4.
  while (at <= copy.size()) {
    size_t end = copy.find('\\', at);
    if (end == std::string::npos) end = copy.size();
    std::string token = copy.substr(at, end - at);
    at = end + 1;
    // Splits at the first colon, so a value may contain more of them: macaddr:00:11:22 keeps
    // "00:11:22" whole.
    size_t colon = token.find(':');
    if (token.empty() || colon == std::string::npos) continue;
    std::string key = token.substr(0, colon);
    const char* value = token.c_str() + colon + 1;
    if (strcasecmp(key.c_str(), "name") == 0 || strcasecmp(key.c_str(), "hostname") == 0) {
      CopyCut(out->szName, value);
    } else if (strcasecmp(key.c_str(), "port") == 0) {
      // The leading decimal digits, as atoi reads them, kept in 16 bits
      // (unsigned arithmetic wraps, and the low 16 bits come out the same).
      uint32_t number = 0;
      // Stops at the first character that is not a digit: "80x" gives 80, and a value without
      // leading digits gives 0. "65616" also ends as 80, since 65616 - 65536 = 80.
      for (const char* p = value; *p >= '0' && *p <= '9'; ++p) number = number * 10 + uint32_t(*p - '0');
      out->port = static_cast<uint16_t>(number);
    } else if (strcasecmp(key.c_str(), "macaddr") == 0) {
      CopyCut(out->szMacAddr, value);
    } else if (strcasecmp(key.c_str(), "guid") == 0) {
      CopyCut(out->szGuid, value);
    }
  }
  return S_OK;
}

// Contacts no device. The service starts as a first-generation one around a nil proxy, so
// connection_.service can be used before Connect, for instance by Names and Disconnect. A null
// io_name is stored as an empty string.
CindralScan::CindralScan(const char* io_name, int32_t io_type)
    : connection_{io_type, _Cindral_String(io_name != nullptr ? io_name : ""), Device(), FirstGenerationService(Scan())},
      log_(std::make_unique<CLog>()) {
  env_.set_call_duration(_VEK_TimeVal(kCallDurationSeconds, 0));
  LogPrintf(log_.get(), kLogCalls, "CindralScan Constructor entry");
}

CindralScan::~CindralScan() {
  // Must run while past_page_ still exists: the listening point is reference counted and can
  // outlive this client, and would otherwise keep a pointer to it.
  ForgetPastPage();
  for (uint32_t method = 0; method < caps_.resolutions.size(); ++method)
    if (caps_.resolutions[method])
      LogPrintf(log_.get(), kLogGeneral, "CindralScan:deleting pd_pResCaps wScanMethod %u", method);
}

// Gets an object reference over USB or IP, narrows it to Device, asks that for the scan interfaces
// and hands the resulting service to the other Connect. Each stage runs only if status is still
// CINDRAL_SUCCESS, so the first failure falls through to the cleanup at the end.
CINDRAL_STATUS CindralScan::Connect() {
  CLog* log = log_.get();
  LogPrintf(log, kLogCalls, "CindralScan:Connect entry");
  CINDRAL_STATUS status = CINDRAL_SUCCESS;
  _VEK_Object reference;
  Scan scan;
  Scan2 scan2;
  Scan2Ex extended;

  if (connection_.io_type == T_USB) {
    LogPrintf(log, kLogGeneral, "CindralScan:Connect object reference nil, querying device");
    LogPrintf(log, kLogGeneral, "CindralScan:Connect Calling GetObjectReference with memset1");
    UsbIOP::GetObjectReference(connection_.io_name.is_null() ? "" : connection_.io_name.c_str(), reference, &env_);
    status = CallStatus(env_, log, LogIf::kFailed, kLogError, " CindralScan:Connect:err: T_USB GetObjectReference %x");
    LogPrintf(log, kLogGeneral, "CindralScan:Connect GotObjectReference");
  } else if (connection_.io_type == T_IP) {
    NetworkId id{};
    // HRESULT failures are negative, so this catches the E_FAIL that a null or empty name yields.
    if (NetIDFromString(connection_.io_name.c_str(), &id) < 0) {
      status = CINDRAL_BAD_PARAMETER;
      LogPrintf(log, kLogError, " CindralScan:Connect:err: T_IP NetIDFromString %x", status);
    } else {
      LogPrintf(log, kLogGeneral, "CindralScan:Connect:networkdId.szName = %s\n", id.szName);
      if (id.szName[0] != '\0') LogPrintf(log, kLogGeneral, "CindralScan:Connect:networkId.szName != NULL, netId = %s\n", id.szName);
      LogPrintf(log, kLogGeneral, "CindralScan:Connect:Calling IIOP::GetObjectReference(%s)\n", id.szName);
      IIOP::GetObjectReference(id.szName, reference, &env_);
      status = CallStatus(env_, log, LogIf::kFailed, kLogError,
                          " CindralScan:Connect:err: T_IP GetObjectReference %x (1 = Comm failure; 2 = param prob 10 = "
                          "firewall detected)");
    }
  } else {
    LogPrintf(log, kLogError, " CindralScan:pd_io_type != USB or T_IP  %d", connection_.io_type);
    status = CINDRAL_NOT_SUPPORTED;
  }

  LogPrintf(log, kLogGeneral, " CindralScan::Connect Convert the stringified IOR to an Cindral Object and narrow it");
  if (status == CINDRAL_SUCCESS) {
    connection_.device = Device::_narrow(reference, env_);
    status = CallStatus(env_, log, LogIf::kFailed, kLogError, " CindralScan::Connect:err: Device::_narrow %x");
  }
  // A nil Device without an exception is not an error: the object does not offer the Device
  // interface, so the same reference is tried directly as a Scan.
  if (status == CINDRAL_SUCCESS && connection_.device.is_null()) {
    LogPrintf(log, kLogGeneral, " CindralScan::Connect pd_device is nil; Do Scan::_narrow");
    scan = Scan::_narrow(reference, env_);
    status = CallStatus(env_, log, LogIf::kFailed, kLogError, " CindralScan::Connect:err: Scan::_narrow %x");
    if (status == CINDRAL_SUCCESS) {
      LogPrintf(log, kLogGeneral, " CindralScan::Device supports OrbScan1 interface");
    }
  } else if (status == CINDRAL_SUCCESS) {
    // Success here means just that the question was answered. An interface the device lacks comes
    // back as success with a nil `into`, so callers test both.
    auto query = [&](const char* id, _VEK_Object& into, const char* what) {
      connection_.device.QueryInterface(_Cindral_String(id), into, env_);
      const CINDRAL_STATUS result =
          CallStatus(env_, log, LogIf::kFailed, kLogError, " CindralScan::Connect:err: Device::QueryInterface%s %x", what);
      if (result != CINDRAL_SUCCESS)
        LogPrintf(log, kLogGeneral, " CindralScan::Connect err: Device::QueryInterface%s %x", what, result);
      return result;
    };
    LogPrintf(log, kLogGeneral, " CindralScan::Connect pd_device obtained; querying for OrbScan2");
    status = query("IDL:Scan2:1.0", scan2, "");
    const bool second_generation = status == CINDRAL_SUCCESS && !scan2.is_null();
    if (status == CINDRAL_SUCCESS && scan2.is_null()) {
      LogPrintf(log, kLogGeneral, " CindralScan::Connect pd_scanner2 is nil, query for OrbScan");
      status = query("IDL:Scan:1.0", scan, "");
      // The device has answered that it offers neither Scan2 nor Scan, so there is nothing to scan
      // with and the connection fails.
      if (status == CINDRAL_SUCCESS && scan.is_null()) {
        LogPrintf(log, kLogGeneral, " CindralScan::Connect pd_scanner is nil; object doesn't exist");
        status = CINDRAL_NONEXISTENT_OBJECT;
      } else if (status == CINDRAL_SUCCESS) {
        LogPrintf(log, kLogGeneral, " CindralScan::Device supports OrbScan1 interface");
      }
    } else if (status == CINDRAL_SUCCESS) {
      LogPrintf(log, kLogGeneral, " CindralScan::Device supports OrbScan2 interface");
      LogPrintf(log, kLogGeneral, " CindralScan::Connect pd_device obtained; querying for OrbScan2 Extended for realignment");
      // A nil answer is accepted, since the extension is optional, but a failed query fails the
      // whole Connect.
      status = query("IDL:Scan2Ex:1.0", extended, " Extended");
      if (status == CINDRAL_SUCCESS && extended.is_null()) {
        LogPrintf(log, kLogGeneral,
                  " CindralScan::Connect pd_scanner2Ex is nil; this is fine for devices which don't require realignment");
      } else if (status == CINDRAL_SUCCESS) {
        LogPrintf(log, kLogGeneral, " CindralScan::Connect Device supports OrbScan2 extended interface for realignment");
      }
    }
    LogPrintf(log, kLogGeneral, "CindralScan::Connect: Obtained Scan  pd_scan2 %u status %x", uint32_t{second_generation},
              status);
  }

  // The generation is chosen here, once: Scan2 where the device offers it.
  std::unique_ptr<ScanService> service =
      scan2.is_null() ? FirstGenerationService(scan) : SecondGenerationService(scan2, extended);
  // The service is stored on the failure path as well, so that the Disconnect below can find its
  // connection and release its proxies.
  if (status == CINDRAL_SUCCESS)
    status = Connect(std::move(service));
  else
    connection_.service = std::move(service);
  LogPrintf(log, kLogCalls, "CindralScan::Connect CheckAndGetCapabilities and exit[%x]\n", status);
  // A client that failed to connect is deleted without Disconnect: close
  // what this attempt opened so its socket does not outlive it.
  if (status != CINDRAL_SUCCESS) {
    // With no proxy held, Disconnect would have nothing to ask for a listen point and the socket
    // would stay open. Wrapping the reference in a Device gives it one.
    if (connection_.device.is_null() && scan.is_null() && scan2.is_null()) {
      // The bare reference may have been bound by the narrow's question.
      connection_.device = Device(reference);
    }
    // Its result is dropped, so the caller gets the status that made Connect fail.
    Disconnect();
  }
  return status;
}

// Takes ownership of the service and finishes the connection. The service has to be in place
// first: the ticket is created by it, Names asks it for the generation, and the capability fetch
// goes through it.
CINDRAL_STATUS CindralScan::Connect(std::unique_ptr<ScanService> service) {
  connection_.service = std::move(service);
  job_.ticket = connection_.service->NewTicket();
  LogPrintf(log_.get(), kLogGeneral, "CindralScan::Connect: Obtained Scan object reference; pd_scan2 %u",
            Names().scan2);
  // The records must exist before the fetch, which fills them; when allocation fails, no
  // capability call is sent.
  const CINDRAL_STATUS status = AllocateCapabilityRecords();
  return status == CINDRAL_SUCCESS ? CheckAndGetCapabilities() : status;
}

const CindralScan::GenerationNames& CindralScan::Names() const {
  // Static, so the returned reference stays valid. The choice between the two is made on every
  // call and follows the service if a later Connect replaces it.
  static constexpr GenerationNames kFirst{0, "orb1", "pd_scanner", "CheckAndGetCap"};
  static constexpr GenerationNames kSecond{1, "orb2", "pd_scanner2", "CheckAndGetCap2"};
  return connection_.service->SecondGeneration() ? kSecond : kFirst;
}

_Cindral_ConnectionRef CindralScan::BoundConnection() const { return connection_.service->BoundConnection(); }

// Either one is enough: a device reached through a direct Scan narrow has no Device proxy but can
// have a bound service.
bool CindralScan::Connected() const { return !connection_.device.is_null() || connection_.service->Bound(); }

CINDRAL_STATUS CindralScan::AllocateCapabilityRecords() {
  CLog* log = log_.get();
  // Joined with & rather than &&, so every record is attempted even after one fails, and a single
  // check covers them all. The assignments at the end of the method dereference these records and
  // rely on that check.
  bool allocated = EnsureRecord(caps_.scanner) & EnsureRecord(caps_.adf) & EnsureRecord(caps_.adf2) &
                   EnsureRecord(caps_.adf3) & EnsureRecord(caps_.compression) & EnsureRecord(caps_.control_panel) &
                   EnsureRecord(caps_.xpa) & EnsureRecord(caps_.xpa3);
  if (!allocated) {
    LogPrintf(log, kLogError, " CindralScan::Connect:err: insufficient resources %x", CINDRAL_HOST_RESOURCES);
    return CINDRAL_HOST_RESOURCES;
  }
  for (size_t i = 0; i < 2; ++i) {
    // Both must exist before the two resets below dereference them; this early return guarantees
    // it.
    if (!EnsureRecord(caps_.templates[i]) || !EnsureRecord(caps_.media[i])) {
      LogPrintf(log, kLogError, " CindralScan::Connect:err: insufficient resources2 %x", CINDRAL_HOST_RESOURCES);
      return CINDRAL_HOST_RESOURCES;
    }
    *caps_.templates[i] = {};
    *caps_.media[i] = {};
  }
  // A failure in this loop returns before the single records are reset, so their contents stay as
  // they were. Records already allocated remain in caps_.
  for (uint32_t method = 0; method < caps_.resolutions.size(); ++method) {
    if (!EnsureRecord(caps_.resolutions[method])) {
      LogPrintf(log, kLogError, " CindralScan::Connect:err: insufficient resources2 %x", CINDRAL_HOST_RESOURCES);
      return CINDRAL_HOST_RESOURCES;
    }
    LogPrintf(log, kLogGeneral, " CindralScan::Connect: pd_pResCaps allocated wScanMethod %u", method);
    *caps_.resolutions[method] = {};
  }
  *caps_.scanner = {};
  *caps_.adf = {};
  *caps_.adf2 = {};
  *caps_.adf3 = {};
  *caps_.compression = {};
  *caps_.control_panel = {};
  *caps_.xpa = {};
  *caps_.xpa3 = {};
  return CINDRAL_SUCCESS;
}

void CindralScan::ForgetPastPage() {
  // Clears the pointer just when it is this client's own past_page_. One set by somebody else on
  // the same connection stays.
  if (past_page_ && !job_.listen_point.is_null() && job_.listen_point->foreign_frames() == past_page_)
    job_.listen_point->set_foreign_frames(nullptr);
}

CINDRAL_STATUS CindralScan::Disconnect() {
  CLog* log = log_.get();
  LogPrintf(log, kLogCalls, "CindralScan::Disconnect entry");
  // Has to come before job_.listen_point is replaced below, because ForgetPastPage looks for the
  // pointer through it.
  ForgetPastPage();
  // Closing a socket applies to IP alone; for USB, dropping the proxies further down is all that
  // happens.
  if (connection_.io_type == T_IP) {
    // Whichever proxy is bound names the one connection to the device.
    _Cindral_ConnectionRef point = connection_.service->BoundConnection();
    // The service may have no bound connection, for example when Connect failed before a scan
    // proxy was obtained. The Device proxy may then still know the connection.
    if (point.is_null()) point = connection_.device.bound_listen_point();
    job_.listen_point = point;
    IIOP_Transport::ListeningPoint* tcp = IIOP_Transport::as_tcp(point.get());
    if (tcp == nullptr) {
      LogPrintf(log, kLogGeneral, "CindralScan::Disconnect !iiop_listening_point");
    } else {
      // Held while the transport lets go of it, so the close below is the one.
      tcp->add_ref();
      // Without a socket there is no linger to set, but the listening point is still removed and
      // closed.
      if (qzNetSocket* socket = tcp->socket()) {
        // Abortive: the device sees a reset, not a half-closed connection.
        const qzNetLinger linger{1, 0};
        // Linger on with a time of 0 makes the close discard unsent data. It must be set before
        // tcp->close(), which it affects.
        qzNetSetLinger(socket, &linger);
      }
      // A copy, so host and port stay readable while the transport drops the entry they came from.
      const IIOP::ListenPoint where = tcp->listen_point();
      LogPrintf(log, kLogGeneral, "CindralScan::Disconnect exit remove_listening_point");
      IIOP::remove_listening_point(where.host, where.port);
      LogPrintf(log, kLogGeneral, "CindralScan::Disconnect exit qzNetClose");
      tcp->close();
      LogPrintf(log, kLogGeneral, "CindralScan::Disconnect exit qzNetClose after");
      // Balances the add_ref above. It follows close() because tcp is used up to that point.
      tcp->release();
    }
    job_.listen_point = {};
  }
  LogPrintf(log, kLogGeneral, "CindralScan::Disconnect setting pd_x ");
  // The proxies are dropped last, since the connection to close was looked up through them.
  connection_.device = Device();
  // Empties the service but keeps the object, so Connected and BoundConnection can still be called
  // after a disconnect.
  connection_.service->Release();
  LogPrintf(log, kLogCalls, "CindralScan::Disconnect exit ");
  return CINDRAL_SUCCESS;
}

// Puts a resolution record into its fallback state: legacy values in use, both counts 0, marked
// with its own method number. This is the final content when the device has no extended
// capabilities, and the starting point for ConvertCapabilities2xTicket when it has. A missing
// record is skipped.
void CindralScan::PrepareResCaps(uint32_t method) {
  RES_CAPABILITIES* record = caps_.resolutions[method].get();
  if (record == nullptr) return;
  record->dwUseLegacyValues = 1;
  record->wDiscreteCount = 0;
  record->wContinuousCount = 0;
  record->wScanMethod = static_cast<uint16_t>(method);
}

// Fetches the capabilities once, then the SPF file. The fetch has three routes: second generation
// with extended capabilities, second generation without them, and first generation. The last two
// leave the resolution records in the state PrepareResCaps gives them.
CINDRAL_STATUS CindralScan::CheckAndGetCapabilities() {
  CLog* log = log_.get();
  // Returns before the SPF step as well, so once the capabilities are in, neither part is asked
  // for again.
  if (caps_.fetched != 0) {
    LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCapabilities DON'T need to get caps");
    return CINDRAL_SUCCESS;
  }
  // The fetch's replies would be read out of the page's packets.
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCapabilities need to get caps");
  CINDRAL_STATUS status = CINDRAL_SUCCESS;
  // Records the device described but the conversion could not fill fail
  // only their own getters: the connection stands and the fetch goes on.
  caps_.unconverted = {};
  // Tells a conversion failure from a failed fetch. With unconverted.records at 0 the status
  // passes through unchanged; with any other value it becomes CINDRAL_SUCCESS, so the fetch can be
  // marked as done.
  auto fetch_status = [this](CINDRAL_STATUS converted) {
    return caps_.unconverted.records != 0 ? CINDRAL_SUCCESS : converted;
  };
  ScanService& service = *connection_.service;
  // The generations log the fetch apart, and only the second has the
  // extended capabilities the resolution records come from.
  if (service.SecondGeneration()) {
    // The original status is logged before fetch_status can turn it into success, so a conversion
    // failure still leaves a trace.
    status = FetchCapabilities();
    if (status != CINDRAL_SUCCESS)
      LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap CheckAndGetCap2() != CINDRAL_SUCCESS  %d", int32_t(status));
    status = fetch_status(status);
    if (status == CINDRAL_SUCCESS) {
      LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap pd_scan2Ex %x", uint32_t{service.Extended()});
      if (service.Extended()) {
        ScanCapabilities2x answer;
        uint32_t result = service.GetCapabilitiesEx(answer, env_);
        if (env_.has_exception()) {
          status = CallStatus(env_, log, LogIf::kRaised, kLogGeneral,
                              "CindralScan:CheckAndGetCap2 GetCapabilitiesEx: pd_ev.check_exception() returnValue [%d]");
          // Leaves before fetched is set and before the SPF step, so the next call starts again
          // with the full fetch.
          if (status != CINDRAL_SUCCESS) return status;
        } else if (result == CINDRAL_SUCCESS) {
          LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap mayNeedRealignment %u", answer.mayNeedRealignment());
          caps_.extended = answer;
          // All records are reset before the conversion, so what it does not fill keeps the
          // fallback values. The dumps here and after the conversion show what it changed.
          for (uint32_t method = 0; method < caps_.resolutions.size(); ++method) {
            PrepareResCaps(method);
            LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap Fill pResCaps; scanmethod %u", method);
            if (caps_.resolutions[method]) log->DumpResCapabilities(*caps_.resolutions[method], kLogDump);
          }
          status = ConvertCapabilities2xTicket(answer);
          for (uint32_t method = 0; method < caps_.resolutions.size(); ++method) {
            LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap ConvertCapabilities2xTicket scanmethod %u", method);
            if (caps_.resolutions[method]) log->DumpResCapabilities(*caps_.resolutions[method], kLogDump);
          }
        } else {
          LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap GetCapabilitiesEx return != CINDRAL_SUCCESS  %d",
                    int32_t(result));
          status = result;
        }
      } else {
        LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap Device doesn't support scancap2x, skip GetCapabilitiesEx call");
        // The device cannot describe its resolutions here, so every record is told to use the
        // legacy values.
        for (uint32_t method = 0; method < caps_.resolutions.size(); ++method) PrepareResCaps(method);
      }
    }
  } else {
    status = fetch_status(FetchCapabilities());
    LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap Orbscan1 device; don't need to check Orbscan2x");
    // Runs whatever the fetch returned, so the records carry their method number and the legacy
    // mark even after a failure.
    for (uint32_t method = 0; method < caps_.resolutions.size(); ++method) {
      PrepareResCaps(method);
      LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap Orbscan1 Fill pResCaps; scanmethod %u", method);
    }
  }
  // Only capabilities actually fetched count: a failed fetch is asked again
  // by the next getter instead of handing out zeroed records for good. A
  // fetched record that could not be converted counts as fetched.
  if (status == CINDRAL_SUCCESS) caps_.fetched = 1;

  // Asked for only while no file is held: when a failed fetch is repeated, a file that already
  // arrived is not read again.
  if (caps_.spf_file.is_null()) {
    _Cindral_String text;
    uint32_t encryption = 0;
    const uint32_t result = service.GetSpfFile(text, &encryption, env_);
    CINDRAL_STATUS spf_status = CINDRAL_SUCCESS;
    if (env_.has_exception()) {
      spf_status = CallStatus(env_, log, LogIf::kRaised, kLogGeneral,
                              "CindralScan:CheckAndGetCapabilities SPF: pd_ev.check_exception() returnValue [%d] but ignore it");
    } else if (result == CINDRAL_SUCCESS) {
      caps_.spf_file = text;
      caps_.spf_encryption = encryption;
      LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCapabilities SPF: ReadFile length[%d] pd_spf_encryption [%u]",
                caps_.spf_file.is_null() ? 0 : caps_.spf_file.length(), caps_.spf_encryption);
    } else {
      LogPrintf(log, kLogGeneral,
                "CindralScan:CheckAndGetCapabilities SPF:retValue [%d] (if 4, spf is not supported) but thats OK",
                int32_t(result));
      // The file is optional, so a device that does not support it has not failed. Any other
      // result is kept as the status of this step.
      spf_status = result == CINDRAL_NOT_SUPPORTED ? CINDRAL_SUCCESS : result;
    }
    // The first failure stands: the SPF step never hides a failed fetch.
    if (status == CINDRAL_SUCCESS) status = spf_status;
  } else {
    // The file's text may be the device's secret: only its size is logged.
    LogPrintf(log, kLogGeneral,
              "CindralScan:CheckAndGetCapabilities SPF:!pd_spf_file.is_null() length[%d] pd_spf_encryption [%u]",
              caps_.spf_file.length(), caps_.spf_encryption);
  }
  // Can be an SPF failure while fetched is already 1: the capabilities are then usable although
  // this call reports an error.
  return status;
}
