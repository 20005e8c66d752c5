// Small helpers for the tests of the row transforms: records of built-in
// transforms, traits, and one transform driven by hand through its entries.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "imaging/pipeline.h"

namespace iptest {

using Bytes = std::vector<uint8_t>;

inline IpXformRecord Builtin(int32_t index, std::initializer_list<intptr_t> args = {}) {
  IpXformRecord r{};
  r.iBuiltin = index;
  int i = 0;
  for (intptr_t a : args) r.aArg[i++] = a;
  return r;
}

inline IpTraits Traits(int32_t pixels, int32_t bits, int32_t rows = -1) {
  return {pixels, bits, bits >= 24 ? 3 : 1, 300 << 16, 300 << 16, rows, -1, -1};
}

inline size_t RowBytes(const IpTraits& t) { return (size_t(t.iRowPixels) * size_t(t.iPixelBits) + 7) / 8; }

// One transform opened, given its traits and arguments, and driven a call
// at a time.
class Direct {
 public:
  Direct(const IpXformFuncs& funcs, const IpTraits& traits, std::initializer_list<intptr_t> args = {},
         const BYTE* arg_data = nullptr)
      : f_(funcs), in_traits_(traits) {
    int i = 0;
    for (intptr_t a : args) args_[i++] = a;
    if (arg_data != nullptr)
      for (int k = 0; k < 8; ++k) arg_data_[k] = arg_data[k];
    opened_ = f_.open(&h_);
    set_traits_ = f_.setInputTraits(h_, &in_traits_);
    set_args_ = f_.setArgs(h_, args_, arg_data_);
  }
  ~Direct() {
    if (h_ != nullptr) f_.close(h_);
  }
  Direct(const Direct&) = delete;
  Direct& operator=(const Direct&) = delete;

  WORD opened() const { return opened_; }
  WORD set_traits() const { return set_traits_; }
  WORD set_args() const { return set_args_; }
  IP_XFORM_HANDLE handle() const { return h_; }
  const IpTraits& out_traits() const { return out_traits_; }

  // getActualTraits on no input.
  WORD Traits() {
    DWORD used = 0, next = 0;
    return f_.getActualTraits(h_, 0, nullptr, &used, &next, &in_traits_, &out_traits_);
  }
  // One convert call; a null `in` is the end of the input. Output bytes are
  // appended to `out`, at most `room` of them.
  WORD Convert(const Bytes* in, Bytes* out, size_t room = 1 << 16, DWORD* used_out = nullptr) {
    Bytes buffer(room);
    static const BYTE kNothing = 0;  // offered but empty is not the end of the input
    const BYTE* data = in == nullptr ? nullptr : in->empty() ? &kNothing : in->data();
    DWORD used = 0, next = 0, produced = 0, pos = 0;
    const WORD r =
        f_.convert(h_, in ? DWORD(in->size()) : 0, data, &used, &next, DWORD(room), buffer.data(), &produced, &pos);
    if (used_out != nullptr) *used_out = used;
    if (out != nullptr) out->insert(out->end(), buffer.begin(), buffer.begin() + produced);
    return r;
  }
  WORD SetArgs(std::initializer_list<intptr_t> args) {
    int i = 0;
    for (intptr_t a : args) args_[i++] = a;
    return f_.setArgs(h_, args_, arg_data_);
  }

 private:
  const IpXformFuncs& f_;
  IP_XFORM_HANDLE h_ = nullptr;
  IpTraits in_traits_;
  IpTraits out_traits_ = {};
  intptr_t args_[8] = {};
  BYTE arg_data_[8] = {};
  WORD opened_ = 0, set_traits_ = 0, set_args_ = 0;
};

}  // namespace iptest
