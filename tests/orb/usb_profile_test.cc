// The USB and IEEE 1284.4 profiles: their bodies and object keys against
// octets derived by hand in both byte orders, what a reader refuses, and
// how profiles of one device share a connection-table entry.
#include "iop/sequence_stream.h"
#include "usb/profile.h"
#include "wire_bytes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using wire::Be;
using wire::Bytes;
using wire::Cat;
using wire::Chars;
using wire::Le;

_IOP_OctetSeq Seq(const Bytes& bytes) { return _IOP_OctetSeq(uint32_t(bytes.size()), bytes.data()); }
Bytes Of(const _IOP_OctetSeq& seq) { return Bytes(seq.data(), seq.data() + seq.length()); }

template <class Profile>
struct Releaser {
  void operator()(Profile* profile) const { _IOP_Profile::adopt(profile); }
};
template <class Profile>
using Held = std::unique_ptr<Profile, Releaser<Profile>>;

// Identity "HP", "X", "" (the strings aligned to 4 from the encapsulation's
// first octet), then what each profile kind adds, then the raw key "key".
Bytes UsbBody(bool little, const Bytes& key) {
  const auto u = little ? Le : Be;
  return Cat({{uint8_t(little), 1, 0, 0},         // byte order, version 1.0, pad
              u(2), Chars("HP"), {0, 0},          // identity 1
              u(1), Chars("X"), {0, 0, 0},        // identity 2
              u(0),                               // identity 3, empty
              u(2), {0xFF, 0xCC, 0x00, 7, 1, 2},  // two triples, unaligned
              {0, 0}, u(uint32_t(key.size())), key});
}

Bytes Dot4Body(bool little, const Bytes& key) {
  const auto u = little ? Le : Be;
  return Cat({{uint8_t(little), 1, 0, 0}, u(2), Chars("HP"), {0, 0}, u(1), Chars("X"), {0, 0, 0}, u(0),
              u(4), Chars("SCAN"),  // service name
              {5, 0, 0, 0},         // channel, pad
              u(uint32_t(key.size())), key});
}

// The keys form: the magic as raw characters, key A "ka", key B "Dev".
Bytes KeysForm(bool little, const std::string& magic) {
  const auto u = little ? Le : Be;
  Bytes out = Cat({{uint8_t(little)}, Chars(magic)});
  out.resize(12, 0);
  return Cat({out, u(2), Chars("ka"), {0, 0}, u(3), Chars("Dev")});
}

TEST(UsbProfile, BodiesReadInBothOrdersAndWriteInOurs) {
  const Bytes raw = Chars("key");
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    const Held<_UsbIOP_Profile> usb(_UsbIOP_Profile::from_body(Seq(UsbBody(little, raw))));
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->tag(), 0xFFFFFFFFu);
    EXPECT_STREQ(usb->identity().first.c_str(), "HP");
    EXPECT_STREQ(usb->identity().second.c_str(), "X");
    EXPECT_TRUE(usb->identity().third.is_null());
    EXPECT_EQ(usb->triples(), (std::vector<UsbIOP::ListeningPoint>{{0xFF, 0xCC, 0}, {7, 1, 2}}));
    EXPECT_FALSE(usb->keys_form());
    EXPECT_EQ(Of(usb->object_key()), raw);
    EXPECT_EQ(Of(usb->body()), UsbBody(true, raw));

    const Held<_Dot4IOP_Profile> dot4(_Dot4IOP_Profile::from_body(Seq(Dot4Body(little, raw))));
    ASSERT_NE(dot4, nullptr);
    EXPECT_EQ(dot4->tag(), 0xFFFFFFD4u);
    EXPECT_STREQ(dot4->service().c_str(), "SCAN");
    EXPECT_EQ(dot4->channel(), 5);
    EXPECT_EQ(Of(dot4->body()), Dot4Body(true, raw));
  }
}

TEST(UsbProfile, KeysFormIsReadAndWrittenAfreshInOurOrder) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    const Held<_UsbIOP_Profile> usb(_UsbIOP_Profile::from_body(Seq(UsbBody(little, KeysForm(little, "USBIOP1.0")))));
    ASSERT_NE(usb, nullptr);
    EXPECT_TRUE(usb->keys_form());
    EXPECT_STREQ(usb->key_a().c_str(), "ka");
    EXPECT_STREQ(usb->key_b().c_str(), "Dev");
    EXPECT_EQ(Of(usb->object_key()), KeysForm(true, "USBIOP1.0"));

    const Held<_Dot4IOP_Profile> dot4(
        _Dot4IOP_Profile::from_body(Seq(Dot4Body(little, KeysForm(little, "DOT4IOP1.0")))));
    ASSERT_NE(dot4, nullptr);
    EXPECT_TRUE(dot4->keys_form());
    EXPECT_STREQ(dot4->key_b().c_str(), "Dev");
    EXPECT_EQ(Of(dot4->object_key()), KeysForm(true, "DOT4IOP1.0"));
  }
  // Another kind's magic, or a cut keys form, leaves the key raw and unchanged.
  Bytes cut = KeysForm(true, "USBIOP1.0");
  cut.pop_back();
  const Bytes others[] = {KeysForm(true, "IIOP1.0"), KeysForm(true, "DOT4IOP1.0"), cut};
  for (const Bytes& key : others) {
    const Held<_UsbIOP_Profile> usb(_UsbIOP_Profile::from_body(Seq(UsbBody(true, key))));
    ASSERT_NE(usb, nullptr);
    EXPECT_FALSE(usb->keys_form());
    EXPECT_EQ(Of(usb->object_key()), key);
  }
  // A profile of ours is written in the keys form.
  const UsbIOP::UsbKey device{{_Cindral_String("HP"), _Cindral_String("X"), {}}, {{0xFF, 0xCC, 0}, {7, 1, 2}}};
  const Held<_UsbIOP_Profile> made(_UsbIOP_Profile::with_keys(device, _Cindral_String("ka"), _Cindral_String("Dev")));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Of(made->body()), UsbBody(true, KeysForm(true, "USBIOP1.0")));
}

TEST(UsbProfile, UnreadableBodiesMakeNoProfile) {
  Bytes version_1_1 = UsbBody(true, Chars("key"));
  version_1_1[2] = 1;
  Bytes cut = UsbBody(true, Chars("key"));
  cut.pop_back();
  // A triple count past what remains, before anything is allocated for it.
  Bytes huge_count = UsbBody(true, Chars("key"));
  huge_count[24] = 0xFF;
  huge_count[27] = 0x7F;
  Bytes dot4_cut = Dot4Body(false, Chars("key"));
  dot4_cut.resize(33);
  const struct {
    const char* name;
    Bytes body;
    bool dot4;
  } rows[] = {
      {"version 1.1", version_1_1, false}, {"cut object key", cut, false}, {"huge triple count", huge_count, false},
      {"empty body", {}, false},           {"dot4 cut after its channel", dot4_cut, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.dot4) {
      EXPECT_EQ(_Dot4IOP_Profile::from_body(Seq(row.body)), nullptr);
    } else {
      EXPECT_EQ(_UsbIOP_Profile::from_body(Seq(row.body)), nullptr);
    }
  }
}

TEST(UsbProfile, ProfilesOfOneDeviceShareAnEntry) {
  const size_t before = UsbIOP::UsbConnectionEntry::table_size();
  const Held<_UsbIOP_Profile> first(_UsbIOP_Profile::from_body(Seq(UsbBody(true, Chars("a")))));
  // The same identity with one triple only: it shares the first entry and its triples.
  Bytes one_triple = UsbBody(true, {});
  one_triple.resize(24);
  one_triple = Cat({one_triple, Le(1), {1, 2, 3, 0}, Le(1), Chars("b")});
  const Held<_UsbIOP_Profile> second(_UsbIOP_Profile::from_body(Seq(one_triple)));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(&first->entry(), &second->entry());
  EXPECT_EQ(second->triples().size(), 2u);
  EXPECT_EQ(first->entry().references(), 2);
  EXPECT_EQ(UsbIOP::UsbConnectionEntry::table_size(), before + 1);

  // Dot4: the same identity and either the same service or the same channel.
  const UsbIOP::Identity hp{_Cindral_String("HP"), _Cindral_String("X"), {}};
  const _Cindral_String a("a");
  const _Cindral_String b("b");
  const Held<_Dot4IOP_Profile> scan(_Dot4IOP_Profile::with_keys({hp, _Cindral_String("SCAN"), 5}, a, b));
  const Held<_Dot4IOP_Profile> same_service(_Dot4IOP_Profile::with_keys({hp, _Cindral_String("SCAN"), 6}, a, b));
  const Held<_Dot4IOP_Profile> same_channel(_Dot4IOP_Profile::with_keys({hp, _Cindral_String("PRINT"), 5}, a, b));
  const Held<_Dot4IOP_Profile> neither(_Dot4IOP_Profile::with_keys({hp, _Cindral_String("PRINT"), 6}, a, b));
  EXPECT_EQ(&scan->entry(), &same_service->entry());
  EXPECT_EQ(&scan->entry(), &same_channel->entry());
  EXPECT_NE(&scan->entry(), &neither->entry());
}

TEST(UsbProfile, EntriesGoWithTheirLastProfileEvenAfterTheTableIsDetached) {
  const size_t before = UsbIOP::UsbConnectionEntry::table_size();
  Held<_UsbIOP_Profile> profile(_UsbIOP_Profile::from_body(Seq(UsbBody(true, Chars("k")))));
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(UsbIOP::UsbConnectionEntry::table_size(), before + 1);
  profile.reset();
  EXPECT_EQ(UsbIOP::UsbConnectionEntry::table_size(), before);

  profile.reset(_UsbIOP_Profile::from_body(Seq(UsbBody(true, Chars("k")))));
  UsbIOP::UsbConnectionEntry::detach_table();
  EXPECT_EQ(UsbIOP::UsbConnectionEntry::table_size(), 0u);
  // Still usable, and a new lookup makes a new entry.
  EXPECT_STREQ(profile->identity().first.c_str(), "HP");
  const Held<_UsbIOP_Profile> fresh(_UsbIOP_Profile::from_body(Seq(UsbBody(true, Chars("k")))));
  EXPECT_NE(&fresh->entry(), &profile->entry());
  profile.reset();
  EXPECT_EQ(UsbIOP::UsbConnectionEntry::table_size(), 1u);
}

}  // namespace
