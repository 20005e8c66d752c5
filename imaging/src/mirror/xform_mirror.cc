// XformMirror: mirrors each row left to right and/or turns the page upside
// down. Flipping keeps the page's rows and hands them out last first once the
// row count is reached.
#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/page_block.h"
#include "row_xform.h"
#include "xforms.h"

namespace imaging::mirror {
namespace {

// Row count 0 means unlimited.
constexpr uint32_t kUnlimitedRows = 0x7FFFFFFF;
// The page kept for flipping grows as rows arrive, up to this; a device's
// line count that needs more is clamped to the rows kept.
constexpr size_t kMaxPageBytes = size_t{1} << 30;
constexpr uint32_t kFirstPageRows = 64;

// Writes `pixels` pixels of `in` to `out` in reverse order.
using ReverseRow = void (*)(const BYTE* in, BYTE* out, size_t pixels, size_t row_bytes);

template <size_t kBytes>
void ReverseGroups(const BYTE* in, BYTE* out, size_t pixels, size_t) {
  const BYTE* src = in + (pixels - 1) * kBytes;
  for (size_t i = 0; i < pixels; ++i, src -= kBytes, out += kBytes) std::memcpy(out, src, kBytes);
}

// Packed 1-bit rows, first pixel in the most significant bit: the bytes are
// reversed and their bits too, then the row is moved left over the pad bits
// that the reversal brought to its front. Pad bits come out zero.
void ReverseBits(const BYTE* in, BYTE* out, size_t pixels, size_t row_bytes) {
  static const auto kReversed = [] {
    std::array<BYTE, 256> t{};
    for (int i = 0; i < 256; ++i)
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) t[static_cast<size_t>(i)] |= static_cast<BYTE>(0x80 >> b);
    return t;
  }();
  for (size_t k = 0; k < row_bytes; ++k) out[k] = kReversed[in[row_bytes - 1 - k]];
  const unsigned pad = static_cast<unsigned>(row_bytes * 8 - pixels);
  if (pad == 0) return;
  for (size_t k = 0; k + 1 < row_bytes; ++k) out[k] = static_cast<BYTE>((out[k] << pad) | (out[k + 1] >> (8 - pad)));
  out[row_bytes - 1] = static_cast<BYTE>(out[row_bytes - 1] << pad);
}

struct PixelReverse {
  int32_t bits;
  ReverseRow reverse;
};
constexpr PixelReverse kReverses[] = {
    {1, ReverseBits}, {8, ReverseGroups<1>}, {16, ReverseGroups<2>}, {24, ReverseGroups<3>}, {48, ReverseGroups<6>},
};

// The rows kept to turn a page over: lent by the block of the pages' owner
// when the record names one, else the transform's own. A loan ends with the
// instance.
class PageRows {
 public:
  PageRows() = default;
  PageRows(const PageRows&) = delete;
  PageRows& operator=(const PageRows&) = delete;
  ~PageRows() { EndLoan(); }

  BYTE* get() const { return rows_; }
  void set_lender(IpPageBlock* lender) { lender_ = lender; }

  // Room for `bytes`, the first `kept` octets kept. Only the first room is
  // borrowed: a page that outgrows its loan moves to memory of its own.
  bool Place(size_t bytes, size_t kept) {
    BYTE* fresh = rows_ == nullptr && lender_ != nullptr ? lender_->Lend(bytes) : nullptr;
    if (fresh != nullptr) {
      rows_ = fresh;
      loan_from_ = lender_;
      return true;
    }
    HeapArray<BYTE> own;
    if (!own.Allocate(bytes)) return false;
    if (kept > 0) std::memcpy(own.get(), rows_, kept);
    EndLoan();
    own_ = std::move(own);
    rows_ = own_.get();
    return true;
  }

 private:
  void EndLoan() {
    if (loan_from_ != nullptr) loan_from_->GiveBack(rows_);
    loan_from_ = nullptr;
  }

  IpPageBlock* lender_ = nullptr;
  IpPageBlock* loan_from_ = nullptr;  // while the rows are lent
  HeapArray<BYTE> own_;
  BYTE* rows_ = nullptr;
};

struct Mirror {
  static constexpr uint32_t kMagic = 0x4BA1DACE;
  uint32_t magic = kMagic;
  IpTraits in_traits = {};
  IpTraits out_traits = {};
  bool mirror = false;
  bool flip = false;
  uint32_t row_count = kUnlimitedRows;
  bool reset_pending = false;
  size_t in_row_bytes = 0;
  size_t out_row_bytes = 0;
  ReverseRow reverse = nullptr;  // null: this pixel size cannot be mirrored
  HeapArray<BYTE> white;         // a row of 0xFF to pad a short page with
  // Flipping: the page's rows kept so far, and the page's length counting the
  // white rows that pad it at the end of the input (they are not stored).
  PageRows page;
  uint32_t page_rows = 0;
  uint32_t rows_kept = 0;
  uint32_t rows_buffered = 0;
  uint32_t next_row = 0;  // rows of the page not yet handed out
  uint32_t rows_emitted = 0;
  RowPositions pos;
};

using Base = RowXform<Mirror>;

// Row `row` of the page to flip: a kept row, or white padding past them.
const BYTE* PageRow(Mirror& x, uint32_t row) {
  return row < x.rows_kept ? x.page.get() + size_t{row} * x.in_row_bytes : x.white.get();
}

// Makes room for `rows` rows of the page, keeping those it holds.
bool GrowPage(Mirror& x, uint32_t rows) {
  if (rows <= x.page_rows) return true;
  const uint32_t want = std::max(rows, std::min(x.row_count, std::max(kFirstPageRows, 2 * x.page_rows)));
  size_t bytes = 0;
  if (!CheckedProduct(want, x.in_row_bytes, kMaxPageBytes, &bytes) &&
      !CheckedProduct(rows, x.in_row_bytes, kMaxPageBytes, &bytes))
    return false;
  if (!x.page.Place(bytes, size_t{x.rows_kept} * x.in_row_bytes)) return false;
  x.page_rows = static_cast<uint32_t>(bytes / x.in_row_bytes);
  return true;
}

// The row count, or the input's when that is known and smaller. An unlimited
// count is no count: the output's length is then the input's, known or not.
int32_t OutputRows(const Mirror& x) {
  const int32_t rows = x.in_traits.lNumRows;
  if (rows > 0 && static_cast<uint32_t>(rows) < x.row_count) return rows;
  if (x.row_count == kUnlimitedRows && !x.flip) return rows;
  return static_cast<int32_t>(x.row_count);
}

WORD SetInputTraits(IP_XFORM_HANDLE h, const IpTraits* traits) {
  Mirror* x = Base::KeepTraits(h, traits);
  if (x == nullptr) return IP_FATAL_ERROR;
  x->reverse = nullptr;
  for (const PixelReverse& r : kReverses)
    if (r.bits == traits->iPixelBits) x->reverse = r.reverse;
  return IP_DONE;
}

// Extra data: the address of the owner's IpPageBlock to borrow the page
// from, or zero.
WORD SetArgs(IP_XFORM_HANDLE h, const intptr_t args[8], const BYTE* arg_data) {
  Mirror* x = Base::Get(h);
  if (x == nullptr || args == nullptr || args[2] < 0) return IP_FATAL_ERROR;
  const bool flip = args[1] != 0;
  if (flip && args[2] == 0) return IP_FATAL_ERROR;  // a page of unknown length cannot be turned over
  x->mirror = args[0] != 0;
  x->flip = flip;
  x->row_count = args[2] == 0 ? kUnlimitedRows : static_cast<uint32_t>(std::min<intptr_t>(args[2], kUnlimitedRows));
  x->reset_pending = true;
  x->page.set_lender(ArgDataPointer<IpPageBlock>(arg_data));
  return IP_DONE;
}

WORD GetActualTraits(IP_XFORM_HANDLE h, DWORD, const BYTE*, DWORD* in_used, DWORD* in_next, IpTraits* in_traits,
                     IpTraits* out_traits) {
  Mirror* x = Base::Get(h);
  if (x == nullptr || in_used == nullptr || in_next == nullptr || in_traits == nullptr || out_traits == nullptr)
    return IP_FATAL_ERROR;
  *in_used = 0;
  *in_next = 0;
  x->out_traits = x->in_traits;
  x->out_traits.lNumRows = OutputRows(*x);
  // The whole page at once when it fits; otherwise it grows as rows come.
  if (!x->white.Allocate(x->in_row_bytes, 0xFF) || (x->flip && !GrowPage(*x, x->row_count) && !GrowPage(*x, 1)))
    return IP_FATAL_ERROR;
  *in_traits = x->in_traits;
  *out_traits = x->out_traits;
  return IP_DONE | IP_WANTS_INPUT;
}

// The row count set by the arguments takes effect here, at the next row.
void ApplyReset(Mirror& x) {
  x.reset_pending = false;
  x.out_traits.lNumRows = OutputRows(x);
  x.next_row = x.row_count;
}

// Keeps a row of the page to flip; at the end of the input (null) the page
// is complete, white rows making up its length. False when the page already
// holds every row.
bool KeepRow(Mirror& x, const BYTE* row) {
  if (x.rows_buffered >= x.row_count) return false;
  if (row == nullptr) {
    x.rows_buffered = x.row_count;
    return true;
  }
  if (!GrowPage(x, x.rows_kept + 1)) {
    // No room for a longer page: it ends with the rows kept.
    x.row_count = x.next_row = x.rows_buffered;
    x.out_traits.lNumRows = static_cast<int32_t>(x.row_count);
    return false;
  }
  std::memcpy(x.page.get() + size_t{x.rows_kept} * x.in_row_bytes, row, x.in_row_bytes);
  x.rows_buffered = ++x.rows_kept;
  return true;
}

WORD Convert(IP_XFORM_HANDLE h, DWORD in_avail, const BYTE* in, DWORD* in_used, DWORD* in_next, DWORD out_avail,
             BYTE* out, DWORD* out_used, DWORD* out_pos) {
  Mirror* x = Base::Get(h);
  const ConvertOut o{in_used, in_next, out_used, out_pos};
  if (x == nullptr || x->white.get() == nullptr || !o.Start(x->pos.in_pos, x->pos.out_pos)) return IP_FATAL_ERROR;
  if (x->reset_pending) ApplyReset(*x);
  const bool flushing = in == nullptr;
  if (flushing) {
    // Without a known count there is nothing to pad to.
    if (x->rows_emitted >= x->row_count || (x->row_count == kUnlimitedRows && !x->flip)) return IP_DONE;
  } else if (in_avail == 0) {
    return IP_WANTS_INPUT;
  } else if (in_avail < x->in_row_bytes) {
    return IP_FATAL_ERROR;
  }
  WORD result = IP_WANTS_INPUT;
  if (!flushing) {
    x->pos.Used(o, x->in_row_bytes);  // a row offered is always used, even past the row count
    result |= IP_ROW_CONSUMED;
  }
  // A row stored for the page is all that call does; the page comes out on
  // the calls after its last row (padding at the end comes out at once).
  if (x->flip && KeepRow(*x, in) && (!flushing || x->rows_buffered < x->row_count)) {
    if (x->rows_buffered >= x->row_count) result &= WORD(~IP_WANTS_INPUT);
    return result;
  }
  if (x->rows_emitted >= x->row_count) return result;

  const BYTE* source = in != nullptr ? in : x->white.get();
  if (x->flip) {
    if (x->next_row == 0 || x->next_row > x->rows_buffered) return IP_FATAL_ERROR;
    source = PageRow(*x, --x->next_row);
  }
  if (out == nullptr || out_avail < x->out_row_bytes) return IP_FATAL_ERROR;
  if (!x->mirror) {
    std::memcpy(out, source, x->out_row_bytes);
  } else if (x->reverse != nullptr) {
    x->reverse(source, out, static_cast<size_t>(x->in_traits.iRowPixels), x->in_row_bytes);
  } else {
    return IP_FATAL_ERROR;
  }
  ++x->rows_emitted;
  x->pos.Produced(o, x->out_row_bytes);
  return result | IP_ROW_PRODUCED;
}

}  // namespace
}  // namespace imaging::mirror

const IpXformFuncs XformMirror = imaging::mirror::Base::Table({
    .setInputTraits = imaging::mirror::SetInputTraits,
    .setArgs = imaging::mirror::SetArgs,
    .getActualTraits = imaging::mirror::GetActualTraits,
    .convert = imaging::mirror::Convert,
});
