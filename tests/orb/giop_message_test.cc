// GIOP 1.0 headers on hand-derived octets, and the message stream's reads
// against a known or unknown message end.
#include "cdr_test_streams.h"
#include "giop/message.h"
#include "giop/message_start.h"
#include "giop/transport_stream.h"
#include "wire_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace wire;


// A message stream fed from octets, recording every read the transport is
// asked for; `delivered` octets at most are ever handed out.
class ScriptedStream : public GIOP_Transport::InStream {
 public:
  explicit ScriptedStream(Bytes source, uint16_t capacity = 4096)
      : GIOP_Transport::InStream(capacity), source_(std::move(source)) {}

  int32_t read(uint8_t* into, uint32_t maximum, uint32_t minimum) override {
    asked.push_back({maximum, minimum});
    const size_t n = std::min<size_t>(maximum, source_.size() - next_);
    std::memcpy(into, source_.data() + next_, n);
    next_ += n;
    return int32_t(n);
  }
  size_t consumed() const { return next_; }

  struct Ask {
    uint32_t maximum;
    uint32_t minimum;
  };
  std::vector<Ask> asked;

 private:
  Bytes source_;
  size_t next_ = 0;
};

// The start of every message as the transports read it, and the size it
// stated (read back from the end it set).
bool ReadStart(ScriptedStream& in, GIOP::MessageHeader& header, uint32_t& size) {
  if (!GIOP_Transport::read_message_start(in, header)) return false;
  size = in.remaining().value_or(GIOP::kUnknownSize);
  return true;
}

// The header a server reads and writes in full, through the abstract
// stream, and the one the client writes from borrowed fields on its CDR
// stream, give the same octets.
TEST(GiopMessage, RequestHeaderOctets) {
  struct Row {
    const char* name;
    uint32_t id;
    int32_t response_expected;
    Bytes key;
    const char* operation;
    Bytes after_size;
  };
  const Row rows[] = {
      {"key with a pad", 5, 1, {0xAA, 0xBB, 0xCC}, "GetStatus",
       Cat({
           Le(0),                         // no service contexts, at offset 12
           Le(5),                         // request id
           {1, 0, 0, 0},                  // response expected, three pads
           Le(3), {0xAA, 0xBB, 0xCC, 0},  // object key, one pad
           Le(9), Chars("GetStatus"),     // the operation: a count without a NUL, no NUL
           {0, 0, 0}, Le(0),              // pads, the empty principal
       })},
      {"oneway, no key, no operation", 7, 0, {}, "",
       Cat({Le(0), Le(7), {0, 0, 0, 0}, Le(0), Le(0), Le(0)})},
      {"key of four", 0x01020304, 1, {1, 2, 3, 4}, "_is_a",
       Cat({Le(0), Le(0x01020304), {1, 0, 0, 0}, Le(4), {1, 2, 3, 4}, Le(5), Chars("_is_a"), {0, 0, 0}, Le(0)})},
  };
  for (const Row& row : rows) {
    const Bytes expected = Cat({Chars("GIOP"), {1, 0, 1, 0}, Le(0xFFFFFFFF), row.after_size});
    const _IOP_OctetSeq key(uint32_t(row.key.size()), row.key.data());
    const _Cindral_String operation(row.operation);

    GIOP::RequestHeader request;
    request.request_id = row.id;
    request.response_expected = row.response_expected;
    request.object_key = key;
    request.operation = operation;
    CollectingOutStream full(4096);
    _Cindral_Transport_OutStream& abstract = full;
    ASSERT_TRUE(GIOP::MessageHeader(1, GIOP::Request).write(abstract) && abstract.put_ulong(GIOP::kUnknownSize) &&
                request.write(abstract))
        << row.name;
    EXPECT_EQ(full.all(), expected) << row.name;

    CollectingOutStream borrowed(4096);
    ASSERT_TRUE(GIOP::MessageHeader(1, GIOP::Request).write(borrowed) && borrowed.put_ulong(GIOP::kUnknownSize) &&
                GIOP::write_request_header(borrowed, {row.id, row.response_expected, key, operation}))
        << row.name;
    EXPECT_EQ(borrowed.all(), expected) << row.name;
  }
}

TEST(GiopMessage, ReplyHeaderRoundTrip) {
  CollectingOutStream out(64);
  GIOP::ReplyHeader written;
  written.request_id = 0x01020304;
  written.reply_status = GIOP::LOCATION_FORWARD;
  ASSERT_TRUE(GIOP::MessageHeader(1, GIOP::Reply).write(out) && out.put_ulong(12) &&
              written.write(out));
  EXPECT_EQ(out.all(), Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(12), Le(0), Le(0x01020304), Le(3)}));

  ScriptedStream in(out.all());
  GIOP::MessageHeader header;
  uint32_t size = 0;
  GIOP::ReplyHeader read;
  ASSERT_TRUE(ReadStart(in, header, size));
  ASSERT_TRUE(read.read(in));
  EXPECT_EQ(read.request_id, 0x01020304u);
  EXPECT_EQ(read.reply_status, GIOP::LOCATION_FORWARD);
  EXPECT_TRUE(in.at_end());
}

TEST(GiopMessage, HeaderChecks) {
  struct Row {
    const char* name;
    Bytes octets;
    bool accepted;
    uint32_t size;
  };
  const Row rows[] = {
      {"little-endian", Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(20)}), true, 20},
      {"big-endian size", Cat({Chars("GIOP"), {1, 0, 0, 1}, Be(20)}), true, 20},
      {"other magic is read all the same", Cat({Chars("POIG"), {1, 0, 1, 4}, Le(8)}), true, 8},
      {"version 1.1", Cat({Chars("GIOP"), {1, 1, 1, 1}, Le(20)}), false, 0},
      {"version 2.0", Cat({Chars("GIOP"), {2, 0, 1, 1}, Le(20)}), false, 0},
      {"short header", Cat({Chars("GIOP"), {1, 0, 1}}), false, 0},
      {"size cut short", Cat({Chars("GIOP"), {1, 0, 1, 1}, {20, 0}}), false, 0},
      {"size above the cap", Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(GIOP_Transport::InStream::kMaxMessageSize + 1)}),
       false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedStream in(row.octets);
    GIOP::MessageHeader header;
    uint32_t size = 0;
    EXPECT_EQ(ReadStart(in, header, size), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(size, row.size);
    }
  }
}

TEST(GiopMessage, BigEndianValuesAfterTheHeader) {
  ScriptedStream in(Cat({Chars("GIOP"), {1, 0, 0, 1}, Be(0xFFFFFFFF), Be(0), Be(77), Be(2)}));
  GIOP::MessageHeader header;
  uint32_t size = 0;
  GIOP::ReplyHeader reply;
  ASSERT_TRUE(ReadStart(in, header, size));
  EXPECT_EQ(header.message_type, GIOP::Reply);
  EXPECT_FALSE(in.end_known());
  ASSERT_TRUE(reply.read(in));
  EXPECT_EQ(reply.request_id, 77u);
  EXPECT_EQ(reply.reply_status, GIOP::SYSTEM_EXCEPTION);
}

TEST(GiopMessage, ServiceContextsAreReadAndCountsChecked) {
  const Bytes one_context = Cat({Le(1), Le(0x4E), Le(2), {7, 8}});
  ScriptedStream in(Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(uint32_t(one_context.size())), one_context}));
  GIOP::MessageHeader header;
  uint32_t size = 0;
  GIOP::ServiceContextList contexts;
  ASSERT_TRUE(ReadStart(in, header, size));
  ASSERT_TRUE(GIOP::read_service_contexts(in, contexts));
  ASSERT_EQ(contexts.length(), 1u);
  EXPECT_EQ(contexts[0].context_id, 0x4Eu);
  EXPECT_EQ(contexts[0].context_data.length(), 2u);

  // A count that cannot fit in what is left of the message, or is negative.
  for (uint32_t count : {2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    ScriptedStream hostile(Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(8), Le(count), Le(0)}));
    ASSERT_TRUE(ReadStart(hostile, header, size));
    EXPECT_FALSE(GIOP::read_service_contexts(hostile, contexts));
  }
}

TEST(GiopStream, KnownEndReadsAheadAndStopsAtTheEnd) {
  // Size 20: five unsigned longs after the header, then octets of the next message.
  const Bytes body = Cat({Le(1), Le(2), Le(3), Le(4), Le(5)});
  ScriptedStream in(Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(20), body, Chars("NEXT")}));
  GIOP::MessageHeader header;
  uint32_t size = 0;
  ASSERT_TRUE(ReadStart(in, header, size));
  const size_t asks_before_body = in.asked.size();
  uint32_t value = 0;
  for (uint32_t expected = 1; expected <= 5; ++expected) {
    ASSERT_TRUE(in.get_ulong(value));
    EXPECT_EQ(value, expected);
  }
  // The whole body came in one read, bounded by the end of the message.
  ASSERT_EQ(in.asked.size(), asks_before_body + 1);
  EXPECT_EQ(in.asked.back().maximum, 20u);
  EXPECT_EQ(in.consumed(), 12u + 20u);
  // Past the end: fails without asking the transport.
  EXPECT_FALSE(in.get_ulong(value));
  EXPECT_EQ(in.asked.size(), asks_before_body + 1);
  EXPECT_TRUE(in.at_end());
}

TEST(GiopStream, UnknownEndAsksForExactlyWhatIsMissing) {
  ScriptedStream in(Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(0xFFFFFFFF), Le(9), {0xEE}, Chars("NEXT")}));
  GIOP::MessageHeader header;
  uint32_t size = 0;
  ASSERT_TRUE(ReadStart(in, header, size));
  uint32_t value = 0;
  uint8_t octet = 0;
  ASSERT_TRUE(in.get_ulong(value) && in.get_octet(octet));
  EXPECT_EQ(value, 9u);
  EXPECT_EQ(octet, 0xEE);
  // Nothing of the next message was taken.
  EXPECT_EQ(in.consumed(), 12u + 5u);
  for (const ScriptedStream::Ask& ask : in.asked) EXPECT_EQ(ask.maximum, ask.minimum);
  EXPECT_FALSE(in.skip_to_end());
}

TEST(GiopStream, SkipToEndDropsTheRestOfAKnownMessage) {
  // A 6000-octet body, more than the buffer holds, then the next message.
  Bytes body(6000, 0x5A);
  ScriptedStream in(Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(6000), body, Chars("NEXT")}), 4096);
  GIOP::MessageHeader header;
  uint32_t size = 0;
  uint32_t value = 0;
  ASSERT_TRUE(ReadStart(in, header, size) && in.get_ulong(value));
  ASSERT_TRUE(in.skip_to_end());
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(in.consumed(), 12u + 6000u);

  // A message that ends early cannot be skipped.
  ScriptedStream cut(Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(100), Le(1)}));
  ASSERT_TRUE(ReadStart(cut, header, size));
  EXPECT_FALSE(cut.skip_to_end());
}

TEST(GiopStream, LargeBlockThroughASmallBuffer) {
  // An octet sequence larger than the stream's buffer arrives whole.
  Bytes octets(10000);
  for (size_t i = 0; i < octets.size(); ++i) octets[i] = uint8_t(i * 7);
  ScriptedStream in(Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(4 + 10000), Le(10000), octets}), 4096);
  GIOP::MessageHeader header;
  uint32_t size = 0;
  _IOP_OctetSeq read;
  ASSERT_TRUE(ReadStart(in, header, size));
  ASSERT_TRUE(read.read(in));
  ASSERT_EQ(read.length(), 10000u);
  EXPECT_TRUE(std::equal(octets.begin(), octets.end(), read.data()));
  for (const ScriptedStream::Ask& ask : in.asked) EXPECT_LE(ask.maximum, 4096u);
}

}  // namespace
