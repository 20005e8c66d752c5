// ipConvert: one call runs the transforms of a pipeline until the caller's
// output room is used up, the first transform waits for more input, or a
// result bit the caller must see comes up. Transforms pass rows through the
// two inter-transform buffers, which swap instead of copying.
#include <algorithm>
#include <cstring>
#include <exception>

#include "pipeline/pipeline_block.h"

namespace imaging {
namespace {

// The first transform's input buffer never grows past this while it asks for
// more than it holds.
constexpr uint32_t kMaxInputBytes = 4u << 20;
constexpr uint32_t kMaxBufferBytes = 256u << 20;
// Steps in a row in which no transform moved a byte or changed state: a
// transform that never makes progress must not hang the caller.
constexpr int kMaxIdleSteps = 64;

enum class Flow { kContinue, kEnd, kFatal };
enum class SlotEvent { kOpened, kInputEnded, kCalled };

// Every slot transition happens here.
SlotState NextState(SlotState from, SlotEvent event, WORD result) {
  switch (event) {
    case SlotEvent::kOpened:
      return SlotState::kReadingHeader;
    case SlotEvent::kInputEnded:
      return SlotState::kFlushing;
    case SlotEvent::kCalled:
      break;
  }
  if (from == SlotState::kReadingHeader) {
    if (!(result & IP_DONE)) return from;
  } else if (result & IP_DONE) {
    return SlotState::kDone;
  } else if (from == SlotState::kFlushing) {
    return from;
  }
  return (result & IP_WANTS_INPUT) ? SlotState::kReady : SlotState::kHasOutput;
}

// A peek callback that throws ends the call with a fatal error.
bool Peek(IpPeekFunc peek, IpPipeline* p, const IpTraits* traits, DWORD count, const BYTE* data, DWORD pos,
          void* context) {
  if (peek == nullptr) return true;
  try {
    peek(p, traits, count, data, pos, context);
    return true;
  } catch (...) {
    return false;
  }
}

class Call {
 public:
  Call(IpPipeline& p, DWORD in_avail, const BYTE* in, DWORD out_avail, BYTE* out)
      : p_(p),
        in_(in),
        in_avail_(in != nullptr ? in_avail : 0),
        end_of_input_(in == nullptr),
        out_(out),
        out_avail_(out_avail),
        discard_(out == nullptr) {}

  WORD Run(DWORD* in_used, DWORD* in_next, DWORD* out_used, DWORD* out_pos);

 private:
  IpXformSlot& slot(int k) { return p_.slots[static_cast<size_t>(k)]; }
  bool is_last(int k) const { return k == p_.count - 1; }
  bool Deliver();
  int Choose();
  void Finish();
  Flow Step(int k);
  Flow Open(int k);
  Flow FeedFirst(IpXformSlot& s);
  void Append(const IpXformSlot& s);
  Flow TakeBufferSizes(int k);
  Flow Account(int k, WORD r);

  IpPipeline& p_;
  const BYTE* in_;
  DWORD in_avail_;
  DWORD taken_ = 0;
  bool end_of_input_;
  BYTE* out_;
  DWORD out_avail_;
  bool discard_;
  DWORD delivered_ = 0;
  DWORD out_pos_ = 0;
  WORD result_ = 0;
  int idle_steps_ = 0;
};

WORD Call::Run(DWORD* in_used, DWORD* in_next, DWORD* out_used, DWORD* out_pos) {
  bool fatal = false;
  for (;;) {
    if (delivered_ == 0) out_pos_ = p_.out_pos;
    if (!Deliver()) break;
    if (p_.latch) {
      p_.latch = false;
      result_ |= IP_PAGE_LATCH;
    }
    if (result_ & p_.result_mask) break;
    const int k = Choose();
    if (k < 0) {
      Finish();
      break;
    }
    const Flow flow = Step(k);
    if (flow == Flow::kEnd) break;
    if (flow == Flow::kFatal) {
      fatal = true;
      break;
    }
  }
  *in_used = taken_;
  *in_next = p_.in_pos + p_.in_held;
  if (out_used != nullptr) *out_used = delivered_;
  if (out_pos != nullptr) *out_pos = out_pos_;
  if (fatal) {
    p_.failed = true;
    return static_cast<WORD>((result_ | IP_FATAL_ERROR) & p_.result_mask);
  }
  if (slot(p_.count - 1).state >= SlotState::kReady) result_ |= IP_TRAITS_KNOWN;
  return static_cast<WORD>(result_ & p_.result_mask);
}

// Hands pending output of the last transform to the caller. False ends the call.
bool Call::Deliver() {
  if (p_.out_pending == 0) return true;
  if (delivered_ + out_pos_ != p_.out_pos) return false;  // not contiguous with this call's bytes
  const DWORD n = discard_ ? p_.out_pending : std::min(p_.out_pending, out_avail_ - delivered_);
  if (!discard_ && n > 0) std::memcpy(out_ + delivered_, p_.out.data.get() + p_.out_read, n);
  p_.out_read += n;
  p_.out_pos += n;
  p_.out_pending -= n;
  delivered_ += n;
  if (p_.out_pending != 0) return false;
  p_.out_read = 0;
  return true;
}

int Call::Choose() {
  if (p_.a_for >= 0) return p_.a_for;
  for (int k = p_.count - 1; k >= 0; --k)
    if (slot(k).state == SlotState::kHasOutput) return k;
  for (int k = 0; k < p_.count; ++k)
    if (slot(k).state != SlotState::kDone) return k;
  return -1;
}

// Every transform is done. What the caller still offers is of no use any more,
// so it all counts as used.
void Call::Finish() {
  taken_ = in_avail_;
  result_ |= IP_DONE;
  slot(p_.count - 1).output_traits.lNumRows = static_cast<int32_t>(p_.rows_produced);
  slot(0).input_traits.lNumRows = static_cast<int32_t>(p_.rows_consumed);
}

Flow Call::Open(int k) {
  IpXformSlot& s = slot(k);
  if (k > 0) {
    const IpXformSlot& prev = slot(k - 1);
    if (prev.state < SlotState::kReady) return Flow::kFatal;
    s.input_traits = prev.output_traits;
    if (is_last(k) && p_.x_res_override != 0) s.input_traits.lXResolution = p_.x_res_override;
    if (is_last(k) && p_.y_res_override != 0) s.input_traits.lYResolution = p_.y_res_override;
  }
  DWORD header = 0;
  if (s.funcs->open(&s.instance) != IP_DONE || s.instance == nullptr) return Flow::kFatal;
  if (s.funcs->setInputTraits(s.instance, &s.input_traits) != IP_DONE) return Flow::kFatal;
  if (s.funcs->setArgs(s.instance, s.args, s.arg_data) != IP_DONE) return Flow::kFatal;
  if (s.funcs->headerSize(s.instance, &header) != IP_DONE) return Flow::kFatal;
  if (k == 0) {
    header = std::max<DWORD>(header, 1);
    if (header > kMaxBufferBytes || !p_.in.Resize(header)) return Flow::kFatal;
    p_.in_read = p_.in_held = p_.in_pos = 0;
  } else if (header != 0) {
    return Flow::kFatal;
  }
  s.min_input = header;
  s.state = NextState(s.state, SlotEvent::kOpened, 0);
  return Flow::kContinue;
}

// Appends what the caller offers behind the held bytes, moving them to the
// start of the buffer first when the room behind them is short.
void Call::Append(const IpXformSlot& s) {
  BYTE* buf = p_.in.data.get();
  DWORD room = p_.in.capacity - (p_.in_read + p_.in_held);
  if ((room < s.min_input || room == 0) && p_.in_read > 0) {
    std::memmove(buf, buf + p_.in_read, p_.in_held);
    p_.in_read = 0;
    room = p_.in.capacity - p_.in_held;
  }
  const DWORD n = std::min(room, in_avail_ - taken_);
  if (n > 0) std::memcpy(buf + p_.in_read + p_.in_held, in_ + taken_, n);
  p_.in_held += n;
  taken_ += n;
}

// Decides whether the first transform runs on what it holds. kEnd waits for
// the caller's next piece.
Flow Call::FeedFirst(IpXformSlot& s) {
  if (!end_of_input_) Append(s);
  bool starved = p_.first_starved && p_.in_held <= p_.starved_at;
  if (starved && !end_of_input_ && p_.in_held == p_.in.capacity) {
    // It needs more than the buffer holds: let the buffer grow.
    const uint32_t grown = std::min(std::max(p_.in.capacity, 1u) * 2, kMaxInputBytes);
    if (grown <= p_.in.capacity) return Flow::kFatal;
    if (!p_.in.Resize(grown, p_.in.data.get() + p_.in_read, p_.in_held)) return Flow::kFatal;
    p_.in_read = 0;
    Append(s);
    starved = p_.in_held <= p_.starved_at;
  }
  if (!end_of_input_) return (p_.in_held < s.min_input || starved) ? Flow::kEnd : Flow::kContinue;
  // The input has ended: the transform runs on whatever it holds, and is
  // flushed once it holds nothing it can use.
  if (s.state == SlotState::kReady && (p_.in_held == 0 || starved)) {
    s.state = NextState(s.state, SlotEvent::kInputEnded, 0);
  } else if (s.state == SlotState::kReadingHeader && starved) {
    result_ |= IP_INPUT_ERROR;
    return Flow::kFatal;
  }
  return Flow::kContinue;
}

Flow Call::Step(int k) {
  IpXformSlot& s = slot(k);
  const bool first = k == 0;
  const bool last = is_last(k);
  if (s.state == SlotState::kNotOpened) {
    const Flow f = Open(k);
    if (f != Flow::kContinue) return f;
  }
  if (!first && s.state == SlotState::kReady && slot(k - 1).state == SlotState::kDone && p_.a_for != k)
    s.state = NextState(s.state, SlotEvent::kInputEnded, 0);
  if (s.state == SlotState::kReadingHeader || s.state == SlotState::kReady) {
    if (first) {
      const Flow f = FeedFirst(s);
      if (f != Flow::kContinue) return f;
    } else if (p_.a_for != k && !(s.state == SlotState::kReadingHeader && slot(k - 1).state == SlotState::kDone)) {
      return Flow::kFatal;
    }
  }
  if (last && p_.out_pending != 0 && s.state != SlotState::kReadingHeader) return Flow::kFatal;

  const SlotState was = s.state;
  const BYTE* ip = nullptr;
  DWORD ia = 0;
  DWORD in_pos = 0;
  if (was != SlotState::kFlushing) {
    if (first) {
      ip = p_.in.data.get() + p_.in_read;
      ia = p_.in_held;
      in_pos = p_.in_pos;
    } else {
      ip = p_.a.data.get();
      ia = p_.a_for == k ? p_.a_bytes : 0;
      in_pos = p_.a_pos;
    }
  }
  // The last transform writes straight into the caller's buffer when a row
  // and the slack fit there, saving a copy of every row. No more than the
  // output buffer holds, so its bytes can still be moved there if they do
  // not continue the ones delivered.
  const bool direct = last && was != SlotState::kReadingHeader && !discard_ && p_.out_pending == 0 &&
                      out_avail_ - delivered_ >= s.min_output + kBufferSlack;
  BYTE* op = direct ? out_ + delivered_ : last ? p_.out.data.get() : p_.b.data.get();
  const DWORD oc = direct ? std::min(out_avail_ - delivered_ - kBufferSlack, p_.out.capacity)
                          : last ? p_.out.capacity : p_.ab_capacity;
  DWORD used = 0, next_in = 0, produced = 0, out_at = 0;
  WORD r;
  if (was == SlotState::kReadingHeader) {
    r = s.funcs->getActualTraits(s.instance, ia, ip, &used, &next_in, &s.input_traits, &s.output_traits);
  } else {
    r = s.funcs->convert(s.instance, ia, ip, &used, &next_in, oc, op, &produced, &out_at);
  }
  result_ |= r & IP_INPUT_ERROR;  // bad input data always reaches the caller
  if ((r & IP_FATAL_ERROR) || used > ia || produced > oc) return Flow::kFatal;

  if (used > 0) {
    if (!Peek(s.input_peek, &p_, &s.input_traits, used, ip, in_pos, s.peek_context)) return Flow::kFatal;
    if (first) {
      p_.in_read += used;
      p_.in_held -= used;
      p_.in_pos += used;
      if (next_in != p_.in_pos) {  // the transform asked to skip or rewind
        p_.in_read = p_.in_held = 0;
        p_.in_pos = next_in;
      }
    } else {
      p_.a_for = -1;
      p_.a_bytes = 0;
    }
  }
  if (first && was != SlotState::kFlushing) {
    // Asked for more input without taking or giving anything: it needs more
    // than it holds.
    const bool wants = was == SlotState::kReadingHeader ? !(r & IP_DONE) : (r & IP_WANTS_INPUT) && !(r & IP_DONE);
    p_.first_starved = wants && used == 0 && produced == 0;
    p_.starved_at = p_.in_held;
  }
  if (produced > 0) {
    if (!Peek(s.output_peek, &p_, &s.output_traits, produced, op, out_at, s.peek_context)) return Flow::kFatal;
    if (direct && (delivered_ == 0 || out_at == out_pos_ + delivered_)) {
      if (delivered_ == 0) out_pos_ = out_at;
      delivered_ += produced;
      p_.out_pos = out_at + produced;
    } else if (last) {
      if (direct) std::memcpy(p_.out.data.get(), op, produced);
      p_.out_pending = produced;
      p_.out_read = 0;
      p_.out_pos = out_at;
    } else {
      if (p_.a_for >= 0 || p_.a_bytes != 0) return Flow::kFatal;
      std::swap(p_.a, p_.b);
      p_.a_bytes = produced;
      p_.a_pos = out_at;
      p_.a_for = k + 1;
    }
  }
  if (was == SlotState::kReadingHeader && (r & IP_DONE)) {
    const Flow f = TakeBufferSizes(k);
    if (f != Flow::kContinue) return f;
  }
  if (was != SlotState::kReadingHeader) {
    const Flow f = Account(k, r);
    if (f != Flow::kContinue) return f;
  }
  s.state = NextState(was, SlotEvent::kCalled, r);

  const bool progress = used > 0 || produced > 0 || s.state != was;
  idle_steps_ = progress ? 0 : idle_steps_ + 1;
  return idle_steps_ > kMaxIdleSteps ? Flow::kFatal : Flow::kContinue;
}

// After a transform's traits are known: size the buffers around it.
Flow Call::TakeBufferSizes(int k) {
  IpXformSlot& s = slot(k);
  DWORD min_in = 0, min_out = 0;
  if (s.funcs->bufferSizes(s.instance, &min_in, &min_out) != IP_DONE) return Flow::kFatal;
  if (min_in > kMaxBufferBytes || min_out > kMaxBufferBytes) return Flow::kFatal;
  s.min_input = min_in;
  s.min_output = min_out;
  uint32_t need = 0;
  if (k == 0) {
    const uint32_t capacity = std::max({min_in, kMinBufferBytes, p_.in_held});
    if (!p_.in.Resize(capacity, p_.in.data.get() + p_.in_read, p_.in_held)) return Flow::kFatal;
    p_.in_read = 0;
  } else {
    need = min_in;
  }
  if (!is_last(k)) need = std::max(need, min_out);
  if (need > p_.ab_capacity) {
    if (!p_.a.Resize(need, p_.a.data.get(), p_.a_bytes) || !p_.b.Resize(need)) return Flow::kFatal;
    p_.ab_capacity = need;
  }
  if (is_last(k)) {
    const uint32_t capacity = std::max(min_out, kMinBufferBytes);
    if (!p_.out.Resize(capacity, p_.out.data.get() + p_.out_read, p_.out_pending)) return Flow::kFatal;
    p_.out_read = 0;
    result_ |= IP_TRAITS_KNOWN;
  }
  return Flow::kContinue;
}

// Row and page counting after a convert call.
Flow Call::Account(int k, WORD r) {
  if (k == 0) {
    if (r & IP_ROW_CONSUMED) {
      ++p_.rows_consumed;
      result_ |= IP_ROW_CONSUMED;
    }
    if (r & IP_OUTPUT_PAGE) {
      ++p_.pages_in;
      result_ |= IP_INPUT_PAGE;
    }
  }
  if (is_last(k)) {
    result_ |= r & (IP_ROW_PRODUCED | IP_OUTPUT_PAGE);
    if (r & IP_ROW_PRODUCED) ++p_.rows_produced;
    if (r & IP_OUTPUT_PAGE) ++p_.pages_out;
    if (r & IP_PAGE_LATCH & p_.result_mask) p_.latch = true;
  } else if (r & IP_OUTPUT_PAGE) {
    IpXformSlot& next = slot(k + 1);
    if (next.instance != nullptr && next.funcs->beginPage(next.instance) & IP_FATAL_ERROR) return Flow::kFatal;
  }
  return Flow::kContinue;
}

}  // namespace
}  // namespace imaging

WORD ipConvert(IP_HANDLE hPipeline, DWORD dwInputAvail, const BYTE* pbInputBuf, DWORD* pdwInputUsed,
               DWORD* pdwInputNextPos, DWORD dwOutputAvail, BYTE* pbOutputBuf, DWORD* pdwOutputUsed,
               DWORD* pdwOutputThisPos) {
  IpPipeline* p = imaging::LivePipeline(hPipeline);
  if (p == nullptr || pdwInputUsed == nullptr || pdwInputNextPos == nullptr) return IP_FATAL_ERROR;
  if (pbOutputBuf != nullptr && (pdwOutputUsed == nullptr || pdwOutputThisPos == nullptr)) return IP_FATAL_ERROR;
  *pdwInputUsed = 0;
  if (pdwOutputUsed != nullptr) *pdwOutputUsed = 0;
  // A failed pipeline stays failed; one whose open failed has slots without
  // a transform.
  if (p->failed) return IP_FATAL_ERROR;
  for (int k = 0; k < p->count; ++k)
    if (p->slots[static_cast<size_t>(k)].funcs == nullptr) return IP_FATAL_ERROR;
  imaging::Call call(*p, dwInputAvail, pbInputBuf, dwOutputAvail, pbOutputBuf);
  return call.Run(pdwInputUsed, pdwInputNextPos, pdwOutputUsed, pdwOutputThisPos);
}
