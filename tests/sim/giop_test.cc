// GIOP 1.0 framing: messages the scanner builds and requests it decodes,
// against bytes derived by hand.
#include "sim/giop.h"

#include <gtest/gtest.h>

#include "raw_socket.h"

namespace {

using namespace sim;
using Bytes = std::vector<uint8_t>;
using simtest::Concat;
using simtest::Octets;

TEST(Giop, ReplyOfUnknownSize) {
  // Written over a longer message of the other byte order: none of it stays.
  CdrWriter w;
  giop::BeginSystemExceptionReply(w, ByteOrder::kBig, 8, "IDL:CORBA/Marshal:1.0", 0, giop::kCompletedNo);
  giop::BeginReply(w, ByteOrder::kLittle, 5, giop::kNoException);
  w.put_ulong(0);  // a result
  w.put_octet(1);  // a boolean out value
  const Bytes expected = {
      'G', 'I', 'O', 'P',      // 0: magic
      0x01, 0x00,              // 4: version 1.0
      0x01,                    // 6: little-endian
      0x01,                    // 7: Reply
      0xFF, 0xFF, 0xFF, 0xFF,  // 8: size unknown
      0x00, 0x00, 0x00, 0x00,  // 12: no service contexts
      0x05, 0x00, 0x00, 0x00,  // 16: request id 5
      0x00, 0x00, 0x00, 0x00,  // 20: NO_EXCEPTION
      0x00, 0x00, 0x00, 0x00,  // 24: result 0
      0x01,                    // 28: boolean 1
  };
  EXPECT_EQ(giop::FinishMessage(std::move(w), giop::SizeField::kUnknown), expected);
}

TEST(Giop, BigEndianReplyOfExactSize) {
  CdrWriter w;
  giop::BeginReply(w, ByteOrder::kBig, 0x01020304, giop::kNoException);
  w.put_octet(7);
  w.put_ulong(0x0A0B0C0D);
  const Bytes expected = {
      'G', 'I', 'O', 'P',      // 0: magic
      0x01, 0x00,              // 4: version 1.0
      0x00,                    // 6: big-endian
      0x01,                    // 7: Reply
      0x00, 0x00, 0x00, 0x14,  // 8: size 20: octets 12 to 31
      0x00, 0x00, 0x00, 0x00,  // 12: no service contexts
      0x01, 0x02, 0x03, 0x04,  // 16: request id
      0x00, 0x00, 0x00, 0x00,  // 20: NO_EXCEPTION
      0x07,                    // 24: octet
      0x00, 0x00, 0x00,        // 25: pad to 28
      0x0A, 0x0B, 0x0C, 0x0D,  // 28: unsigned long
  };
  EXPECT_EQ(giop::FinishMessage(std::move(w), giop::SizeField::kExact), expected);
}

TEST(Giop, SystemExceptionReplyCarriesItsSize) {
  const auto id = giop::RepositoryId(giop::SystemException::kBadOperation);
  ASSERT_EQ(id, "IDL:CORBA/BadOperation:1.0");
  CdrWriter w;
  giop::BeginSystemExceptionReply(w, ByteOrder::kLittle, 9, id, 0, giop::kCompletedNo);
  const Bytes expected = Concat({
      Octets("GIOP"), {0x01, 0x00, 0x01, 0x01},  // 0: magic, 1.0, little-endian, Reply
      {0x34, 0x00, 0x00, 0x00},                  // 8: size 52: octets 12 to 63
      {0x00, 0x00, 0x00, 0x00},                  // 12: no service contexts
      {0x09, 0x00, 0x00, 0x00},                  // 16: request id 9
      {0x02, 0x00, 0x00, 0x00},                  // 20: SYSTEM_EXCEPTION
      {0x1A, 0x00, 0x00, 0x00},                  // 24: id count 26, no NUL
      Octets("IDL:CORBA/BadOperation:1.0"),      // 28: the id
      {0x00, 0x00},                              // 54: pad to 56
      {0x00, 0x00, 0x00, 0x00},                  // 56: minor 0
      {0x01, 0x00, 0x00, 0x00},                  // 60: completed NO
  });
  EXPECT_EQ(giop::FinishMessage(std::move(w), giop::SizeField::kExact), expected);
}

TEST(Giop, BareMessages) {
  EXPECT_EQ(giop::BareMessage(ByteOrder::kLittle, giop::MsgType::kCloseConnection),
            Concat({Octets("GIOP"), {0x01, 0x00, 0x01, 0x05, 0, 0, 0, 0}}));
  EXPECT_EQ(giop::BareMessage(ByteOrder::kBig, giop::MsgType::kObjectRefRequest),
            Concat({Octets("GIOP"), {0x01, 0x00, 0x00, 0x07, 0, 0, 0, 0}}));
}

TEST(Giop, DecodesHeadersAsSent) {
  struct Row {
    const char* name;
    Bytes bytes;
    bool decodes;
    bool is_1_0;
    uint32_t size;
  };
  const Row rows[] = {
      {"little-endian request", Concat({Octets("GIOP"), {1, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}}),
       true, true, giop::kUnknownSize},
      {"big-endian size", Concat({Octets("GIOP"), {1, 0, 0, 1, 0, 0, 1, 2}}), true, true, 258},
      {"byte-order octet 2 reads little-endian", Concat({Octets("GIOP"), {1, 0, 2, 1, 3, 0, 0, 0}}),
       true, true, 3},
      {"version 1.1", Concat({Octets("GIOP"), {1, 1, 1, 1, 0, 0, 0, 0}}), true, false, 0},
      {"other magic letters", Concat({Octets("POIG"), {1, 0, 1, 1, 0, 0, 0, 0}}), true, true, 0},
      {"eleven octets", Concat({Octets("GIOP"), {1, 0, 1, 1, 0, 0, 0}}), false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    giop::Header h;
    ASSERT_EQ(giop::DecodeHeader(row.bytes, h), row.decodes);
    if (!row.decodes) continue;
    EXPECT_EQ(h.is_1_0(), row.is_1_0);
    EXPECT_EQ(h.size, row.size);
  }
}

// A GetStatus request as a big-endian peer writes it, with one service
// context and a principal, decoded from octet 12 on: its values are views
// into the body.
TEST(Giop, DecodesAHandWrittenRequest) {
  const Bytes body = {
      0x00, 0x00, 0x00, 0x01,  // 12: one service context
      0x00, 0x00, 0x00, 0x2A,  // 16: its id 42
      0x00, 0x00, 0x00, 0x02,  // 20: its data: two octets
      0xC1, 0xC2,              // 24: the data
      0x00, 0x00,              // 26: pad to 28
      0x00, 0x00, 0x00, 0x11,  // 28: request id 17
      0x01,                    // 32: response expected
      0x00, 0x00, 0x00,        // 33: pad to 36
      0x00, 0x00, 0x00, 0x03,  // 36: object key of three octets
      'k', 'e', 'y',           // 40: the key
      0x00,                    // 43: pad to 44
      0x00, 0x00, 0x00, 0x09,  // 44: operation count 9, no NUL
      'G', 'e', 't', 'S', 't', 'a', 't', 'u', 's',  // 48: the name
      0x00, 0x00, 0x00,        // 57: pad to 60
      0x00, 0x00, 0x00, 0x01,  // 60: principal of one octet
      0x50,                    // 64: its octet
  };
  CdrReader in(body, ByteOrder::kBig, 12);
  giop::RequestHeaderView h;
  ASSERT_TRUE(giop::DecodeRequestHeader(in, h));
  EXPECT_EQ(h.request_id, 17u);
  EXPECT_EQ(h.response_expected, 1);
  EXPECT_EQ(h.object_key.data(), body.data() + 28);
  EXPECT_EQ(Bytes(h.object_key.begin(), h.object_key.end()), Octets("key"));
  EXPECT_EQ(h.operation, "GetStatus");
  EXPECT_EQ(in.remaining(), 0u) << "the principal is passed over";

  // Every shorter body fails somewhere, never reading past its end.
  for (size_t n = 0; n < body.size(); ++n) {
    CdrReader cut(std::span(body.data(), n), ByteOrder::kBig, 12);
    giop::RequestHeaderView partial;
    EXPECT_FALSE(giop::DecodeRequestHeader(cut, partial)) << n;
  }
  // A context count that cannot fit in what remains is refused outright.
  Bytes huge = body;
  huge[0] = 0x10;
  CdrReader refused(huge, ByteOrder::kBig, 12);
  EXPECT_FALSE(giop::DecodeRequestHeader(refused, h));
}

TEST(Giop, RequestBuilderMatchesTheDecoder) {
  giop::RequestHeader h;
  h.request_id = 3;
  h.response_expected = 0;
  h.object_key = {9, 8, 7};
  h.operation = "StartPage";
  CdrWriter w = giop::BeginRequest(ByteOrder::kLittle, h);
  w.put_ulong(1);  // the job id
  const Bytes message = giop::FinishMessage(std::move(w), giop::SizeField::kUnknown);
  const Bytes expected = Concat({
      Octets("GIOP"), {1, 0, 1, 0},  // 0: magic, 1.0, little-endian, Request
      {0xFF, 0xFF, 0xFF, 0xFF},      // 8: size unknown
      {0, 0, 0, 0},                  // 12: no service contexts
      {3, 0, 0, 0},                  // 16: request id 3
      {0},                           // 20: one-way
      {0, 0, 0},                     // 21: pad to 24
      {3, 0, 0, 0}, {9, 8, 7},       // 24: object key
      {0},                           // 31: pad to 32
      {9, 0, 0, 0},                  // 32: operation count 9
      Octets("StartPage"),           // 36: the name
      {0, 0, 0},                     // 45: pad to 48
      {0, 0, 0, 0},                  // 48: empty principal
      {1, 0, 0, 0},                  // 52: job id 1
  });
  EXPECT_EQ(message, expected);
}

}  // namespace
