// The job ticket's writers: the members both generations share are filled
// the same way; the data channel, the tone map and the infrared request are
// each generation's own.
#include "device/ticket_writer.h"

#include "scan/constants.h"
#include "scanlink/values.h"

#include <cstring>
#include <limits>

namespace {

// Both writers use these three values, so both generations name the same USB interface:
// ScanSettings2 stores them in the ticket itself, ScanSettings inside a UsbBinding.
constexpr uint8_t kUsbDataClass = 255;
constexpr uint8_t kUsbDataSubclass = 204;
constexpr uint8_t kUsbDataProtocol = 0;

// The members both generations share, filled the same way.
template <class Ticket>
struct TicketFiller {
  // References to the caller's ticket and parameters: a filler must not outlive the FillTicket
  // call that builds it.
  Ticket& t;
  const SCANNER_PARAMETERS& p;
  CLog* log;
  // FillTicket initialises these by position. All three have the same type, so reordering them
  // here without changing that call would compile and silently swap their values.
  int32_t compression_type, compression_level, duplex;
  bool scroll_fed;

  // Sets colour mode, bit depth and compression from the scan mode. It relies on FillTicket having
  // set the dither flag and grey channel beforehand, since some paths below leave those two alone.
  void ColourAndCompression() {
    const uint32_t bits = p.byBitsPerChannel;
    const bool jpeg = compression_type == static_cast<int32_t>(T_COMPRESSION_JPEG);
    // Scan options are compared as one whole value, not as bit flags, so a request is a preview, a
    // dithered scan or an infrared scan, not a combination.
    const bool preview_at_zero = p.dwScanOptions == PREVIEW && compression_level == 0;
    switch (p.dwScanMode) {
      case COLOR:
        t.bitDepth(3 * bits);
        // JPEG is used only up to 24 bits per pixel. With 8 bits per channel 3 * 8 = 24 passes;
        // with 16 the depth is 48, and the ticket falls to uncompressed sRGB even though JPEG was
        // asked for.
        if (jpeg && 3 * bits <= 24) {
          t.colorMode(COLOR_MODE_SYCC);
          t.compression(COMPRESSION_JPEG);
          t.compressionQFactor(compression_level);
          LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket T_COLOR  compression on (JPEG) %d level %d",
                    compression_type, compression_level);
          // A preview with level 0 is sent with Q factor 1. This comes after the log line, which
          // therefore still shows level 0.
          if (preview_at_zero) t.compressionQFactor(1);
        } else {
          LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket T_COLOR  compression off %d bit depth %u",
                    compression_type, 3 * bits);
          if (p.wScanMethod == 2 || p.wScanMethod == 3)
            LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket pd_scanner2 - TMA using RGB for the moment FIX THIS. %u",
                      p.wScanMethod);
          t.colorMode(COLOR_MODE_SRGB);
          t.compression(COMPRESSION_NONE);
          t.compressionQFactor(0);
          LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket T_COLOR  compression off %d level %d",
                    compression_type, compression_level);
        }
        break;
      // This mode is sent uncompressed whatever compression type the client has set.
      case COLOR_S3L:
        t.bitDepth(3 * bits);
        t.colorMode(COLOR_MODE_COLOR_S3L);
        t.compression(COMPRESSION_NONE);
        t.compressionQFactor(0);
        LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket T_COLOR_S3L  compression off %d level %d bit depth %u",
                  compression_type, compression_level, 3 * bits);
        break;
      // Greyscale, black and white and any unlisted mode arrive here. An unlisted mode gets the
      // grey colour mode, but its bit depth and compression stay as the ticket had them.
      default:
        t.colorMode(COLOR_MODE_GREY);
        switch (p.wGreyChannel) {
          case T_GREY_NTSC: t.greyChannel(GREY_CHANNEL_NTSC); break;
          case T_GREY_GREEN: t.greyChannel(GREY_CHANNEL_GREEN); break;
          case T_GREY_RED: t.greyChannel(GREY_CHANNEL_RED); break;
          case T_GREY_BLUE: t.greyChannel(GREY_CHANNEL_BLUE); break;
          // An unknown channel keeps the NTSC value that FillTicket set earlier.
          default: break;
        }
        if (p.dwScanMode == GREYSCALE) {
          t.bitDepth(bits);
          if (jpeg) {
            t.compression(COMPRESSION_JPEG);
            t.compressionQFactor(compression_level);
            LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket T_GREYSCALE  compression on %d", compression_type);
            if (preview_at_zero) t.compressionQFactor(1);
          } else {
            t.compression(COMPRESSION_NONE);
            t.compressionQFactor(0);
            LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket T_GREYSCALE  compression off%d", compression_type);
          }
        } else if (p.dwScanMode == BW) {
          t.compression(COMPRESSION_NONE);
          t.compressionQFactor(0);
          // One bit per pixel regardless of the bits per channel the host passed, which are only
          // logged.
          t.bitDepth(1);
          LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket bitPerChannel %u", bits);
          // Sets the flag but does not clear it; the plain case depends on the zero written by
          // FillTicket.
          if (p.dwScanOptions == BW_DITHER) t.bwDither(1);
        }
        break;
    }
  }

  // The flatbed, feeder and fallback cases return directly. Only the two transparency methods
  // break out of the switch, so `kind` is non-null whenever Transparency is reached.
  void InputSource() {
    const char* kind = nullptr;
    switch (p.wScanMethod) {
      case SCAN_METHOD_FLATBED: t.inputSource(INPUT_SOURCE_PLATEN); return;
      case SCAN_METHOD_FEEDER:
        // Only the exact value 1 selects duplex; any other setting scans one side.
        t.inputSource(duplex == 1 ? INPUT_SOURCE_ADF_DUPLEX : INPUT_SOURCE_ADF_SIMPLEX);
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
        if (scroll_fed) {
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
    Transparency(kind);
  }

  // Defined only by the two explicit specialisations below, so a further ticket type needs its own
  // before it will link.
  void Transparency(const char* kind);
};

// On a transparency source the dither flag carries the infrared request.
template <>
void TicketFiller<ScanSettings2>::Transparency(const char* kind) {
  // Infrared is honoured only here, so on a flatbed or feeder scan the option leaves the flag at
  // zero. The flag is the same one that ColourAndCompression uses for black and white dithering.
  if (p.dwScanOptions == IR) {
    t.bwDither(1);
    LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket pd_scanner2 - %s - use  %u + IR", kind, t.inputSource());
  } else {
    LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket pd_scanner2 - %s - use  %u", kind, t.inputSource());
  }
}

// The first generation has no infrared request.
template <>
void TicketFiller<ScanSettings>::Transparency(const char*) {
  if (p.wScanMethod == SCAN_METHOD_XPA_POSITIVE)
    LogPrintf(log, kLogGeneral, " CindralScan:ConvertJobTicket pd_scanner2 - Slide - use  %d", 2);
}

// Geometry in device units, or false when it does not fit the ticket.
bool DeviceUnits(uint32_t value, int32_t units, int32_t& out) {
  // Converts 300ths of an inch to device units, rounding down: 2550 at 600 units per inch gives
  // 600 * 2550 / 300 = 5100. Widening before the multiplication matters, as the product of two
  // 32-bit values can exceed 32 bits although the quotient fits.
  const uint64_t scaled = static_cast<uint64_t>(static_cast<uint32_t>(units)) * value / 300u;
  // At 600 units per inch a value of 2147483648 would scale to 4294967296, one past the limit, and
  // is refused. `out` is then left unwritten.
  if (scaled > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<int32_t>(static_cast<uint32_t>(scaled));
  return true;
}

// Everything but the data channel and the tone map.
template <class Ticket>
bool FillTicket(Ticket& t, const TicketRequest& r, CLog* log) {
  const SCANNER_PARAMETERS& p = r.parameters;
  int32_t x_start = 0, y_start = 0, x_extent = 0, y_extent = 0;
  // All four values are converted before the ticket is touched, so a refusal here leaves it as the
  // caller passed it in. The first value that does not fit ends the chain.
  if (!DeviceUnits(p.dwLeft, r.units, x_start) || !DeviceUnits(p.dwTop, r.units, y_start) ||
      !DeviceUnits(p.dwWidth, r.units, x_extent) || !DeviceUnits(p.dwLength, r.units, y_extent)) {
    LogPrintf(log, kLogError, "CindralScan:ConvertJobTicket: geometry out of range at %d units per inch", r.units);
    return false;
  }
  t.reservationId(r.reservation);
  LogPrintf(log, kLogGeneral, "CindralScan:ConvertJobTicket: entry");
  t.coordinates(COORDINATES_300);
  // These defaults must precede the filler: its methods only ever raise the dither flag, and they
  // skip the grey channel when it is unknown or the scan is in colour. Set later, they would wipe
  // out the filler's choices.
  t.bwDither(0);
  t.greyChannel(GREY_CHANNEL_NTSC);
  TicketFiller<Ticket> filler{t, p, log, r.compression_type, r.compression_level, r.duplex, r.scroll_fed};
  filler.ColourAndCompression();
  t.preview(p.dwScanOptions == PREVIEW ? 1 : 0);
  // Must follow the defaults above, because Transparency may raise the dither flag for infrared.
  filler.InputSource();
  t.xResolution(p.wXResolution);
  t.yResolution(p.wYResolution);
  t.xStart(x_start);
  t.yStart(y_start);
  t.xExtent(x_extent);
  t.yExtent(y_extent);
  return true;
}

// One template serves both records because they share these accessor names; members found in one
// generation only are logged by its own LogTicketRecord.
template <class Ticket>
void LogBasics(CLog* log, const Ticket& t) {
  LogPrintf(log, kLogDump, "xRes          : %d", t.xResolution());
  LogPrintf(log, kLogDump, "yRes          : %d", t.yResolution());
  LogPrintf(log, kLogDump, "xPos          : %d", t.xStart());
  LogPrintf(log, kLogDump, "xExtent       : %d", t.xExtent());
  LogPrintf(log, kLogDump, "yPos          : %d", t.yStart());
  LogPrintf(log, kLogDump, "yExtent       : %d", t.yExtent());
  LogPrintf(log, kLogDump, "Compression   : %u   (1= None, 2 = JPEG, 3 = TIFF)", t.compression());
  // The Q factor means something only for JPEG, so it is left out of the dump for other
  // compressions.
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

// The shared members go first, and a geometry failure returns before transport or tone map are
// written. With Channel::kNone neither branch runs, and the transport members keep what the ticket
// held.
bool WriteTicket(ScanSettings2& t, const TicketRequest& r, CLog* log) {
  if (!FillTicket(t, r, log)) return false;
  LogPrintf(log, kLogGeneral, " CindralScan::ConvertJobTicket pd_scanner2.bound_listen_point()");
  if (r.channel == TicketRequest::Channel::kUsb) {
    t.transportType(TRANSPORT_USB);
    t.usbClass(kUsbDataClass);
    t.usbSubclass(kUsbDataSubclass);
    t.usbProtocol(kUsbDataProtocol);
  } else if (r.channel == TicketRequest::Channel::kTcp) {
    t.transportType(TRANSPORT_IP);
    // `tcp` is read only in this branch, so a request for kTcp must carry a valid listen point;
    // for the other channels it may be null.
    t.hostName(r.tcp->host);
    t.port(r.tcp->port);
  }
  if (r.tone_map != nullptr) {
    _VEK_OctetSeq& table = t.gammaTable();
    // The sequence must be given its length of 256 before its buffer is used. The copy takes
    // exactly 256 octets from tone_map, so the host's table must be at least that long.
    if (table.set_length(256) && table.buffer() != nullptr) std::memcpy(table.buffer(), r.tone_map, 256);
    LogPrintf(log, kLogGeneral, "CindralScan::ConvertJobTicket FillToneMap");
  }
  LogPrintf(log, kLogDump, "CindralScan::ConvertJobTicket scanSettings");
  return true;
}

bool WriteTicket(ScanSettings& t, const TicketRequest& r, CLog* log) {
  // Written ahead of FillTicket, so these two preferences are in the ticket even when the geometry
  // is refused and the function returns false.
  t.duplexFirstPreference(ORIENTATION_NORMAL);
  t.duplexSecondPreference(ORIENTATION_ROW_MIRROR);
  if (!FillTicket(t, r, log)) return false;
  LogPrintf(log, kLogGeneral, " CindralScan::ConvertJobTicket pd_scanner.bound_listen_point()");
  if (r.channel == TicketRequest::Channel::kUsb) {
    // This record takes the USB triple as one nested structure, so it is built locally and then
    // assigned whole, unlike the flat members of ScanSettings2.
    UsbBinding binding;
    binding.usb_class(kUsbDataClass);
    binding.usb_subclass(kUsbDataSubclass);
    binding.usb_protocol(kUsbDataProtocol);
    t.usbBinding(binding);
    t.transportType(TRANSPORT_USB);
  } else if (r.channel == TicketRequest::Channel::kTcp) {
    // The TCP address is nested in the same way. A ticket gets only the binding of its own
    // channel, and transportType tells which one applies.
    IPBinding binding;
    binding.port(r.tcp->port);
    binding.hostname(r.tcp->host);
    t.ipBinding(binding);
    t.transportType(TRANSPORT_IP);
  }
  if (r.tone_map != nullptr) {
    std::memcpy(t.gammaTable().buffer(), r.tone_map, 256);
    LogPrintf(log, kLogGeneral, "CindralScan::ConvertJobTicket FillToneMap");
  }
  LogPrintf(log, kLogDump, "CindralScan::ConvertJobTicket scanSettings");
  return true;
}

void LogTicketRecord(CLog* log, const ScanSettings2& ticket) { LogBasics(log, ticket); }

// Adds the two duplex orientations, which WriteTicket sets only for this generation.
void LogTicketRecord(CLog* log, const ScanSettings& ticket) {
  LogBasics(log, ticket);
  LogPrintf(log, kLogDump, "1stPrefDuplexOrient: %u 2ndPrefDuplexOrient: %u \n", ticket.duplexFirstPreference(),
            ticket.duplexSecondPreference());
}
