// Fuzz target for the readers of typed values: type codes, anys with the
// generic values they build, strings and octet sequences. Octet 0 is the byte
// order and octet 1 picks the reader; the rest is the value. Each input is
// read with a known end and again through 1-3 octet refills without one.
// Whatever reads is written back, and what was written must read again and
// write the same octets.
#include "cdr_test_streams.h"
#include "cindral/any.h"
#include "cindral/octet_sequence.h"
#include "cindral/string.h"
#include "cindral/type_ref.h"
#include "iop/sequence_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr size_t kMaxInput = 64 * 1024;

std::unique_ptr<_Cindral_TxType> value_for(uint8_t reader) {
  switch (reader % 4) {
    case 0: return std::make_unique<_VEK_Any>();
    case 1: return std::make_unique<_Cindral_TypeRef>();
    case 2: return std::make_unique<_Cindral_String>();
    default: return std::make_unique<_VEK_Sequence<unsigned char>>();
  }
}

Bytes written(_Cindral_TxType& value) {
  _IOP_SequenceOutStream out(256);
  if (!out.put_object(value)) __builtin_trap();  // what was read can be written
  return Bytes(out.buffer(), out.buffer() + out.length());
}

void read_and_rewrite(uint8_t reader, CDR::InStream& in) {
  std::unique_ptr<_Cindral_TxType> value = value_for(reader);
  if (!in.get_object(*value)) return;
  const Bytes first = written(*value);
  std::unique_ptr<_Cindral_TxType> again = value_for(reader);
  _IOP_SequenceInStream back(uint32_t(first.size()), first.data());
  if (!back.get_object(*again) || written(*again) != first) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  _IOP_SequenceInStream block(uint32_t(size - 2), data + 2);
  block.set_byte_order(data[0]);
  read_and_rewrite(data[1], block);

  TrickleInStream pieces(Bytes(data + 2, data + size));
  pieces.set_byte_order(data[0]);
  read_and_rewrite(data[1], pieces);
  return 0;
}
