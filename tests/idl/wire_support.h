// Writing and reading records through the broker's CDR streams in tests: a
// tiny out-buffer that flushes often, a reader fed in pieces of 1-3 octets,
// and big-endian output through a byte-reversing stream. Also the simulated
// scanner's own encoding of the same records, the independent side.
#pragma once
#include "cdr_test_streams.h"
#include "sim/cdr.h"
#include "sim/record_codec.h"

#include <gtest/gtest.h>

inline Bytes written(_Cindral_TxType& value, bool big_endian = false, uint32_t capacity = 8) {
  CollectingOutStream out(capacity);
  ReversingOutStream reversed(out);
  _Cindral_Transport_OutStream& to = big_endian ? static_cast<_Cindral_Transport_OutStream&>(reversed) : out;
  EXPECT_TRUE(to.put_object(value));
  return out.all();
}

inline bool read_into(_Cindral_TxType& value, const Bytes& wire, bool big_endian = false, bool end_known = true) {
  TrickleInStream in(wire, end_known);
  if (big_endian) in.set_byte_order(0);
  return _Cindral_ValueHolder::from_object(&value).unmarshal(in);
}

template <class SimRecord>
Bytes sim_written(const SimRecord& record, bool big_endian = false) {
  sim::CdrWriter writer(big_endian ? sim::ByteOrder::kBig : sim::ByteOrder::kLittle);
  sim::PutRecord(writer, record);
  return writer.bytes();
}

// The octets of an IDL string in this system's form, little-endian.
inline void append_string(Bytes& wire, const std::string& text) {
  const auto n = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) wire.push_back(static_cast<uint8_t>(n >> (8 * i)));
  wire.insert(wire.end(), text.begin(), text.end());
}
