// Fuzz target for the CDR in-stream and the octet-sequence and encapsulation
// readers. The input directs its own reading: octet 0 is the byte order, and
// each following op octet picks the next read, so alignment, swapping,
// indirections, counts and nested encapsulations all come from the input.
// Each input is read twice: as one block, and fed in pieces of 1-3 octets.
#include "cdr_test_streams.h"
#include "iop/sequence_stream.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr int kMaxDepth = 4;
constexpr int kMaxSteps = 4096;

volatile uint64_t sink;  // every value read lands here

void consume(const void* data, size_t size) {
  const uint8_t* octets = static_cast<const uint8_t*>(data);
  uint64_t sum = sink;
  for (size_t i = 0; i < size; ++i) sum = sum * 31 + octets[i];
  sink = sum;
}

template <class T>
bool read_into(CDR::InStream& in, bool (CDR::InStream::*get)(T&)) {
  T value{};
  if (!(in.*get)(value)) return false;
  consume(&value, sizeof value);
  return true;
}

void run(CDR::InStream& in, int depth);

bool step(CDR::InStream& in, int depth) {
  uint8_t op = 0;
  if (!in.get_octet(op)) return false;
  switch (op % 13) {
    case 0: return read_into<uint16_t>(in, &CDR::InStream::get_ushort);
    case 1: return read_into<int16_t>(in, &CDR::InStream::get_short);
    case 2: return read_into<uint32_t>(in, &CDR::InStream::get_ulong);
    case 3: return read_into<int32_t>(in, &CDR::InStream::get_long);
    case 4: return read_into<float>(in, &CDR::InStream::get_float);
    case 5: return read_into<double>(in, &CDR::InStream::get_double);
    case 6: return read_into<char>(in, &CDR::InStream::get_char);
    case 7: return read_into<int32_t>(in, &CDR::InStream::get_boolean);
    case 8: {
      int32_t is_indirection = 0, value = 0, index = 0;
      if (!in.get_kind(is_indirection, value, index)) return false;
      consume(&value, sizeof value);
      consume(&index, sizeof index);
      return true;
    }
    case 9: {
      uint8_t count = 0;
      char chars[255];
      if (!in.get_octet(count) || !in.get_chars(chars, count)) return false;
      consume(chars, count);
      return true;
    }
    case 10: {
      uint8_t order = 0;
      if (!in.get_octet(order)) return false;
      in.set_byte_order(order);
      return true;
    }
    case 11: {
      _IOP_OctetSeq seq;
      if (!seq.read(in)) return false;
      consume(seq.data(), seq.length());
      return true;
    }
    default: {
      _IOP_OctetSeq seq;
      if (!seq.read(in)) return false;
      if (depth < kMaxDepth) {
        _IOP_EncapsInStream encaps(seq);
        run(encaps, depth + 1);
      }
      return true;
    }
  }
}

void run(CDR::InStream& in, int depth) {
  for (int i = 0; i < kMaxSteps && step(in, depth); ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  _IOP_SequenceInStream block(uint32_t(size - 1), data + 1);
  block.set_byte_order(data[0]);
  run(block, 0);

  TrickleInStream pieces(Bytes(data + 1, data + size));
  pieces.set_byte_order(data[0]);
  run(pieces, 0);
  return 0;
}
