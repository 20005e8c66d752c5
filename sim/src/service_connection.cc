// The GIOP side of the scanner: one connection, its Requests one after the
// other, each answered (or not) as the fault script says.
#include <array>
#include <utility>

#include "reply_faults.h"
#include "scanner_core.h"
#include "sim/giop.h"

namespace sim {
namespace {

// A Request larger than this is not one of the scan service's: the cap for
// a stated size and for reading a message of unknown size.
constexpr size_t kMaxRequestSize = 256 * 1024;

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

PendingReply ExceptionReply(ByteOrder order, uint32_t request_id, giop::SystemException kind) {
  return {giop::BeginSystemExceptionReply(order, request_id, giop::RepositoryId(kind), 0,
                                          giop::kCompletedNo),
          giop::SizeField::kExact};
}

class RequestServer {
 public:
  RequestServer(net::Link& link, size_t index, Scanner::Core& core)
      : link_(link), index_(index), core_(core) {}

  // Serves the Request whose header has been read; false when the
  // connection is to end.
  bool serve(const std::array<uint8_t, giop::kHeaderSize>& head, const giop::Header& h);
  // The data channel went silent: nothing more is answered on this connection.
  bool falls_silent() const { return falls_silent_; }

 private:
  CdrReader body_reader(const giop::Header& h, bool& ok);
  void record(const std::array<uint8_t, giop::kHeaderSize>& head, const giop::Header& h,
              const Target& target, std::span<const uint8_t> body, size_t arguments_at);

  net::Link& link_;
  const size_t index_;
  Scanner::Core& core_;
  // The request being served and the last reply sent, kept so that their
  // buffers serve the next ones.
  giop::RequestHeader rh_;
  std::vector<uint8_t> reply_room_;
  bool falls_silent_ = false;
};

// The body is read where the link holds it: whatever has arrived at once, and
// more only when a value runs past it.
CdrReader RequestServer::body_reader(const giop::Header& h, bool& ok) {
  const int timeout = core_.config.read_timeout_ms;
  if (h.size_known()) {
    std::span<const uint8_t> body;
    if (h.size <= kMaxRequestSize) body = link_.fill(h.size, timeout);
    ok = body.size() >= h.size;
    return CdrReader(body.first(ok ? h.size : 0), h.order(), giop::kHeaderSize);
  }
  ok = true;
  auto more = [this, timeout](size_t total) { return link_.fill(total, timeout); };
  return CdrReader(more, kMaxRequestSize, h.order(), giop::kHeaderSize);
}

void RequestServer::record(const std::array<uint8_t, giop::kHeaderSize>& head,
                           const giop::Header& h, const Target& target,
                           std::span<const uint8_t> body, size_t arguments_at) {
  RecordedRequest r;
  r.connection = index_;
  r.order = h.order();
  r.request_id = rh_.request_id;
  r.response_expected = rh_.response_expected != 0;
  r.object_key = rh_.object_key;
  r.object = target.name;
  r.operation = rh_.operation;
  r.message.assign(head.begin(), head.end());
  r.message.insert(r.message.end(), body.begin(), body.end());
  r.arguments_offset = arguments_at;
  core_.record(std::move(r));
}

bool RequestServer::serve(const std::array<uint8_t, giop::kHeaderSize>& head,
                          const giop::Header& h) {
  bool body_ok = false;
  CdrReader in = body_reader(h, body_ok);
  giop::RequestHeader& rh = rh_;
  if (!body_ok || !giop::DecodeRequestHeader(in, rh)) return false;
  const size_t arguments_at = giop::kHeaderSize + in.consumed();

  const Target target = FindTarget(rh.object_key, core_);
  const Operation* op = target.object ? ScanService::Find(*target.object, rh.operation) : nullptr;
  Arguments args;
  const bool args_ok = op != nullptr && ScanService::ReadArguments(*op, in, args);
  // A body of known size is recorded and passed over whole; otherwise as far
  // as it was read.
  const size_t body_size = h.size_known() ? h.size : in.consumed();
  Scanner::Core::Arrival arrival = core_.arrived(rh.operation);
  if (arrival.record) record(head, h, target, link_.unread().first(body_size), arguments_at);
  link_.consume(body_size);
  // Without the arguments read, a message of unknown size has no known end.
  const bool framing_kept = h.size_known() || args_ok;

  const ReplyShaper shaper(std::move(arrival.faults));
  const ByteOrder order = shaper.order(core_.config.order);
  std::optional<StartedPage> page;
  auto forward = [&](const fault::LocationForward& f) {
    return core_.forward_ior(f, std::string(target.name));
  };
  std::optional<PendingReply> reply = shaper.replacement(rh.request_id, order, forward);
  if (!reply && !target.object) {
    reply = ExceptionReply(order, rh.request_id, giop::SystemException::kNonexistentObject);
  } else if (!reply && !op) {
    reply = ExceptionReply(order, rh.request_id, giop::SystemException::kBadOperation);
  } else if (!reply && !args_ok) {
    reply = ExceptionReply(order, rh.request_id, giop::SystemException::kMarshaling);
  } else if (!reply) {
    CdrWriter w = giop::BeginReply(order, rh.request_id, giop::kNoException, std::move(reply_room_));
    core_.service->perform(*op, *target.object, args, w, page, index_);
    reply = PendingReply{std::move(w), giop::SizeField::kUnknown};
  }

  if (rh.response_expected != 0) {
    Outgoing out = shaper.shape(std::move(*reply));
    const bool sent = link_.write_all(out.octets);
    reply_room_ = std::move(out.octets);
    if (!sent || out.close) return false;
  }
  if (page && core_.config.page_data) {
    const PagePush push = core_.config.page_data(*page);
    if (push.ends_job) core_.service->end_job(page->job_id);
    if (!link_.write_all(push.octets) || push.then == PagePush::Then::kClose) return false;
    if (push.then == PagePush::Then::kFallSilent) {
      falls_silent_ = true;
      return false;
    }
  }
  return framing_kept;
}

void ServeRequests(net::Link& link, RequestServer& server, Scanner::Core& core,
                   const std::array<uint8_t, giop::kHeaderSize>* first) {
  for (;;) {
    std::array<uint8_t, giop::kHeaderSize> head{};
    if (first != nullptr) {
      head = *std::exchange(first, nullptr);
    } else if (!link.read_exact(head.data(), head.size(), -1)) {
      return;
    }
    giop::Header h;
    giop::DecodeHeader(head, h);
    const auto type = static_cast<giop::MsgType>(h.type);
    if (h.is_1_0() && type == giop::MsgType::kRequest) {
      if (!server.serve(head, h)) return;
      continue;
    }
    if (h.is_1_0() && type == giop::MsgType::kCloseConnection) return;
    // Nothing else is ours to serve: say so and end the connection.
    link.write_all(giop::BareMessage(core.config.order, giop::MsgType::kMessageError));
    return;
  }
}

}  // namespace

void ServeConnection(net::Link& link, size_t index, Scanner::Core& core,
                     const std::array<uint8_t, giop::kHeaderSize>* first) {
  RequestServer server(link, index, core);
  ServeRequests(link, server, core, first);
  if (server.falls_silent()) {
    // Keep the connection open and answer nothing until the host hangs up.
    link.wait_closed(core.config.silent_hold_ms);
  }
  if (link.was_reset()) {
    std::lock_guard lock(core.mutex);
    ++core.resets;
  }
  core.service->abandon(index);
}


}  // namespace sim
