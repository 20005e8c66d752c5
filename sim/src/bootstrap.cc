// The bootstrap responder: 12 octets in, a big-endian length and the "IOR:"
// text of the scanner's first object out.
#include <algorithm>
#include <array>
#include <span>

#include "scanner_core.h"
#include "sim/giop.h"

namespace sim {
namespace {

// Judges the 12 header octets alone: magic, version 1.0 and message type. The stated body size
// plays no part. Fewer than 12 octets fail in DecodeHeader.
bool IsObjectRefRequest(const std::vector<uint8_t>& octets) {
  giop::Header h;
  if (!giop::DecodeHeader(octets, h)) return false;
  const std::array<uint8_t, 4> magic = {'G', 'I', 'O', 'P'};
  return h.magic == magic && h.is_1_0() &&
         h.type == static_cast<uint8_t>(giop::MsgType::kObjectRefRequest);
}

// The length comes separately from the text, so a script can declare one that does not match. 300
// goes out as 00 00 01 2C, whatever the configured byte order.
std::vector<uint8_t> Answer(const std::string& text, uint32_t length) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                              static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

}  // namespace

void ServeBootstrap(net::Link& link, Scanner::Core& core) {
  std::vector<uint8_t> got(giop::kHeaderSize);
  // Shrinks the buffer to what arrived, so a short request is recorded with its true length and
  // then fails the header check.
  got.resize(link.read_upto(got.data(), got.size(), core.config.read_timeout_ms));
  AnswerBootstrap(link, core, got);
}

void ServeUsbConnection(net::Link& link, Scanner::Core& core) {
  // The first header decides; a service connection then reads it again.
  const std::span<const uint8_t> head = link.fill(giop::kHeaderSize, -1);
  if (head.size() < giop::kHeaderSize) return;
  const std::vector<uint8_t> got(head.begin(), head.begin() + giop::kHeaderSize);
  if (IsObjectRefRequest(got)) {
    link.consume(giop::kHeaderSize);
    AnswerBootstrap(link, core, got);
    return;
  }
  // The connection number is drawn only on this path; a bootstrap exchange on the USB socket does
  // not use one up.
  ServeConnection(link, core.next_connection(), core);
}

void AnswerBootstrap(net::Link& link, Scanner::Core& core, const std::vector<uint8_t>& got) {
  // Comes before the check, so requests that get no answer are recorded as well.
  core.record_bootstrap(got);
  // Anything but an object-reference request gets no answer.
  if (!IsObjectRefRequest(got)) return;

  const BootstrapScript script = core.bootstrap_script();
  if (script.silent) {
    link.wait_closed(core.config.silent_hold_ms);
    return;
  }
  if (script.answer_after_ms > 0) link.wait_closed(script.answer_after_ms);
  const std::string text = script.text.value_or(core.bootstrap_text());
  std::vector<uint8_t> answer =
      Answer(text, script.declared_length.value_or(static_cast<uint32_t>(text.size())));
  // The cut counts the four length octets too: a value of 4 sends the length without any text. The
  // minimum keeps a larger value from padding the answer with zeros.
  if (script.cut_after) answer.resize(std::min(answer.size(), *script.cut_after));
  link.write_all(answer);
}

}  // namespace sim
