/*
 * Builds GIOP request messages and reads replies piecemeal. `read_reply` takes the fixed-size
 * header off the socket first; the body reader then pulls further octets through `source_` into
 * `taken_` as values are decoded.
 */
#include "session.h"

#include "sim/ior.h"

namespace simtest {

std::vector<uint8_t> RequestBytes(uint32_t id, const std::string& object, const std::string& op,
                                  const ArgWriter& args, bool response, sim::ByteOrder order,
                                  const std::string& key_a) {
  sim::giop::RequestHeader h;
  h.request_id = id;
  h.response_expected = response ? 1 : 0;
  h.object_key = sim::KeysObjectKey(key_a, object);
  h.operation = op;
  sim::CdrWriter w = sim::giop::BeginRequest(order, h);
  if (args) args(w);
  return sim::giop::FinishMessage(std::move(w), sim::giop::SizeField::kUnknown);
}

std::span<const uint8_t> ExactSource::operator()(size_t total) {
  // `total` counts from the start of the body, not from the last call: with 8 octets taken, a
  // total of 12 reads 4 more.
  if (total > taken.size()) {
    const std::vector<uint8_t> got = socket.read(total - taken.size());
    taken.insert(taken.end(), got.begin(), got.end());
  }
  return taken;
}

bool Session::read_reply(sim::giop::Header& h, sim::giop::ReplyHeader& rh) {
  head_ = socket_.read(sim::giop::kHeaderSize);
  if (!sim::giop::DecodeHeader(head_, h)) return false;
  const size_t limit = h.size_known() ? h.size : 1 << 20;
  // Emptied before the new reader is made, because `source_` measures its totals from the first
  // octet of this body.
  taken_.clear();
  body_.emplace(source_, limit, h.order(), sim::giop::kHeaderSize);
  if (h.type != static_cast<uint8_t>(sim::giop::MsgType::kReply)) return true;
  return sim::giop::DecodeReplyHeader(*body_, rh);
}

std::vector<uint8_t> Session::octets_so_far() const {
  std::vector<uint8_t> all = head_;
  if (body_) all.insert(all.end(), body_->octets().begin(), body_->octets().end());
  return all;
}

}  // namespace simtest
