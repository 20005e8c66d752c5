/*
 * Carries out the scanner's remote operations against a device profile and one shared state. An
 * operation is looked up by object and name with Find, its arguments are decoded by ReadArguments
 * into the variant its table row names, and perform runs the row's handler. Handlers write their
 * results straight into the reply, in wire order, and may set a page, which the caller is then to
 * push. The state holds one job at a time: SubmitJob opens it, StartPage counts its pages, and the
 * realignment calls release a page held back for them.
 */
#include "scan_service.h"

#include <algorithm>
#include <iterator>

#include "sim/record_codec.h"
#include "sim/scan_constants.h"

namespace sim {

// Ties a table row to the type its handler takes from Arguments. The two must agree, since
// std::get throws when the variant holds another type.
enum class ArgKind : uint8_t { kNone, kULong, kString, kTicket, kTicket2, kRealignmentData };

// Everything a handler may touch, by reference, for the length of one perform call. perform fills
// it by position, so the order of the members matters.
struct Call {
  ScanService::State& state;
  const DeviceProfile& profile;
  const Interfaces& interfaces;
  const ScanService::IorMaker& make_ior;
  ObjectKind object;
  const Arguments& args;
  CdrWriter& reply;
  std::optional<StartedPage>& page;
  size_t connection;
};

// What an operation reads: the scanner's constant description (the objects it
// offers), or also the device's profile and state, under the service's lock.
enum class Uses : uint8_t { kDescription, kState };

struct Operation {
  std::string_view name;
  uint8_t objects;  // bits of ObjectKind
  ArgKind args;
  void (*act)(Call&);
  Uses uses = Uses::kState;
};

namespace {

constexpr uint8_t Bit(ObjectKind k) { return static_cast<uint8_t>(1u << static_cast<unsigned>(k)); }
constexpr uint8_t kDevice = Bit(ObjectKind::kDevice);
constexpr uint8_t kScan = Bit(ObjectKind::kScan);
constexpr uint8_t kScan2 = Bit(ObjectKind::kScan2);
constexpr uint8_t kScan2Ex = Bit(ObjectKind::kScan2Ex);
constexpr uint8_t kScans = kScan | kScan2;
constexpr uint8_t kAll = kDevice | kScans | kScan2Ex;

struct ObjectRow {
  ObjectKind kind;
  std::string_view name;
  std::string_view type_id;
  bool Interfaces::*offered;
};

// Rows stand in the order of ObjectKind's values, because Row uses the value as an index.
constexpr ObjectRow kObjects[] = {
    {ObjectKind::kDevice, kDeviceObject, kDeviceId, &Interfaces::device},
    {ObjectKind::kScan, kScanObject, kScanId, &Interfaces::scan},
    {ObjectKind::kScan2, kScan2Object, kScan2Id, &Interfaces::scan2},
    {ObjectKind::kScan2Ex, kScan2ExObject, kScan2ExId, &Interfaces::scan2ex},
};

const ObjectRow& Row(ObjectKind k) { return kObjects[static_cast<size_t>(k)]; }

uint32_t ULongArg(const Call& c) { return std::get<uint32_t>(c.args); }

// --- Job tickets ---

struct Geometry {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytes_per_line = 0;
};

// Ticket geometry in the device's units (truncating, in 64 bits).
int64_t ToDeviceUnits(int32_t v, uint32_t from_units, uint32_t to_units) {
  // With 1000 units an inch on the ticket and 300 on the device, 8500 becomes 8500 * 300 / 1000 =
  // 2550.
  return static_cast<int64_t>(v) * to_units / from_units;
}

bool WithinWindow(int64_t start, int64_t extent, int32_t window_start, int32_t window_extent) {
  // Window extents are inclusive (width - 1), as the client's unit rule reads them.
  return start >= window_start && extent > 0 &&
         start + extent <= static_cast<int64_t>(window_start) + window_extent + 1;
}

// Narrows step by step from source to colour mode to compression, since each offers its own choice
// of the next. The geometry is written only on success, so a refused ticket leaves it at zero.
uint32_t CheckTicket(const ScanCapabilities2& caps, const JobBasics& t, Geometry& g) {
  const uint32_t ticket_units = UnitsPerInch(t.coordinates);
  const uint32_t device_units = UnitsPerInch(caps.coordinates);
  if (ticket_units == 0 || device_units == 0) return kScanInvalidParameter;
  const auto& sources = caps.inputSources;
  const auto source = std::find_if(sources.begin(), sources.end(), [&](const InputSource2& s) {
    // A source that is offline counts as not there.
    return s.inputSourceType == t.inputSource && s.online != 0;
  });
  if (source == sources.end()) return kScanInvalidParameter;
  const auto& modes = source->colorModes;
  const auto mode = std::find_if(modes.begin(), modes.end(), [&](const ColorMode2& m) {
    return m.colorModeType == t.colorMode && m.bitDepth == t.bitDepth;
  });
  if (mode == modes.end()) return kScanInvalidParameter;
  const auto& compressions = mode->compressionTypes;
  if (std::find(compressions.begin(), compressions.end(), t.compression) == compressions.end())
    return kScanInvalidParameter;
  if (t.xResolution < mode->minimumXResolution || t.xResolution > mode->maximumXResolution ||
      t.yResolution < mode->minimumYResolution || t.yResolution > mode->maximumYResolution)
    return kScanInvalidParameter;
  const auto dev = [&](int32_t v) { return ToDeviceUnits(v, ticket_units, device_units); };
  if (!WithinWindow(dev(t.xStart), dev(t.xExtent), source->xStart, source->xExtent) ||
      !WithinWindow(dev(t.yStart), dev(t.yExtent), source->yStart, source->yExtent))
    return kScanInvalidParameter;
  // Taken from the ticket's own units and not from the converted ones, whose fraction is already
  // lost. The window check has made sure that both extents are positive.
  const uint64_t width = static_cast<uint64_t>(t.xExtent) * t.xResolution / ticket_units;
  const uint64_t height = static_cast<uint64_t>(t.yExtent) * t.yResolution / ticket_units;
  g.width = static_cast<uint32_t>(width);
  g.height = static_cast<uint32_t>(height);
  g.bytes_per_line = static_cast<uint32_t>((width * t.bitDepth + 7) / 8);
  return kScanSuccess;
}

// The first check that fails decides the result, and the state changes only if all pass. The reply
// has the same shape either way: result, the ticket as received, and the job id, which is 0 on
// refusal.
template <class Ticket>
void SubmitJob(Call& c) {
  const Ticket& t = std::get<Ticket>(c.args);
  Geometry g;
  uint32_t result = CheckTicket(c.profile.capabilities, t.basics, g);
  if (result == kScanSuccess && c.state.job != 0) result = kScanInvalidState;
  // While the scanner is reserved, only the holder's jobs are taken.
  if (result == kScanSuccess && c.profile.exclusive_reservation && c.state.reservation != 0 &&
      t.reservationId != c.state.reservation)
    result = kScanInvalidState;
  uint32_t job = 0;
  if (result == kScanSuccess) {
    // A job of 0 in the state means that none is open.
    job = c.state.job = c.state.next_job++;
    c.state.pages = 0;
    c.state.ticket = t.basics;
    // Remembered so that abandon can end the job when this connection goes away.
    c.state.job_connection = c.connection;
    c.state.feeder_empty = false;
  }
  c.reply.put_ulong(result);
  PutRecord(c.reply, t);
  c.reply.put_ulong(job);
}

// The same check as for SubmitJob, but without touching the state. A refused ticket reports zero
// for all three sizes.
template <class Ticket>
void GetBufferInfo(Call& c) {
  const Ticket& t = std::get<Ticket>(c.args);
  Geometry g;
  c.reply.put_ulong(CheckTicket(c.profile.capabilities, t.basics, g));
  PutRecord(c.reply, t);
  c.reply.put_ulong(g.width);
  c.reply.put_ulong(g.height);
  c.reply.put_ulong(g.bytes_per_line);
}

uint32_t PagesInJob(const DeviceProfile& profile, uint32_t source) {
  if (source == kSourceAdfSimplex) return profile.adf_sheets;
  // Both sides of each sheet: 3 sheets make 6 pages.
  if (source == kSourceAdfDuplex) return 2 * profile.adf_sheets;
  return 1;
}

bool HoldsPages(const Call& c) {
  return c.interfaces.scan2ex && c.profile.capabilities_ex.mayNeedRealignment > 0;
}

// A held page goes out once the client has what realignment needs.
void ReleaseHeldPage(Call& c) {
  ScanService::State& s = c.state;
  // Called from both realignment operations, so the page goes out with whichever of them completes
  // the need. If the device announces no realignment, fetching the info alone is enough.
  if (!s.held_page || !s.realignment_fetched) return;
  // Every offset it announced: a device that has fewer never pushes the page.
  if (c.profile.realignment.needsRealignment != 0 && s.offsets_sent < c.profile.realignment.lColumns) return;
  c.page = s.held_page;
  s.held_page.reset();
}

void StartPage(Call& c) {
  const uint32_t job = ULongArg(c);
  // An unknown or finished job is passed over in silence: the reply has no result to carry a
  // refusal.
  if (job == 0 || job != c.state.job) return;
  StartedPage page{job, ++c.state.pages, c.state.ticket};
  // The count already includes this page: with 3 sheets from the simplex feeder, the third call is
  // the last.
  page.last = c.state.pages >= PagesInJob(c.profile, c.state.ticket.inputSource);
  if (page.last) {
    // The job closes as its last page starts, not when that page has been sent. A new job can be
    // submitted from then on, and a CancelJob for the old one has no effect.
    c.state.job = 0;
    c.state.feeder_empty = c.state.ticket.inputSource == kSourceAdfSimplex || c.state.ticket.inputSource == kSourceAdfDuplex;
  }
  // Realignment is fetched anew for each page; what the client read for the one before does not
  // release this one.
  c.state.realignment_fetched = false;
  c.state.offsets_sent = 0;
  if (HoldsPages(c))
    c.state.held_page = page;
  else
    c.page = page;
}

// The device answers the cancellation of a job under way on the data channel.
void CancelJob(Call& c) {
  const uint32_t job = ULongArg(c);
  if (job == 0 || job != c.state.job) return;
  c.state.job = 0;
  c.state.held_page.reset();
  // Before the first page there is nothing under way on the data channel, so nothing is pushed.
  if (c.state.pages == 0) return;
  // Carries the number of the page started last; MakePagePush answers it with a single cancelling
  // packet.
  StartedPage page{job, c.state.pages, c.state.ticket};
  page.last = true;
  page.cancelled = true;
  c.page = page;
}

// --- Reports ---

void GetCapabilities(Call& c) {
  c.reply.put_ulong(kScanSuccess);
  // Both generations are served from the same capabilities, so a change to the profile shows in
  // each.
  if (c.object == ObjectKind::kScan)
    PutRecord(c.reply, FirstGeneration(c.profile.capabilities));
  else
    PutRecord(c.reply, c.profile.capabilities);
}

void GetStatus(Call& c) {
  c.reply.put_ulong(kScanSuccess);
  // Once the last feeder page has started, the feeder reads as empty whatever the profile says,
  // until the next job is accepted.
  PutRecord(c.reply, ScanStatus{c.state.feeder_empty ? kAdfNotLoaded : c.profile.adf_state, c.state.job});
}

void GetSpfFile(Call& c) {
  const bool ok = c.profile.spf_result == kScanSuccess;
  c.reply.put_ulong(c.profile.spf_result);
  // A failure still writes all three fields, with an empty string for the file, so the layout of
  // the reply does not change.
  c.reply.put_string(ok ? c.profile.spf_file : std::string());
  c.reply.put_ulong(c.profile.spf_encryption);
}

void QueryTmaOrientation(Call& c) {
  c.reply.put_ulong(kScanSuccess);
  c.reply.put_long(c.profile.tma_orientation);
}

// With exclusive reservations, one holder at a time: a second reservation is
// refused until the first is given back.
void Reserve(Call& c) {
  // Without exclusive reservations a new one simply replaces the old, whose id can then no longer
  // be given back.
  const bool free = c.state.reservation == 0 || !c.profile.exclusive_reservation;
  if (free) c.state.reservation = c.state.next_reservation++;
  c.reply.put_ulong(free ? kScanSuccess : kScanInvalidState);
  c.reply.put_ulong(free ? c.state.reservation : 0);
}

void Unreserve(Call& c) {
  const uint32_t id = ULongArg(c);
  // Zero is ruled out first, as it would otherwise match the state in which nothing is reserved.
  const bool held = id != 0 && id == c.state.reservation;
  if (held) c.state.reservation = 0;
  c.reply.put_ulong(held ? kScanSuccess : kScanInvalidParameter);
}

void SetUserReady(Call& c) { c.state.user_ready = ULongArg(c); }
void GetUserReady(Call& c) { c.reply.put_ulong(c.state.user_ready); }

void GetCapabilitiesEx(Call& c) {
  c.reply.put_ulong(kScanSuccess);
  PutRecord(c.reply, c.profile.capabilities_ex);
}

void GetRealignmentInfo(Call& c) {
  c.reply.put_ulong(kScanSuccess);
  PutRecord(c.reply, c.profile.realignment);
  c.state.realignment_fetched = true;
  ReleaseHeldPage(c);
}

// Hands out the column offsets from where the client says it has got to.
void GetRealignmentData(Call& c) {
  // A copy of the client's record, which is filled in and sent back as the reply.
  RealignmentData data = std::get<RealignmentData>(c.args);
  const auto& all = c.profile.column_offsets;
  const size_t from = std::min<size_t>(data.offset_read, all.size());
  // With 1000 offsets and 400 a reply, reads from 0, 400 and 800 get 400, 400 and 200. From 1000
  // on, `from` stays at the end and the reply has none.
  const size_t count = std::min<size_t>(c.profile.offsets_per_reply, all.size() - from);
  data.offsets.assign(all.begin() + static_cast<std::ptrdiff_t>(from),
                      all.begin() + static_cast<std::ptrdiff_t>(from + count));
  data.channel_offsets = c.profile.channel_offsets;
  // The size of the whole table, not of the part in this reply, so the client can tell how much is
  // still to come.
  data.offsets_size = static_cast<uint32_t>(all.size());
  c.reply.put_ulong(kScanSuccess);
  PutRecord(c.reply, data);
  // The furthest point handed out so far; reading an earlier part again does not lower it.
  c.state.offsets_sent = std::max(c.state.offsets_sent, from + count);
  ReleaseHeldPage(c);
}

// --- Object operations ---

void IsA(Call& c) {
  c.reply.put_octet(std::get<std::string_view>(c.args) == ObjectTypeId(c.object) ? 1 : 0);
}

// The reference of the interface asked for, or a nil one when not offered.
void QueryInterface(Call& c) {
  const std::string_view id = std::get<std::string_view>(c.args);
  // Left as it is, with no type id and no profiles, this is the nil reference. Asking for the
  // device's own interface gives it too.
  Ior ior;
  for (const ObjectRow& row : kObjects) {
    if (row.type_id == id && row.kind != ObjectKind::kDevice && c.interfaces.*row.offered)
      ior = c.make_ior(row.kind);
  }
  PutIor(c.reply, ior);
}

// A name may stand twice if the object bits differ, as SubmitJob does with its two ticket types.
// Rows that name no use run under the lock; those marked kDescription do not, so their handlers
// must keep away from the profile and the state.
constexpr Operation kOperations[] = {
    {"_is_a", kAll, ArgKind::kString, IsA, Uses::kDescription},
    {"QueryInterface", kDevice, ArgKind::kString, QueryInterface, Uses::kDescription},
    {"_set_userReadyToScan", kScans, ArgKind::kULong, SetUserReady},
    {"_get_userReadyToScan", kScans, ArgKind::kNone, GetUserReady},
    {"Reserve", kScans, ArgKind::kULong, Reserve},
    {"Unreserve", kScans, ArgKind::kULong, Unreserve},
    {"SubmitJob", kScan, ArgKind::kTicket, SubmitJob<ScanSettings>},
    {"SubmitJob", kScan2, ArgKind::kTicket2, SubmitJob<ScanSettings2>},
    {"GetCapabilities", kScans, ArgKind::kNone, GetCapabilities},
    {"GetBufferInfo", kScan, ArgKind::kTicket, GetBufferInfo<ScanSettings>},
    {"GetBufferInfo", kScan2, ArgKind::kTicket2, GetBufferInfo<ScanSettings2>},
    {"GetStatus", kScans, ArgKind::kNone, GetStatus},
    {"CancelJob", kScans, ArgKind::kULong, CancelJob},
    {"StartPage", kScans, ArgKind::kULong, StartPage},
    {"GetSpfFile", kScans, ArgKind::kNone, GetSpfFile},
    {"QueryTMAOrientation", kScan2, ArgKind::kULong, QueryTmaOrientation},
    {"GetCapabilitiesEx", kScan2Ex, ArgKind::kNone, GetCapabilitiesEx},
    {"GetRealignmentInfo", kScan2Ex, ArgKind::kNone, GetRealignmentInfo},
    {"GetRealignmentData", kScan2Ex, ArgKind::kRealignmentData, GetRealignmentData},
};

// The variant switches to T before anything is read, so after a failure it holds a partly read
// value that must not be used.
template <class T>
bool ReadValue(CdrReader& in, Arguments& out) {
  return GetRecord(in, out.emplace<T>());
}

}  // namespace

std::optional<ObjectKind> ObjectFromName(std::string_view name) {
  for (const ObjectRow& row : kObjects) {
    if (row.name == name) return row.kind;
  }
  return std::nullopt;
}

std::string_view ObjectName(ObjectKind object) { return Row(object).name; }
std::string_view ObjectTypeId(ObjectKind object) { return Row(object).type_id; }
bool Offers(const Interfaces& interfaces, ObjectKind object) {
  return interfaces.*Row(object).offered;
}

ScanService::ScanService(DeviceProfile profile, Interfaces interfaces, IorMaker make_ior)
    : profile_(std::move(profile)), interfaces_(interfaces), make_ior_(std::move(make_ior)) {}

// The result points into the constant table and stays valid. Null means that the object has no
// such operation, even if another object does.
const Operation* ScanService::Find(ObjectKind object, std::string_view name) {
  for (const Operation& op : kOperations) {
    if (op.name == name && (op.objects & Bit(object)) != 0) return &op;
  }
  return nullptr;
}

bool ScanService::ReadArguments(const Operation& op, CdrReader& in, Arguments& out) {
  switch (op.args) {
    case ArgKind::kNone:
      out = std::monostate{};
      return true;
    case ArgKind::kULong:
      return ReadValue<uint32_t>(in, out);
    case ArgKind::kString:
      // The argument is a view that owns no characters, so the request's octets must stay in place
      // until perform has returned.
      return in.get_string(out.emplace<std::string_view>());
    case ArgKind::kTicket:
      return ReadValue<ScanSettings>(in, out);
    case ArgKind::kTicket2:
      return ReadValue<ScanSettings2>(in, out);
    case ArgKind::kRealignmentData:
      return ReadValue<RealignmentData>(in, out);
  }
  return false;
}

void ScanService::perform(const Operation& op, ObjectKind object, const Arguments& args,
                          CdrWriter& reply, std::optional<StartedPage>& page, size_t connection) {
  Call call{state_, profile_, interfaces_, make_ior_, object, args, reply, page, connection};
  // Answered without the lock, so these operations do not wait for one that is using the state.
  if (op.uses == Uses::kDescription) {
    op.act(call);
    return;
  }
  std::lock_guard lock(mutex_);
  op.act(call);
}

void ScanService::end_job(uint32_t job_id) {
  std::lock_guard lock(mutex_);
  // The id is compared so that a late call for an earlier job does not end the one now open.
  if (job_id != 0 && state_.job == job_id) state_.job = 0;
}

void ScanService::change_device(const std::function<void(DeviceProfile&)>& change) {
  std::lock_guard lock(mutex_);
  // Runs under the lock, so no operation that reads the profile sees it half changed.
  change(profile_);
}

void ScanService::abandon(size_t connection) {
  std::lock_guard lock(mutex_);
  // Only the connection that submitted the job ends it; others may come and go while it runs.
  if (state_.job != 0 && state_.job_connection == connection) {
    state_.job = 0;
    state_.held_page.reset();
  }
}

}  // namespace sim
