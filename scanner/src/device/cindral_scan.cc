// The device client's life: construction, Connect with the bootstrap and the
// narrow/QueryInterface ladder, Disconnect, teardown, the turning of broker
// exceptions into statuses and the once-per-connection capability fetch.
#include "device/cindral_scan.h"

#include "page/data_channel.h"
#include "page/image.h"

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

constexpr uint32_t kCallDurationSeconds = 50;

template <typename T>
bool Allocate(std::unique_ptr<T>& record) {
  if (!record) record.reset(new (std::nothrow) T());
  return record != nullptr;
}

// Copies `value` into a fixed field, cut to fit with its NUL.
template <size_t N>
void CopyCut(char (&field)[N], const char* value) {
  std::snprintf(field, N, "%s", value);
}

}  // namespace

HRESULT NetIDFromString(const char* text, NetworkId* out) {
  if (out == nullptr || text == nullptr || text[0] == '\0') return E_FAIL;
  std::memset(out, 0, sizeof(*out));
  std::string copy(text);
  size_t at = 0;
  while (at <= copy.size()) {
    size_t end = copy.find('\\', at);
    if (end == std::string::npos) end = copy.size();
    std::string token = copy.substr(at, end - at);
    at = end + 1;
    size_t colon = token.find(':');
    if (token.empty() || colon == std::string::npos) continue;
    std::string key = token.substr(0, colon);
    const char* value = token.c_str() + colon + 1;
    if (strcasecmp(key.c_str(), "name") == 0 || strcasecmp(key.c_str(), "hostname") == 0) {
      CopyCut(out->szName, value);
    } else if (strcasecmp(key.c_str(), "port") == 0) {
      // The leading decimal digits, as atoi reads them, kept in 16 bits.
      uint32_t number = 0;
      for (const char* p = value; *p >= '0' && *p <= '9'; ++p) number = (number * 10 + uint32_t(*p - '0')) & 0xFFFFFFu;
      out->port = static_cast<uint16_t>(number);
    } else if (strcasecmp(key.c_str(), "macaddr") == 0) {
      CopyCut(out->szMacAddr, value);
    } else if (strcasecmp(key.c_str(), "guid") == 0) {
      CopyCut(out->szGuid, value);
    }
  }
  return S_OK;
}

CINDRAL_STATUS StatusFromException(_VEK_Environment& env) {
  CINDRAL_STATUS status = CINDRAL_SUCCESS;
  if (const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(env.exception())) {
    switch (failure->kind()) {
      case 1: status = CINDRAL_BAD_PARAMETER; break;
      case 2: status = CINDRAL_COMM_FAILURE; break;
      case 3: status = CINDRAL_INVALID_OBJREF; break;
      case 4: status = CINDRAL_NONEXISTENT_OBJECT; break;
      case 11: status = CINDRAL_NO_PERMISSION; break;
      default: status = CINDRAL_OTHER_EXCEPTION; break;
    }
  }
  env.clear();
  return status;
}

CindralScan::CindralScan(const char* io_name, int32_t io_type)
    : pd_io_type(io_type), pd_io_name(io_name != nullptr ? io_name : ""), pd_log(std::make_unique<CLog>()) {
  pd_ev.set_call_duration(_VEK_TimeVal(kCallDurationSeconds, 0));
  LogPrintf(pd_log.get(), kLogCalls, "CindralScan Constructor entry");
}

CindralScan::~CindralScan() {
  for (uint32_t method = 0; method < pd_pResCaps.size(); ++method)
    if (pd_pResCaps[method])
      LogPrintf(pd_log.get(), kLogGeneral, "CindralScan:deleting pd_pResCaps wScanMethod %u", method);
}

CINDRAL_STATUS CindralScan::Connect() {
  CLog* log = pd_log.get();
  LogPrintf(log, kLogCalls, "CindralScan:Connect entry");
  CINDRAL_STATUS status = CINDRAL_SUCCESS;
  _VEK_Object reference;

  if (pd_io_type == T_USB) {
    LogPrintf(log, kLogGeneral, "CindralScan:Connect object reference nil, querying device");
    LogPrintf(log, kLogGeneral, "CindralScan:Connect Calling GetObjectReference with memset1");
    UsbIOP::GetObjectReference(pd_io_name.is_null() ? "" : pd_io_name.c_str(), reference, &pd_ev);
    status = StatusFromException(pd_ev);
    if (status != CINDRAL_SUCCESS) LogPrintf(log, kLogError, " CindralScan:Connect:err: T_USB GetObjectReference %x", status);
    LogPrintf(log, kLogGeneral, "CindralScan:Connect GotObjectReference");
  } else if (pd_io_type == T_IP) {
    NetworkId id{};
    if (NetIDFromString(pd_io_name.c_str(), &id) < 0) {
      status = CINDRAL_BAD_PARAMETER;
      LogPrintf(log, kLogError, " CindralScan:Connect:err: T_IP NetIDFromString %x", status);
    } else {
      LogPrintf(log, kLogGeneral, "CindralScan:Connect:networkdId.szName = %s\n", id.szName);
      if (id.szName[0] != '\0') LogPrintf(log, kLogGeneral, "CindralScan:Connect:networkId.szName != NULL, netId = %s\n", id.szName);
      LogPrintf(log, kLogGeneral, "CindralScan:Connect:Calling IIOP::GetObjectReference(%s)\n", id.szName);
      IIOP::GetObjectReference(id.szName, reference, &pd_ev);
      status = StatusFromException(pd_ev);
      if (status != CINDRAL_SUCCESS)
        LogPrintf(log, kLogError,
                  " CindralScan:Connect:err: T_IP GetObjectReference %x (1 = Comm failure; 2 = param prob 10 = firewall "
                  "detected)",
                  status);
    }
  } else {
    LogPrintf(log, kLogError, " CindralScan:pd_io_type != USB or T_IP  %d", pd_io_type);
    status = CINDRAL_NOT_SUPPORTED;
  }

  LogPrintf(log, kLogGeneral, " CindralScan::Connect Convert the stringified IOR to an Cindral Object and narrow it");
  if (status == CINDRAL_SUCCESS) {
    pd_device = Device::_narrow(reference, pd_ev);
    status = StatusFromException(pd_ev);
    if (status != CINDRAL_SUCCESS) LogPrintf(log, kLogError, " CindralScan::Connect:err: Device::_narrow %x", status);
  }
  if (status == CINDRAL_SUCCESS && pd_device.is_null()) {
    LogPrintf(log, kLogGeneral, " CindralScan::Connect pd_device is nil; Do Scan::_narrow");
    pd_scanner = Scan::_narrow(reference, pd_ev);
    status = StatusFromException(pd_ev);
    if (status != CINDRAL_SUCCESS) {
      LogPrintf(log, kLogError, " CindralScan::Connect:err: Scan::_narrow %x", status);
    } else {
      pd_scan2 = 0;
      pd_scan2Ex = 0;
      LogPrintf(log, kLogGeneral, " CindralScan::Device supports OrbScan1 interface");
    }
  } else if (status == CINDRAL_SUCCESS) {
    auto query = [&](const char* id, _VEK_Object& into, const char* what) {
      pd_device.QueryInterface(_Cindral_String(id), into, pd_ev);
      CINDRAL_STATUS result = StatusFromException(pd_ev);
      if (result != CINDRAL_SUCCESS) {
        LogPrintf(log, kLogError, " CindralScan::Connect:err: Device::QueryInterface%s %x", what, result);
        LogPrintf(log, kLogGeneral, " CindralScan::Connect err: Device::QueryInterface%s %x", what, result);
      }
      return result;
    };
    LogPrintf(log, kLogGeneral, " CindralScan::Connect pd_device obtained; querying for OrbScan2");
    status = query("IDL:Scan2:1.0", pd_scanner2, "");
    if (status == CINDRAL_SUCCESS && pd_scanner2.is_null()) {
      LogPrintf(log, kLogGeneral, " CindralScan::Connect pd_scanner2 is nil, query for OrbScan");
      status = query("IDL:Scan:1.0", pd_scanner, "");
      if (status == CINDRAL_SUCCESS && pd_scanner.is_null()) {
        LogPrintf(log, kLogGeneral, " CindralScan::Connect pd_scanner is nil; object doesn't exist");
        status = CINDRAL_NONEXISTENT_OBJECT;
      } else if (status == CINDRAL_SUCCESS) {
        pd_scan2 = 0;
        LogPrintf(log, kLogGeneral, " CindralScan::Device supports OrbScan1 interface");
      }
    } else if (status == CINDRAL_SUCCESS) {
      pd_scan2 = 1;
      LogPrintf(log, kLogGeneral, " CindralScan::Device supports OrbScan2 interface");
      LogPrintf(log, kLogGeneral, " CindralScan::Connect pd_device obtained; querying for OrbScan2 Extended for realignment");
      status = query("IDL:Scan2Ex:1.0", pd_scanner2Ex, " Extended");
      if (status == CINDRAL_SUCCESS && pd_scanner2Ex.is_null()) {
        LogPrintf(log, kLogGeneral,
                  " CindralScan::Connect pd_scanner2Ex is nil; this is fine for devices which don't require realignment");
      } else if (status == CINDRAL_SUCCESS) {
        pd_scan2Ex = 1;
        LogPrintf(log, kLogGeneral, " CindralScan::Connect Device supports OrbScan2 extended interface for realignment");
      }
    }
    LogPrintf(log, kLogGeneral, "CindralScan::Connect: Obtained Scan  pd_scan2 %u status %x", pd_scan2, status);
  }

  if (status == CINDRAL_SUCCESS) {
    LogPrintf(log, kLogGeneral, "CindralScan::Connect: Obtained Scan object reference; pd_scan2 %u", pd_scan2);
    status = AllocateCapabilityRecords();
    if (status == CINDRAL_SUCCESS) status = CheckAndGetCapabilities();
  }
  LogPrintf(log, kLogCalls, "CindralScan::Connect CheckAndGetCapabilities and exit[%x]\n", status);
  // A client that failed to connect is deleted without Disconnect: close
  // what this attempt opened so its socket does not outlive it.
  if (status != CINDRAL_SUCCESS) {
    if (pd_device.is_null() && pd_scanner.is_null() && pd_scanner2.is_null()) {
      // The bare reference may have been bound by the narrow's question.
      pd_device = Device(reference);
    }
    Disconnect();
  }
  return status;
}

CINDRAL_STATUS CindralScan::AllocateCapabilityRecords() {
  CLog* log = pd_log.get();
  bool allocated = Allocate(pd_pScannerCap) & Allocate(pd_pAdfCap) & Allocate(pd_pAdf2Cap) & Allocate(pd_pAdf3Cap) &
                   Allocate(pd_pCompressionCap) & Allocate(pd_pControlPanelCap) & Allocate(pd_pXpaCap) &
                   Allocate(pd_pXpa3Cap);
  if (!allocated) {
    LogPrintf(log, kLogError, " CindralScan::Connect:err: insufficient resources %x", CINDRAL_HOST_RESOURCES);
    return CINDRAL_HOST_RESOURCES;
  }
  for (size_t i = 0; i < 2; ++i) {
    if (!Allocate(pd_pTemplateCap[i]) || !Allocate(pd_pMediaCap[i])) {
      LogPrintf(log, kLogError, " CindralScan::Connect:err: insufficient resources2 %x", CINDRAL_HOST_RESOURCES);
      return CINDRAL_HOST_RESOURCES;
    }
    *pd_pTemplateCap[i] = {};
    *pd_pMediaCap[i] = {};
  }
  for (uint32_t method = 0; method < pd_pResCaps.size(); ++method) {
    if (!Allocate(pd_pResCaps[method])) {
      LogPrintf(log, kLogError, " CindralScan::Connect:err: insufficient resources2 %x", CINDRAL_HOST_RESOURCES);
      return CINDRAL_HOST_RESOURCES;
    }
    LogPrintf(log, kLogGeneral, " CindralScan::Connect: pd_pResCaps allocated wScanMethod %u", method);
    *pd_pResCaps[method] = {};
  }
  *pd_pScannerCap = {};
  *pd_pAdfCap = {};
  *pd_pAdf2Cap = {};
  *pd_pAdf3Cap = {};
  *pd_pCompressionCap = {};
  *pd_pControlPanelCap = {};
  *pd_pXpaCap = {};
  *pd_pXpa3Cap = {};
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::Disconnect() {
  CLog* log = pd_log.get();
  LogPrintf(log, kLogCalls, "CindralScan::Disconnect entry");
  if (pd_io_type == T_IP) {
    // Whichever proxy is bound names the one connection to the device.
    _Cindral_ConnectionRef point = pd_scanner2.bound_listen_point();
    if (point.is_null()) point = pd_scanner.bound_listen_point();
    if (point.is_null()) point = pd_device.bound_listen_point();
    if (point.is_null()) point = pd_scanner2Ex.bound_listen_point();
    pd_listen_point = point;
    IIOP_Transport::ListeningPoint* tcp = IIOP_Transport::as_tcp(point.get());
    if (tcp == nullptr) {
      LogPrintf(log, kLogGeneral, "CindralScan::Disconnect !iiop_listening_point");
    } else {
      // Held while the transport lets go of it, so the close below is the one.
      tcp->add_ref();
      if (qzNetSocket* socket = tcp->socket()) {
        // Abortive: the device sees a reset, not a half-closed connection.
        const qzNetLinger linger{1, 0};
        qzNetSetLinger(socket, &linger);
      }
      const IIOP::ListenPoint where = tcp->listen_point();
      LogPrintf(log, kLogGeneral, "CindralScan::Disconnect exit remove_listening_point");
      IIOP::remove_listening_point(where.host, where.port);
      LogPrintf(log, kLogGeneral, "CindralScan::Disconnect exit qzNetClose");
      tcp->close();
      LogPrintf(log, kLogGeneral, "CindralScan::Disconnect exit qzNetClose after");
      tcp->release();
    }
    pd_listen_point = {};
  }
  LogPrintf(log, kLogGeneral, "CindralScan::Disconnect setting pd_x ");
  pd_device = Device();
  pd_scanner = Scan();
  pd_scanner2 = Scan2();
  LogPrintf(log, kLogCalls, "CindralScan::Disconnect exit ");
  return CINDRAL_SUCCESS;
}

void CindralScan::PrepareResCaps(uint32_t method) {
  RES_CAPABILITIES* record = pd_pResCaps[method].get();
  if (record == nullptr) return;
  record->dwUseLegacyValues = 1;
  record->wDiscreteCount = 0;
  record->wContinuousCount = 0;
  record->wScanMethod = static_cast<uint16_t>(method);
}

CINDRAL_STATUS CindralScan::CheckAndGetCapabilities() {
  CLog* log = pd_log.get();
  if (pd_got_caps != 0) {
    LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCapabilities DON'T need to get caps");
    return CINDRAL_SUCCESS;
  }
  // The fetch's replies would be read out of the page's packets.
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCapabilities need to get caps");
  CINDRAL_STATUS status = CINDRAL_SUCCESS;
  // Records the device described but the conversion could not fill fail
  // only their own getters: the connection stands and the fetch goes on.
  pd_unconverted = {};
  auto fetch_status = [this](CINDRAL_STATUS converted) {
    return pd_unconverted.records != 0 ? CINDRAL_SUCCESS : converted;
  };
  if (pd_scan2 == 1) {
    status = CheckAndGetCap2();
    if (status != CINDRAL_SUCCESS)
      LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap CheckAndGetCap2() != CINDRAL_SUCCESS  %d", int32_t(status));
    status = fetch_status(status);
    if (status == CINDRAL_SUCCESS) {
      LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap pd_scan2Ex %x", pd_scan2Ex);
      if (pd_scan2Ex == 1) {
        ScanCapabilities2x answer;
        uint32_t result = pd_scanner2Ex.GetCapabilitiesEx(answer, pd_ev);
        if (pd_ev.has_exception()) {
          status = StatusFromException(pd_ev);
          LogPrintf(log, kLogGeneral,
                    "CindralScan:CheckAndGetCap2 GetCapabilitiesEx: pd_ev.check_exception() returnValue [%d]",
                    int32_t(status));
          if (status != CINDRAL_SUCCESS) return status;
        } else if (result == CINDRAL_SUCCESS) {
          LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap mayNeedRealignment %u", answer.mayNeedRealignment());
          pd_caps2x = answer;
          for (uint32_t method = 0; method < pd_pResCaps.size(); ++method) {
            PrepareResCaps(method);
            LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap Fill pResCaps; scanmethod %u", method);
            if (pd_pResCaps[method]) log->DumpResCapabilities(*pd_pResCaps[method], kLogDump);
          }
          status = ConvertCapabilities2xTicket(answer);
          for (uint32_t method = 0; method < pd_pResCaps.size(); ++method) {
            LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap ConvertCapabilities2xTicket scanmethod %u", method);
            if (pd_pResCaps[method]) log->DumpResCapabilities(*pd_pResCaps[method], kLogDump);
          }
        } else {
          LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap GetCapabilitiesEx return != CINDRAL_SUCCESS  %d",
                    int32_t(result));
          status = result;
        }
      } else {
        LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap Device doesn't support scancap2x, skip GetCapabilitiesEx call");
        for (uint32_t method = 0; method < pd_pResCaps.size(); ++method) PrepareResCaps(method);
      }
    }
  } else {
    status = fetch_status(CheckAndGetCap());
    LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap Orbscan1 device; don't need to check Orbscan2x");
    for (uint32_t method = 0; method < pd_pResCaps.size(); ++method) {
      PrepareResCaps(method);
      LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCap Orbscan1 Fill pResCaps; scanmethod %u", method);
    }
  }
  // Only capabilities actually fetched count: a failed fetch is asked again
  // by the next getter instead of handing out zeroed records for good. A
  // fetched record that could not be converted counts as fetched.
  if (status == CINDRAL_SUCCESS) pd_got_caps = 1;

  if (pd_spf_file.is_null()) {
    _Cindral_String text;
    uint32_t encryption = 0;
    uint32_t result = pd_scan2 == 1 ? pd_scanner2.GetSpfFile(text, &encryption, pd_ev)
                                    : pd_scanner.GetSpfFile(text, &encryption, pd_ev);
    CINDRAL_STATUS spf_status = CINDRAL_SUCCESS;
    if (pd_ev.has_exception()) {
      spf_status = StatusFromException(pd_ev);
      LogPrintf(log, kLogGeneral,
                "CindralScan:CheckAndGetCapabilities SPF: pd_ev.check_exception() returnValue [%d] but ignore it",
                int32_t(spf_status));
    } else if (result == CINDRAL_SUCCESS) {
      pd_spf_file = text;
      pd_spf_encryption = encryption;
      LogPrintf(log, kLogGeneral, "CindralScan:CheckAndGetCapabilities SPF: ReadFile length[%d] pd_spf_encryption [%u]",
                pd_spf_file.is_null() ? 0 : pd_spf_file.length(), pd_spf_encryption);
    } else {
      LogPrintf(log, kLogGeneral,
                "CindralScan:CheckAndGetCapabilities SPF:retValue [%d] (if 4, spf is not supported) but thats OK",
                int32_t(result));
      spf_status = result == CINDRAL_NOT_SUPPORTED ? CINDRAL_SUCCESS : result;
    }
    // The first failure stands: the SPF step never hides a failed fetch.
    if (status == CINDRAL_SUCCESS) status = spf_status;
  } else {
    // The file's text may be the device's secret: only its size is logged.
    LogPrintf(log, kLogGeneral,
              "CindralScan:CheckAndGetCapabilities SPF:!pd_spf_file.is_null() length[%d] pd_spf_encryption [%u]",
              pd_spf_file.length(), pd_spf_encryption);
  }
  return status;
}
