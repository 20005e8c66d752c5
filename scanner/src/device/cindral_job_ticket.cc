// The job ticket: the host's scan parameters and separate settings kept by
// the device client, and their conversion into the ticket of the device's
// generation, with the data channel the device is to push the page to.
#include "device/cindral_scan.h"

#include "device/ticket_writer.h"

#include "iiop/connection.h"

#include <cstring>
#include <new>
#include <type_traits>

// Keeps the host's scan settings in settings_ and turns them into a device ticket on request. The
// setters store values and send nothing to the device. The ConvertJobTicket overloads all go
// through WriteJobTicket, which joins the stored settings with capability and connection state in
// a TicketRequest and has a writer fill the ticket. The scan parameters come from the caller's
// argument, not from settings_.parameters. A setting changed after a conversion is not in the
// ticket already written.
CINDRAL_STATUS CindralScan::SetScannerParameters(const SCANNER_PARAMETERS* parameters) {
  LogPrintf(log_.get(), kLogGeneral, "CindralScan:SetScannerParameters: entry");
  if (!settings_.parameters) settings_.parameters.reset(new (std::nothrow) SCANNER_PARAMETERS());
  if (!settings_.parameters) return CINDRAL_HOST_RESOURCES;
  if (parameters != nullptr) *settings_.parameters = *parameters;
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::SetCompressionType(uint32_t type) {
  LogPrintf(log_.get(), kLogCalls | kLogGeneral, "CindralScan:SetCompressionType: entry :dwType %d", static_cast<int32_t>(type));
  LogPrintf(log_.get(), kLogGeneral, "CindralScan:SetCompressionType: entry :dwType %d", static_cast<int32_t>(type));
  settings_.compression_type = static_cast<int32_t>(type);
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::SetCompressionLevel(uint32_t level) {
  // A maximum resolution of 0 shows that the record holds no usable capabilities. Clearing fetched
  // makes the next CheckAndGetCapabilities ask the device again; the level is stored either way.
  if (caps_.scanner && caps_.scanner->wMaximumXResolution == 0) {
    caps_.fetched = 0;
    LogPrintf(log_.get(), kLogGeneral, "CindralScan:GetScannerCapabilities: wMaximumXResolution = 0 pd_got_caps %u",
              caps_.fetched);
  }
  settings_.compression_level = static_cast<int32_t>(level);
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::SetDuplex(uint32_t value) {
  LogPrintf(log_.get(), kLogGeneral, "CindralScan:SetDuplex: entry :dwValue %d", static_cast<int32_t>(value));
  settings_.duplex = static_cast<int32_t>(value);
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::SetGammaTable(const uint8_t* table) {
  if (table == nullptr) return CINDRAL_INVALID_SCAN_PARAMETER;
  // Reads sizeof(tone_map) bytes, so the caller's table must be at least that long. It is copied,
  // so the caller may free it afterwards.
  std::memcpy(settings_.tone_map, table, sizeof(settings_.tone_map));
  settings_.tone_map_set = 1;
  return CINDRAL_SUCCESS;
}


namespace {

// The data channel's listen point, when the proxy is bound to a TCP connection.
const IIOP::ListenPoint* TcpPoint(_Cindral_Transport_ListeningPoint* point) {
  // The result points into the listening point, so the caller must hold its reference while using
  // it.
  IIOP_Transport::ListeningPoint* tcp = IIOP_Transport::as_tcp(point);
  return tcp != nullptr ? &tcp->listen_point() : nullptr;
}

}  // namespace

template <class Ticket>
CINDRAL_STATUS CindralScan::WriteJobTicket(Ticket& ticket, const SCANNER_PARAMETERS& parameters) {
  CLog* log = log_.get();
  _Cindral_ConnectionRef point = connection_.service->BoundConnection();
  const IIOP::ListenPoint* tcp = TcpPoint(point.get());
  TicketRequest::Channel channel = TicketRequest::Channel::kNone;
  // The I/O type and the bound transport must agree: T_IP with a connection that is not TCP stays
  // at kNone, as does a proxy with no connection.
  if (!point.is_null() && connection_.io_type == T_USB) {
    channel = TicketRequest::Channel::kUsb;
  } else if (!point.is_null() && tcp != nullptr && connection_.io_type == T_IP) {
    channel = TicketRequest::Channel::kTcp;
  }
  const TicketRequest request{parameters,
                              caps_.pixel_units,
                              connection_.reservation_id,
                              settings_.compression_type,
                              settings_.compression_level,
                              settings_.duplex,
                              caps_.scanner && caps_.scanner->wPaperPath == 1,
                              settings_.tone_map_set == 1 ? settings_.tone_map : nullptr,
                              channel,
                              tcp};
  bool written = false;
  // A JobTicket needs the connected generation to choose the writer; the two concrete ticket types
  // select theirs by overload.
  if constexpr (std::is_same_v<Ticket, JobTicket>) {
    written = connection_.service->Generation().WriteTicket(ticket, request, log);
  } else {
    written = WriteTicket(ticket, request, log);
  }
  if (!written) return CINDRAL_INVALID_SCAN_PARAMETER;
  // Stored after the ticket is written, so a failed conversion leaves the previous listen point in
  // place.
  job_.listen_point = std::move(point);
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::ConvertJobTicket(ScanSettings2& ticket, const SCANNER_PARAMETERS& parameters) {
  return WriteJobTicket(ticket, parameters);
}

CINDRAL_STATUS CindralScan::ConvertJobTicket(ScanSettings& ticket, const SCANNER_PARAMETERS& parameters) {
  return WriteJobTicket(ticket, parameters);
}

CINDRAL_STATUS CindralScan::ConvertJobTicket(JobTicket& ticket, const SCANNER_PARAMETERS& parameters) {
  return WriteJobTicket(ticket, parameters);
}

void CindralScan::LogTicket(const JobTicket& ticket) { connection_.service->Generation().LogTicket(ticket, log_.get()); }
