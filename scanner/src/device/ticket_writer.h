// Writing a job ticket of either generation: the host's scan parameters
// and the client's settings, with the data channel the device is to push
// the page to. Each generation's record has its own writer and dump.
#pragma once
#include "log/log.h"

#include "iiop/connection.h"
#include "scan/proxies.h"
#include "scanlink/records.h"

#include <cstdint>

// What goes into a ticket besides the record's own layout.
struct TicketRequest {
  const SCANNER_PARAMETERS& parameters;
  int32_t units;  // the device's coordinate units per inch
  uint32_t reservation;
  int32_t compression_type, compression_level, duplex;
  bool scroll_fed;         // what cannot be placed is scanned from the feeder
  const uint8_t* tone_map;  // 256 octets, or null when the host set none
  // Where the device pushes the page: nowhere (no connection yet), the USB
  // data interface, or the TCP connection at `tcp`.
  enum class Channel { kNone, kUsb, kTcp } channel;
  const IIOP::ListenPoint* tcp;
};

// False, with the ticket partly written, when the geometry in device units
// does not fit 32 bits.
bool WriteTicket(ScanSettings2& ticket, const TicketRequest& request, CLog* log);
bool WriteTicket(ScanSettings& ticket, const TicketRequest& request, CLog* log);

// The ticket, one member a line, at the dump level.
void LogTicketRecord(CLog* log, const ScanSettings2& ticket);
void LogTicketRecord(CLog* log, const ScanSettings& ticket);
