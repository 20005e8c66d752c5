// The GIOP side of the scanner: one connection, its Requests one after the
// other, each answered (or not) as the fault script says.
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "reply_faults.h"
#include "scanner_core.h"
#include "sim/giop.h"

namespace sim {
namespace {

// A Request larger than this is not one of the scan service's: the cap for
// a stated size and for reading a message of unknown size.
constexpr size_t kMaxRequestSize = 256 * 1024;
// The link's buffer holds a whole message of that size behind its header,
// so a message being served stays where it is and its values are read as
// views into it.
constexpr size_t kMessageRoom = giop::kHeaderSize + kMaxRequestSize;

struct Target {
  std::optional<ObjectKind> object;
  std::string_view name;  // key B when the key is the scanner's (a view into the key)
};

Target FindTarget(std::span<const uint8_t> key, const Scanner::Core& core) {
  Target t;
  std::string_view key_a;
  if (!DecodeKeysObjectKey(key, key_a, t.name) || key_a != core.config.key_a) {
    t.name = {};
    return t;
  }
  const auto kind = ObjectFromName(t.name);
  if (kind && Offers(core.config.interfaces, *kind)) t.object = kind;
  return t;
}

// A page's octets, paused where the push says (a device scanning slower than
// the host reads).
bool WritePush(net::Link& link, const PagePush& push) {
  const std::span<const uint8_t> all(push.octets);
  size_t from = 0;
  for (const size_t at : push.pauses_at) {
    if (at <= from || at >= all.size()) continue;
    if (!link.write_all(all.subspan(from, at - from))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(push.pause_ms));
    from = at;
  }
  return link.write_all(all.subspan(from));
}

giop::SizeField ExceptionReply(CdrWriter& reply, ByteOrder order, uint32_t request_id,
                               giop::SystemException kind) {
  giop::BeginSystemExceptionReply(reply, order, request_id, giop::RepositoryId(kind), 0,
                                  giop::kCompletedNo);
  return giop::SizeField::kExact;
}

// The body of a message of unknown size, received as its values run past
// what has arrived. The message's header is the first of the link's unread
// octets.
struct BodySource {
  net::Link& link;
  int timeout_ms;
  std::span<const uint8_t> operator()(size_t total) const {
    return link.fill(giop::kHeaderSize + total, timeout_ms).subspan(giop::kHeaderSize);
  }
};

class RequestServer {
 public:
  RequestServer(net::Link& link, size_t index, Scanner::Core& core)
      : link_(link), index_(index), core_(core), source_{link, core.config.read_timeout_ms} {}

  // Serves the Request whose header (decoded as `h`) is the first of the
  // link's unread octets; false when the connection is to end.
  bool serve(const giop::Header& h);
  // The data channel went silent: nothing more is answered on this connection.
  bool falls_silent() const { return falls_silent_; }

 private:
  CdrReader body_reader(const giop::Header& h, bool& ok);
  void record(const giop::Header& h, const giop::RequestHeaderView& rh, const Target& target,
              size_t body_size, size_t arguments_at);

  net::Link& link_;
  const size_t index_;
  Scanner::Core& core_;
  BodySource source_;
  // The reply, kept so that each request reuses the buffer the last one made.
  CdrWriter reply_;
  bool falls_silent_ = false;
};

// The body is read where the link holds it: whatever has arrived at once, and
// more only when a value runs past it.
CdrReader RequestServer::body_reader(const giop::Header& h, bool& ok) {
  constexpr size_t kHead = giop::kHeaderSize;
  if (h.size_known()) {
    ok = h.size <= kMaxRequestSize && link_.fill(kHead + h.size, source_.timeout_ms).size() >= kHead + h.size;
    const std::span<const uint8_t> body = ok ? link_.unread().subspan(kHead, h.size) : std::span<const uint8_t>();
    return CdrReader(body, h.order(), kHead);
  }
  ok = true;
  return CdrReader(source_, kMaxRequestSize, h.order(), kHead, link_.unread().subspan(kHead));
}

void RequestServer::record(const giop::Header& h, const giop::RequestHeaderView& rh,
                           const Target& target, size_t body_size, size_t arguments_at) {
  RecordedRequest r;
  r.connection = index_;
  r.order = h.order();
  r.request_id = rh.request_id;
  r.response_expected = rh.response_expected != 0;
  r.object_key.assign(rh.object_key.begin(), rh.object_key.end());
  r.object = target.name;
  r.operation = rh.operation;
  const std::span<const uint8_t> message = link_.unread().first(giop::kHeaderSize + body_size);
  r.message.assign(message.begin(), message.end());
  r.arguments_offset = arguments_at;
  core_.record(std::move(r));
}

bool RequestServer::serve(const giop::Header& h) {
  bool body_ok = false;
  CdrReader in = body_reader(h, body_ok);
  giop::RequestHeaderView rh;
  if (!body_ok || !giop::DecodeRequestHeader(in, rh)) return false;
  const size_t arguments_at = giop::kHeaderSize + in.consumed();

  const Target target = FindTarget(rh.object_key, core_);
  const Operation* op = target.object ? ScanService::Find(*target.object, rh.operation) : nullptr;
  Arguments args;  // a string argument is a view into the request
  const bool args_ok = op != nullptr && ScanService::ReadArguments(*op, in, args);
  // A body of known size is recorded and passed over whole; otherwise as far
  // as it was read.
  const size_t body_size = h.size_known() ? h.size : in.consumed();
  Scanner::Core::Arrival arrival = core_.arrived(rh.operation);
  if (arrival.record) record(h, rh, target, body_size, arguments_at);
  // Without the arguments read, a message of unknown size has no known end.
  const bool framing_kept = h.size_known() || args_ok;

  ReplyShaper shaper(std::move(arrival.faults));
  const ByteOrder order = shaper.order(core_.config.order);
  std::optional<giop::SizeField> size;
  if (!shaper.none()) {
    size = shaper.replace(reply_, rh.request_id, order, [&](const fault::LocationForward& f) {
      return core_.forward_ior(f, std::string(target.name));
    });
  }
  std::optional<StartedPage> page;
  if (size) {
    // A fault's reply takes the operation's place.
  } else if (!target.object) {
    size = ExceptionReply(reply_, order, rh.request_id, giop::SystemException::kNonexistentObject);
  } else if (!op) {
    size = ExceptionReply(reply_, order, rh.request_id, giop::SystemException::kBadOperation);
  } else if (!args_ok) {
    size = ExceptionReply(reply_, order, rh.request_id, giop::SystemException::kMarshaling);
  } else {
    giop::BeginReply(reply_, order, rh.request_id, giop::kNoException);
    core_.service->perform(*op, *target.object, args, reply_, page, index_);
    size = giop::SizeField::kUnknown;
  }
  // The request's views are not used past here.
  link_.consume(giop::kHeaderSize + body_size);

  if (rh.response_expected != 0 || shaper.answers_oneway()) {
    const Outgoing out = shaper.shape(reply_, *size);
    if (!link_.write_all(out.octets) || out.close) return false;
  }
  if (page && core_.config.page_data) {
    const PagePush push = core_.config.page_data(*page);
    if (push.ends_job) core_.service->end_job(page->job_id);
    if (!WritePush(link_, push) || push.then == PagePush::Then::kClose) return false;
    if (push.then == PagePush::Then::kFallSilent) {
      falls_silent_ = true;
      return false;
    }
  }
  return framing_kept;
}

void ServeRequests(net::Link& link, RequestServer& server, Scanner::Core& core) {
  for (;;) {
    link.make_room(kMessageRoom);
    const std::span<const uint8_t> head = link.fill(giop::kHeaderSize, -1);
    if (head.size() < giop::kHeaderSize) return;
    giop::Header h;
    giop::DecodeHeader(head, h);
    const auto type = static_cast<giop::MsgType>(h.type);
    if (h.is_1_0() && type == giop::MsgType::kRequest) {
      if (!server.serve(h)) return;
      continue;
    }
    if (h.is_1_0() && type == giop::MsgType::kCloseConnection) return;
    // Nothing else is ours to serve: say so and end the connection.
    link.write_all(giop::BareMessage(core.config.order, giop::MsgType::kMessageError));
    return;
  }
}

}  // namespace

void ServeConnection(net::Link& link, size_t index, Scanner::Core& core) {
  RequestServer server(link, index, core);
  ServeRequests(link, server, core);
  if (server.falls_silent()) {
    // Keep the connection open and answer nothing until the host hangs up.
    link.wait_closed(core.config.silent_hold_ms);
  }
  core.service->abandon(index);
  // Told only once the job is given up: a host that waits for it finds the
  // scanner free.
  core.connection_ended(link.was_reset());
}

}  // namespace sim
