// Object references the scanner publishes, against bytes derived by hand.
#include "sim/ior.h"

#include <gtest/gtest.h>

#include <cctype>

#include "raw_socket.h"

namespace {

using namespace sim;
using Bytes = std::vector<uint8_t>;
using simtest::Concat;
using simtest::Hex;
using simtest::Octets;

// The IOR of the Device object on 127.0.0.1 port 0x1234, as an encapsulation.
Bytes DeviceIorOctets() {
  const Bytes key = Concat({
      {0x01},                   // 0: key encapsulation, little-endian
      Octets("IIOP1.0"),        // 1: magic, raw
      {7, 0, 0, 0},             // 8: key A count
      Octets("scansim"),        // 12: key A
      {0},                      // 19: pad to 20
      {6, 0, 0, 0},             // 20: key B count
      Octets("Device"),         // 24: key B (ends at 30)
  });
  const Bytes profile = Concat({
      {0x01},                   // 0: profile encapsulation, little-endian
      {0x01, 0x00},             // 1: IIOP version 1.0
      {0},                      // 3: pad to 4
      {9, 0, 0, 0},             // 4: host count, no NUL
      Octets("127.0.0.1"),      // 8: host
      {0},                      // 17: pad to 18
      {0x34, 0x12},             // 18: port 0x1234
      {30, 0, 0, 0},            // 20: object key count
      key,                      // 24: object key (ends at 54)
  });
  return Concat({
      {0x01},                   // 0: IOR encapsulation, little-endian
      {0, 0, 0},                // 1: pad to 4
      {14, 0, 0, 0},            // 4: type id count
      Octets("IDL:Device:1.0"), // 8: type id
      {0, 0},                   // 22: pad to 24
      {1, 0, 0, 0},             // 24: one profile
      {0, 0, 0, 0},             // 28: tag 0, IIOP
      {54, 0, 0, 0},            // 32: profile body count
      profile,                  // 36: the body (ends at 90)
  });
}

TEST(Ior, TextOfTheDeviceReference) {
  const Ior ior = MakeIor("IDL:Device:1.0", "127.0.0.1", 0x1234, "scansim", "Device");
  const std::string text = IorToText(ior);
  EXPECT_EQ(text, "IOR:" + Hex(DeviceIorOctets()));
  EXPECT_EQ(text.size(), 4u + 2 * 90);

  Ior back;
  ASSERT_TRUE(IorFromText(text, back));
  EXPECT_EQ(back.type_id, "IDL:Device:1.0");
  ASSERT_EQ(back.profiles.size(), 1u);
  IiopProfile p;
  ASSERT_TRUE(DecodeIiopProfile(back.profiles[0].body, p));
  EXPECT_EQ(p.host, "127.0.0.1");
  EXPECT_EQ(p.port, 0x1234);
  std::string_view a, b;
  ASSERT_TRUE(DecodeKeysObjectKey(p.object_key, a, b));
  EXPECT_EQ(a, "scansim");
  EXPECT_EQ(b, "Device");
}

TEST(Ior, BigEndianTextAndLowerCaseDigitsRead) {
  const Ior ior = MakeIor("IDL:Scan:1.0", "10.0.0.2", 9501, "k", "Scan");
  std::string text = IorToText(ior, ByteOrder::kBig);
  EXPECT_EQ(text.substr(0, 22), "IOR:000000000000000C49");  // flag 0, pad, count 12, 'I'
  for (size_t i = 4; i < text.size(); ++i) text[i] = static_cast<char>(std::tolower(text[i]));
  Ior back;
  ASSERT_TRUE(IorFromText(text, back));
  EXPECT_EQ(back.type_id, "IDL:Scan:1.0");
  EXPECT_EQ(back.profiles[0].body, ior.profiles[0].body);
}

TEST(Ior, NilReference) {
  CdrWriter w(ByteOrder::kLittle, 24);
  PutIor(w, Ior{});
  EXPECT_EQ(w.bytes(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));  // empty type id, no profiles
}

TEST(Ior, RefusesTextThatIsNotAnIor) {
  const std::string good = "IOR:" + Hex(DeviceIorOctets());
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"lower-case prefix", "ior:" + good.substr(4)},
      {"odd digit count", good + "0"},
      {"a non-digit", good.substr(0, 10) + "G" + good.substr(11)},
      {"cut inside the profile", good.substr(0, good.size() - 8)},
      {"profile count past the end", "IOR:01000000000000000000FF7F"},
      {"prefix only", "IOR:"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Ior ior;
    EXPECT_FALSE(IorFromText(row.text, ior));
  }
}

TEST(Ior, RawObjectKeyIsNotTheKeysForm) {
  std::string_view a, b;
  EXPECT_FALSE(DecodeKeysObjectKey(Octets("Device"), a, b));
  EXPECT_FALSE(DecodeKeysObjectKey(Concat({{1}, Octets("IIOP1.1"), {0, 0, 0, 0}}), a, b));
}

}  // namespace
