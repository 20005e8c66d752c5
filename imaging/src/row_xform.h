// What the row transforms (colour, mirror, realignment, scale, lookup) have in
// common: instances checked by their magic, the entries that do the same in
// each, arrays whose allocation failure is a result, and row sizes computed
// with overflow checks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/pipeline.h"

namespace imaging {

// No row of a row transform is longer than this; traits asking for more are
// refused before anything is sized from them.
inline constexpr size_t kMaxRowBytes = size_t{1} << 24;

// (pixels × bits + 7) / 8, or 0 when either is not positive or the row would
// be longer than kMaxRowBytes.
inline size_t RowBytes(int64_t pixels, int64_t bits) {
  if (pixels <= 0 || bits <= 0 || bits > 64) return 0;
  const auto p = static_cast<uint64_t>(pixels);
  if (p > (uint64_t{kMaxRowBytes} * 8) / static_cast<uint64_t>(bits)) return 0;
  return static_cast<size_t>((p * static_cast<uint64_t>(bits) + 7) / 8);
}

// a × b, or false when the product exceeds `limit`.
inline bool CheckedProduct(size_t a, size_t b, size_t limit, size_t* out) {
  if (a != 0 && b > limit / a) return false;
  *out = a * b;
  return true;
}

// The pointer a record carries in its eight extra bytes; null without them.
template <class T>
T* ArgDataPointer(const BYTE* arg_data) {
  static_assert(sizeof(T*) <= 8, "a pointer travels in the eight argument bytes");
  T* p = nullptr;
  if (arg_data != nullptr) std::memcpy(&p, arg_data, sizeof p);
  return p;
}

// A heap array that reports a failed allocation instead of throwing. Its
// contents start undefined unless a fill is given: pages and rings are large,
// and every byte of them is written before it is read.
template <class T>
class HeapArray {
 public:
  bool Allocate(size_t n) {
    std::unique_ptr<T[]> fresh(new (std::nothrow) T[n == 0 ? 1 : n]);
    if (!fresh) return false;
    data_ = std::move(fresh);
    size_ = n;
    return true;
  }
  bool Allocate(size_t n, T fill) {
    if (!Allocate(n)) return false;
    for (size_t i = 0; i < n; ++i) data_[i] = fill;
    return true;
  }
  T* get() { return data_.get(); }
  const T* get() const { return data_.get(); }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  std::unique_ptr<T[]> data_;
  size_t size_ = 0;
};

// The out-parameters of one convert call, set to "nothing moved" on entry.
struct ConvertOut {
  DWORD* in_used;
  DWORD* in_next;
  DWORD* out_used;
  DWORD* out_pos;

  // False when one is missing.
  bool Start(DWORD in_pos, DWORD out_at) const {
    if (in_used == nullptr || in_next == nullptr || out_used == nullptr || out_pos == nullptr) return false;
    *in_used = 0;
    *in_next = in_pos;
    *out_used = 0;
    *out_pos = out_at;
    return true;
  }
};

// Streams positions of a row transform, advanced a row at a time.
struct RowPositions {
  DWORD in_pos = 0;
  DWORD out_pos = 0;

  void Used(const ConvertOut& o, size_t bytes) {
    *o.in_used = static_cast<DWORD>(bytes);
    in_pos += static_cast<DWORD>(bytes);
    *o.in_next = in_pos;
  }
  void Produced(const ConvertOut& o, size_t bytes) {
    *o.out_used = static_cast<DWORD>(bytes);
    *o.out_pos = out_pos;
    out_pos += static_cast<DWORD>(bytes);
  }
};

// The entries that are the same for every row transform. T carries
// `kMagic`, `magic`, `in_row_bytes` and `out_row_bytes`.
template <class T>
struct RowXform {
  static T* Get(IP_XFORM_HANDLE h) {
    auto* x = static_cast<T*>(h);
    return x != nullptr && x->magic == T::kMagic ? x : nullptr;
  }
  static WORD Open(IP_XFORM_HANDLE* instance) {
    if (instance == nullptr) return IP_FATAL_ERROR;
    *instance = new (std::nothrow) T;
    return *instance != nullptr ? IP_DONE : IP_FATAL_ERROR;
  }
  // The common part of setInputTraits: keeps the traits and the row size,
  // the same in and out. Null when the instance or the traits are bad.
  static T* KeepTraits(IP_XFORM_HANDLE h, const IpTraits* traits) {
    T* x = Get(h);
    if (x == nullptr || traits == nullptr) return nullptr;
    const size_t row = RowBytes(traits->iRowPixels, traits->iPixelBits);
    if (row == 0) return nullptr;
    x->in_traits = *traits;
    x->in_row_bytes = x->out_row_bytes = row;
    return x;
  }
  static WORD HeaderSize(IP_XFORM_HANDLE h, DWORD* bytes) {
    if (Get(h) == nullptr || bytes == nullptr) return IP_FATAL_ERROR;
    *bytes = 0;  // the traits come from the previous transform
    return IP_DONE;
  }
  static WORD BufferSizes(IP_XFORM_HANDLE h, DWORD* min_in, DWORD* min_out) {
    T* x = Get(h);
    if (x == nullptr || min_in == nullptr || min_out == nullptr) return IP_FATAL_ERROR;
    *min_in = static_cast<DWORD>(x->in_row_bytes);
    *min_out = static_cast<DWORD>(x->out_row_bytes);
    return IP_DONE;
  }
  static WORD BeginPage(IP_XFORM_HANDLE h) { return Get(h) != nullptr ? IP_DONE : IP_FATAL_ERROR; }
  static WORD Insert(IP_XFORM_HANDLE, DWORD, const BYTE*) { return IP_FATAL_ERROR; }
  static WORD Close(IP_XFORM_HANDLE h) {
    T* x = Get(h);
    if (x == nullptr) return IP_FATAL_ERROR;
    x->magic = 0;
    delete x;
    return IP_DONE;
  }
  // getActualTraits of a transform whose traits pass through unchanged:
  // output = input, nothing used.
  static WORD SameTraits(IP_XFORM_HANDLE h, DWORD, const BYTE*, DWORD* in_used, DWORD* in_next, IpTraits* in_traits,
                         IpTraits* out_traits) {
    T* x = Get(h);
    if (x == nullptr || in_used == nullptr || in_next == nullptr || in_traits == nullptr || out_traits == nullptr)
      return IP_FATAL_ERROR;
    *in_used = 0;
    *in_next = 0;
    *in_traits = *out_traits = x->in_traits;
    return IP_DONE | IP_WANTS_INPUT;
  }
  // convert of a transform that maps each row on its own through
  // `T::MapRow(in, out)`, which answers false when it cannot: a null input
  // ends, otherwise one whole row in and one row out.
  static WORD ConvertEachRow(IP_XFORM_HANDLE h, DWORD in_avail, const BYTE* in, DWORD* in_used, DWORD* in_next,
                             DWORD out_avail, BYTE* out, DWORD* out_used, DWORD* out_pos) {
    T* x = Get(h);
    const ConvertOut o{in_used, in_next, out_used, out_pos};
    if (x == nullptr || !o.Start(x->pos.in_pos, x->pos.out_pos)) return IP_FATAL_ERROR;
    if (in == nullptr) return IP_DONE;
    if (in_avail < x->in_row_bytes || out == nullptr || out_avail < x->out_row_bytes) return IP_FATAL_ERROR;
    if (!x->MapRow(in, out)) return IP_FATAL_ERROR;
    x->pos.Used(o, x->in_row_bytes);
    x->pos.Produced(o, x->out_row_bytes);
    return IP_WANTS_INPUT | IP_ROW_CONSUMED | IP_ROW_PRODUCED;
  }

  // The entries a transform supplies; the others are the common ones above.
  struct Own {
    decltype(IpXformFuncs::setInputTraits) setInputTraits;
    decltype(IpXformFuncs::setArgs) setArgs;
    decltype(IpXformFuncs::getActualTraits) getActualTraits = SameTraits;
    decltype(IpXformFuncs::convert) convert = ConvertEachRow;
    decltype(IpXformFuncs::open) open = Open;
  };
  static constexpr IpXformFuncs Table(const Own& own) {
    return {own.open,    own.setInputTraits, own.setArgs, HeaderSize, own.getActualTraits,
            BufferSizes, own.convert,        BeginPage,   Insert,     Close};
  }
};

}  // namespace imaging
