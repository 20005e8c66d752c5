// The job ticket: the host's scan parameters and separate settings kept by
// the device client, and their conversion into the ticket of the device's
// generation, with the data channel the device is to push the page to.
#include "device/cindral_scan.h"

#include "iiop/connection.h"
#include "scan/constants.h"
#include "scanlink/values.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr uint8_t kUsbDataClass = 255;
constexpr uint8_t kUsbDataSubclass = 204;
constexpr uint8_t kUsbDataProtocol = 0;

// The members both generations share, filled the same way.
template <class Ticket>
struct TicketFiller {
  CindralScan& client;
  Ticket& t;
  const SCANNER_PARAMETERS& p;
  CLog* log;
  bool second_generation;

  void ColourAndCompression() {
    const uint32_t bits = p.byBitsPerChannel;
    const bool jpeg = client.pd_compression_type == static_cast<int32_t>(T_COMPRESSION_JPEG);
    const bool preview_at_zero = p.dwScanOptions == PREVIEW && client.pd_compression_level == 0;
    switch (p.dwScanMode) {
      case COLOR:
        t.bitDepth(3 * bits);
        if (jpeg && 3 * bits <= 24) {
          t.colorMode(COLOR_MODE_SYCC);
          t.compression(COMPRESSION_JPEG);
          t.compressionQFactor(client.pd_compression_level);
          LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket T_COLOR  compression on (JPEG) %d level %d",
                    client.pd_compression_type, client.pd_compression_level);
          if (preview_at_zero) t.compressionQFactor(1);
        } else {
          LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket T_COLOR  compression off %d bit depth %u",
                    client.pd_compression_type, 3 * bits);
          if (p.wScanMethod == 2 || p.wScanMethod == 3)
            LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket pd_scanner2 - TMA using RGB for the moment FIX THIS. %u",
                      p.wScanMethod);
          t.colorMode(COLOR_MODE_SRGB);
          t.compression(COMPRESSION_NONE);
          t.compressionQFactor(0);
          LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket T_COLOR  compression off %d level %d",
                    client.pd_compression_type, client.pd_compression_level);
        }
        break;
      case COLOR_S3L:
        t.bitDepth(3 * bits);
        t.colorMode(COLOR_MODE_COLOR_S3L);
        t.compression(COMPRESSION_NONE);
        t.compressionQFactor(0);
        LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket T_COLOR_S3L  compression off %d level %d bit depth %u",
                  client.pd_compression_type, client.pd_compression_level, 3 * bits);
        break;
      default:
        t.colorMode(COLOR_MODE_GREY);
        switch (p.wGreyChannel) {
          case T_GREY_NTSC: t.greyChannel(GREY_CHANNEL_NTSC); break;
          case T_GREY_GREEN: t.greyChannel(GREY_CHANNEL_GREEN); break;
          case T_GREY_RED: t.greyChannel(GREY_CHANNEL_RED); break;
          case T_GREY_BLUE: t.greyChannel(GREY_CHANNEL_BLUE); break;
          default: break;
        }
        if (p.dwScanMode == GREYSCALE) {
          t.bitDepth(bits);
          if (jpeg) {
            t.compression(COMPRESSION_JPEG);
            t.compressionQFactor(client.pd_compression_level);
            LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket T_GREYSCALE  compression on %d", client.pd_compression_type);
            if (preview_at_zero) t.compressionQFactor(1);
          } else {
            t.compression(COMPRESSION_NONE);
            t.compressionQFactor(0);
            LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket T_GREYSCALE  compression off%d", client.pd_compression_type);
          }
        } else if (p.dwScanMode == BW) {
          t.compression(COMPRESSION_NONE);
          t.compressionQFactor(0);
          t.bitDepth(1);
          LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket bitPerChannel %u", bits);
          if (p.dwScanOptions == BW_DITHER) t.bwDither(1);
        }
        break;
    }
  }

  void InputSource() {
    const char* kind = nullptr;
    switch (p.wScanMethod) {
      case SCAN_METHOD_FLATBED: t.inputSource(INPUT_SOURCE_PLATEN); return;
      case SCAN_METHOD_FEEDER:
        t.inputSource(client.pd_duplex == 1 ? INPUT_SOURCE_ADF_DUPLEX : INPUT_SOURCE_ADF_SIMPLEX);
        return;
      case SCAN_METHOD_XPA_POSITIVE:
        t.inputSource(INPUT_SOURCE_TMA_SLIDE);
        kind = "Slide";
        break;
      case SCAN_METHOD_XPA_NEGATIVE:
        t.inputSource(INPUT_SOURCE_TMA_FILM);
        kind = "Film";
        break;
      default:
        // Scroll-fed scanners scan what they cannot place from the feeder.
        if (client.pd_pScannerCap && client.pd_pScannerCap->wPaperPath == 1) {
          LogPrintf(log, kLogError, " CindralScan:ConvertJobTicket pd_scanner2 - unknown inputSource - use adf %u",
                    p.wScanMethod);
          t.inputSource(INPUT_SOURCE_ADF_SIMPLEX);
        } else {
          LogPrintf(log, kLogError, " CindralScan:ConvertJobTicket pd_scanner2 - unknown inputSource - use flatbed %u",
                    p.wScanMethod);
          t.inputSource(INPUT_SOURCE_PLATEN);
        }
        return;
    }
    if (second_generation) {
      // On a transparency source the dither flag carries the infrared request.
      if (p.dwScanOptions == IR) {
        t.bwDither(1);
        LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket pd_scanner2 - %s - use  %u + IR", kind, t.inputSource());
      } else {
        LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket pd_scanner2 - %s - use  %u", kind, t.inputSource());
      }
    } else if (p.wScanMethod == SCAN_METHOD_XPA_POSITIVE) {
      LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket pd_scanner2 - Slide - use  %d", 2);
    }
  }
};

// Geometry in device units, or false when it does not fit the ticket.
bool DeviceUnits(uint32_t value, int32_t units, int32_t& out) {
  const uint64_t scaled = static_cast<uint64_t>(static_cast<uint32_t>(units)) * value / 300u;
  if (scaled > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<int32_t>(static_cast<uint32_t>(scaled));
  return true;
}

}  // namespace

CINDRAL_STATUS CindralScan::SetScannerParameters(const SCANNER_PARAMETERS* parameters) {
  LogPrintf(pd_log.get(), kLogGeneral, "CindralScan:SetScannerParameters: entry");
  if (!pd_pScanParams) pd_pScanParams.reset(new (std::nothrow) SCANNER_PARAMETERS());
  if (!pd_pScanParams) return CINDRAL_HOST_RESOURCES;
  if (parameters != nullptr) *pd_pScanParams = *parameters;
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::SetCompressionType(uint32_t type) {
  LogPrintf(pd_log.get(), kLogCalls | kLogGeneral, "CindralScan:SetCompressionType: entry :dwType %d", static_cast<int32_t>(type));
  LogPrintf(pd_log.get(), kLogGeneral, "CindralScan:SetCompressionType: entry :dwType %d", static_cast<int32_t>(type));
  pd_compression_type = static_cast<int32_t>(type);
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::SetCompressionLevel(uint32_t level) {
  if (pd_pScannerCap && pd_pScannerCap->wMaximumXResolution == 0) {
    pd_got_caps = 0;
    LogPrintf(pd_log.get(), kLogGeneral, "CindralScan:GetScannerCapabilities: wMaximumXResolution = 0 pd_got_caps %u",
              pd_got_caps);
  }
  pd_compression_level = static_cast<int32_t>(level);
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::SetDuplex(uint32_t value) {
  LogPrintf(pd_log.get(), kLogGeneral, "CindralScan:SetDuplex: entry :dwValue %d", static_cast<int32_t>(value));
  pd_duplex = static_cast<int32_t>(value);
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::SetGammaTable(const uint8_t* table) {
  if (table == nullptr) return CINDRAL_INVALID_SCAN_PARAMETER;
  std::memcpy(pd_tone_map, table, sizeof(pd_tone_map));
  pd_tone_map_set = 1;
  return CINDRAL_SUCCESS;
}

namespace {

// Steps shared by both generations: everything but the data channel and the tone map.
template <class Ticket>
bool FillCommon(CindralScan& client, Ticket& t, const SCANNER_PARAMETERS& p, bool second_generation) {
  CLog* log = client.pd_log.get();
  int32_t x_start = 0, y_start = 0, x_extent = 0, y_extent = 0;
  const int32_t units = client.pd_pixel_units;
  if (!DeviceUnits(p.dwLeft, units, x_start) || !DeviceUnits(p.dwTop, units, y_start) ||
      !DeviceUnits(p.dwWidth, units, x_extent) || !DeviceUnits(p.dwLength, units, y_extent)) {
    LogPrintf(log, kLogError, "CindralScan:ConvertJobTicket: geometry out of range at %d units per inch", units);
    return false;
  }
  t.reservationId(client.pd_reservation_id);
  LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket: entry");
  t.coordinates(COORDINATES_300);
  t.bwDither(0);
  t.greyChannel(GREY_CHANNEL_NTSC);
  TicketFiller<Ticket> filler{client, t, p, log, second_generation};
  filler.ColourAndCompression();
  t.preview(p.dwScanOptions == PREVIEW ? 1 : 0);
  filler.InputSource();
  t.xResolution(p.wXResolution);
  t.yResolution(p.wYResolution);
  t.xStart(x_start);
  t.yStart(y_start);
  t.xExtent(x_extent);
  t.yExtent(y_extent);
  return true;
}

// The data channel's listen point, when the proxy is bound to a TCP connection.
const IIOP::ListenPoint* TcpPoint(_Cindral_Transport_ListeningPoint* point) {
  IIOP_Transport::ListeningPoint* tcp = IIOP_Transport::as_tcp(point);
  return tcp != nullptr ? &tcp->listen_point() : nullptr;
}

}  // namespace

CINDRAL_STATUS CindralScan::ConvertJobTicket(ScanSettings2& t, const SCANNER_PARAMETERS& p) {
  CLog* log = pd_log.get();
  if (!FillCommon(*this, t, p, true)) return CINDRAL_INVALID_SCAN_PARAMETER;
  LogPrintf(log, kLogGeneral, " CindralScan::ConvertJobTicket pd_scanner2.bound_listen_point()");
  pd_listen_point = pd_scanner2.bound_listen_point();
  if (!pd_listen_point.is_null()) {
    if (pd_io_type == T_USB) {
      t.transportType(TRANSPORT_USB);
      t.usbClass(kUsbDataClass);
      t.usbSubclass(kUsbDataSubclass);
      t.usbProtocol(kUsbDataProtocol);
    } else if (const IIOP::ListenPoint* point = TcpPoint(pd_listen_point.get()); point != nullptr && pd_io_type == T_IP) {
      t.transportType(TRANSPORT_IP);
      t.hostName(point->host);
      t.port(point->port);
    }
  }
  if (pd_tone_map_set == 1) {
    _VEK_OctetSeq& table = t.gammaTable();
    if (table.set_length(sizeof(pd_tone_map)) && table.buffer() != nullptr)
      std::memcpy(table.buffer(), pd_tone_map, sizeof(pd_tone_map));
    LogPrintf(log, kLogGeneral, "CindralScan::ConvertJobTicket FillToneMap");
  }
  LogPrintf(log, kLogDump, "CindralScan::ConvertJobTicket scanSettings");
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::ConvertJobTicket(ScanSettings& t, const SCANNER_PARAMETERS& p) {
  CLog* log = pd_log.get();
  t.duplexFirstPreference(ORIENTATION_NORMAL);
  t.duplexSecondPreference(ORIENTATION_ROW_MIRROR);
  if (!FillCommon(*this, t, p, false)) return CINDRAL_INVALID_SCAN_PARAMETER;
  LogPrintf(log, kLogGeneral, " CindralScan::ConvertJobTicket pd_scanner.bound_listen_point()");
  pd_listen_point = pd_scanner.bound_listen_point();
  if (!pd_listen_point.is_null()) {
    if (pd_io_type == T_USB) {
      UsbBinding binding;
      binding.usb_class(kUsbDataClass);
      binding.usb_subclass(kUsbDataSubclass);
      binding.usb_protocol(kUsbDataProtocol);
      t.usbBinding(binding);
      t.transportType(TRANSPORT_USB);
    } else if (const IIOP::ListenPoint* point = TcpPoint(pd_listen_point.get()); point != nullptr && pd_io_type == T_IP) {
      IPBinding binding;
      binding.port(point->port);
      binding.hostname(point->host);
      t.ipBinding(binding);
      t.transportType(TRANSPORT_IP);
    }
  }
  if (pd_tone_map_set == 1) {
    std::memcpy(t.gammaTable().buffer(), pd_tone_map, sizeof(pd_tone_map));
    LogPrintf(log, kLogGeneral, "CindralScan::ConvertJobTicket FillToneMap");
  }
  LogPrintf(log, kLogDump, "CindralScan::ConvertJobTicket scanSettings");
  return CINDRAL_SUCCESS;
}

namespace {

template <class Ticket>
void LogBasics(CLog* log, const Ticket& t) {
  LogPrintf(log, kLogDump, "xRes          : %d", t.xResolution());
  LogPrintf(log, kLogDump, "yRes          : %d", t.yResolution());
  LogPrintf(log, kLogDump, "xPos          : %d", t.xStart());
  LogPrintf(log, kLogDump, "xExtent       : %d", t.xExtent());
  LogPrintf(log, kLogDump, "yPos          : %d", t.yStart());
  LogPrintf(log, kLogDump, "yExtent       : %d", t.yExtent());
  LogPrintf(log, kLogDump, "Compression   : %u   (1= None, 2 = JPEG, 3 = TIFF)", t.compression());
  if (t.compression() == COMPRESSION_JPEG) LogPrintf(log, kLogDump, "QFactor       : %d", t.compressionQFactor());
  LogPrintf(log, kLogDump, "ColorMode     : %u   (1 = sRGB, 4 = sYCC, 6 = Grey, 11 = Color_S3L)", t.colorMode());
  LogPrintf(log, kLogDump, "InputSource   : %u   (1 = ADF, 2 = ADF duplex, 3 = Platen, 4 = Film, 5 = Slide)",
            t.inputSource());
  LogPrintf(log, kLogDump, "Gray          : %u", t.greyChannel());
  LogPrintf(log, kLogDump, "BitDepth      : %u", t.bitDepth());
  LogPrintf(log, kLogDump, "IR/bwDither   : %d", t.bwDither());
  LogPrintf(log, kLogDump, "Preview       : %d", t.preview());
}

}  // namespace

void CindralScan::LogScanSettings2(const ScanSettings2& ticket) { LogBasics(pd_log.get(), ticket); }

void CindralScan::LogScanSettings(const ScanSettings& ticket) {
  LogBasics(pd_log.get(), ticket);
  LogPrintf(pd_log.get(), kLogDump, "1stPrefDuplexOrient: %u 2ndPrefDuplexOrient: %u \n",
            ticket.duplexFirstPreference(), ticket.duplexSecondPreference());
}
