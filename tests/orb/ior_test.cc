// The IOR on the wire and as "IOR:" text, against vectors written by hand,
// and the sharing of object-reference records between IORs.
#include "cdr_test_streams.h"
#include "cindral/idl_types.h"
#include "cindral/object_record.h"
#include "iop/ior.h"
#include "iop/sequence_stream.h"
#include "fresh_process.h"
#include "largest_allocation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes chars(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Writes the high half of each octet first and uses upper-case digits, so 0x1C comes out as "1C".
// The tests compare this with ior_to_string's output character by character, so the case of the
// digits matters.
std::string ior_text(const Bytes& octets) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "IOR:";
  for (uint8_t octet : octets) {
    text += kDigits[octet >> 4];
    text += kDigits[octet & 15];
  }
  return text;
}

// Copies the octets out, so the result compares by value and outlives the sequence.
Bytes bytes_of(const _IOP_OctetSeq& seq) { return Bytes(seq.data(), seq.data() + seq.length()); }

// An IIOP 1.0 profile body: host "127.0.0.1", port 9500, object key "KEY1".
const Bytes kIiopBodyLittle = cat({
    {0x01},                    // byte order: little-endian
    {0x01, 0x00},              // version 1.0
    {0x00},                    // pad to 4
    {0x09, 0x00, 0x00, 0x00},  // host: 9 characters, no NUL
    chars("127.0.0.1"),        //
    {0x00},                    // pad to 2
    {0x1C, 0x25},              // port 9500
    {0x04, 0x00, 0x00, 0x00},  // object key: 4 octets
    chars("KEY1"),
});
// The same fields as the little-endian body with each number turned round: 0x251C is 37 * 256 + 28
// = 9500. The padding does not change, and both bodies are 28 octets long.
const Bytes kIiopBodyBig = cat({
    {0x00}, {0x01, 0x00}, {0x00}, {0x00, 0x00, 0x00, 0x09}, chars("127.0.0.1"), {0x00},
    {0x25, 0x1C}, {0x00, 0x00, 0x00, 0x04}, chars("KEY1"),
});

// The IOR of "IDL:Scan2:1.0" with one tag-0 profile, in an encapsulation.
Bytes scan2_ior_little(const Bytes& body) {
  // Padding counts from the byte-order octet: the type id ends at 4 + 4 + 13 = 21, so three zeros
  // bring the profile count to 24. The body then starts at 36. Its length is written into a single
  // octet, so a body must stay under 256 octets.
  return cat({
      {0x01, 0x00, 0x00, 0x00},  // byte order, pad
      {0x0D, 0x00, 0x00, 0x00},  // type id: 13 characters
      chars("IDL:Scan2:1.0"),    //
      {0x00, 0x00, 0x00},        // pad to 4
      {0x01, 0x00, 0x00, 0x00},  // one profile
      {0x00, 0x00, 0x00, 0x00},  // tag 0 (TCP)
      {uint8_t(body.size()), 0x00, 0x00, 0x00},
      body,
  });
}
Bytes scan2_ior_big(const Bytes& body) {
  // The body's length goes into the last of its four octets here, with the same limit of 255. The
  // body is taken as it is, so the caller passes one in the byte order it wants.
  return cat({
      {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x0D}, chars("IDL:Scan2:1.0"), {0x00, 0x00, 0x00},
      {0x00, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, uint8_t(body.size())}, body,
  });
}

// Hands the caller one reference, to be given back with release(). A text that fails to parse is
// reported as a test failure, and the nil reference gives nullptr without one, so callers that
// need a record check for it.
_Cindral_ObjectRecord* record_from(const std::string& text) {
  _Cindral_ObjectRecord* record = nullptr;
  EXPECT_TRUE(object_record_from_string(_Cindral_String(text.c_str()), &record)) << text;
  return record;
}

// A null record is allowed and gives the text of the nil reference. Without a type, only the
// record's own type id can be written.
std::string text_of(_Cindral_ObjectRecord* record, const _Cindral_TypeRef& type = {}) {
  _Cindral_String text;
  EXPECT_TRUE(ior_to_string(record, type, &text));
  // Building a std::string from a null pointer is undefined, so a null text becomes an empty one.
  return text.c_str() != nullptr ? text.c_str() : "";
}

// The returned handle counts as a reference of its own, so the profile stays alive and can be
// inspected after the record has gone.
_IOP_Profile first_profile(_Cindral_ObjectRecord* record) {
  _IOP_Profile profile;
  record->profiles().first(&profile);
  return profile;
}

TEST(IorText, IiopProfileInBothByteOrdersThroughDefaultProfiles) {
  // Tag 0 is read by the default factory only while no TCP factory is registered.
  EXPECT_IN_FRESH_PROCESS([&] {
    struct Row {
      const char* name;
      Bytes ior;
      Bytes body;
    } rows[] = {
        {"little-endian", scan2_ior_little(kIiopBodyLittle), kIiopBodyLittle},
        {"big-endian", scan2_ior_big(kIiopBodyBig), kIiopBodyBig},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      _Cindral_ObjectRecord* record = record_from(ior_text(row.ior));
      ASSERT_NE(record, nullptr);
      EXPECT_STREQ(record->type_id().c_str(), "IDL:Scan2:1.0");
      ASSERT_EQ(record->profiles().count(), 1);
      const _IOP_Profile profile = first_profile(record);
      EXPECT_EQ(profile->tag(), 0u);
      EXPECT_NE(profile->cast(_IOP_DefaultProfile::class_id()), nullptr);
      EXPECT_EQ(bytes_of(profile->body()), row.body) << "the body as it came, in its own byte order";
      // Written back little-endian, the body untouched.
      EXPECT_EQ(text_of(record), ior_text(scan2_ior_little(row.body)));
      record->release();
    }
  });
}

TEST(IorText, UnknownTagsAreKeptByteForByte) {
  // The two bodies end differently: the first takes octets 20 to 24 and needs three zeros before
  // the next tag at 28, while the second ends the IOR at 38 with no padding after it. The round
  // trip also fixes the order of the profiles.
  const Bytes ior = {
      0x01, 0x00, 0x00, 0x00,        // byte order, pad
      0x00, 0x00, 0x00, 0x00,        // no type id
      0x02, 0x00, 0x00, 0x00,        // two profiles
      0x78, 0x56, 0x34, 0x12,        // tag 0x12345678
      0x05, 0x00, 0x00, 0x00,        // body: 5 octets
      0x01, 0xAA, 0xBB, 0xCC, 0xDD,  //
      0x00, 0x00, 0x00,              // pad to 4, zeros
      0x42, 0x00, 0x00, 0x00,        // tag 0x42
      0x02, 0x00, 0x00, 0x00,        // body: 2 octets
      0x00, 0x11,
  };
  _Cindral_ObjectRecord* record = record_from(ior_text(ior));
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->type_id().is_null());
  EXPECT_EQ(text_of(record), ior_text(ior));
  record->release();
}

TEST(IorText, PrefixDigitsAndLength) {
  // Twelve octets: the byte order with its padding, a type id length of 0 and a profile count of
  // 0.
  const std::string nil_text = ior_text({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(nil_text, "IOR:010000000000000000000000");
  EXPECT_EQ(text_of(nullptr), nil_text);
  const std::string scan2 = ior_text(scan2_ior_little(kIiopBodyLittle));
  std::string lower = scan2;
  // Starts behind the four characters of "IOR:", because a prefix in lower case is refused, as a
  // row below shows.
  for (size_t i = 4; i < lower.size(); ++i) lower[i] = char(std::tolower(lower[i]));
  struct Row {
    const char* name;
    std::string text;
    bool ok;
    // Kept apart from ok because the nil reference parses successfully and still yields no record.
    // The row cut short drops 8 digits, which are the 4 octets of "KEY1": the body length still
    // says 28, but only 24 octets follow.
    bool record;  // a record (rather than the nil reference)
  } rows[] = {
      {"upper-case digits", scan2, true, true},
      {"lower-case digits", lower, true, true},
      {"a trailing odd digit is ignored", scan2 + "7", true, true},
      {"the nil reference", nil_text, true, false},
      {"characters that are no digits count as 0: a big-endian nil", "IOR:zz0000000000000000000000", true, false},
      {"the prefix in lower case", "ior:" + scan2.substr(4), false, false},
      {"no digits", "IOR:", false, false},
      {"too short", "IOR", false, false},
      {"empty", "", false, false},
      {"cut inside the profile", scan2.substr(0, scan2.size() - 8), false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts from a pointer that is neither null nor valid, so the nil and failing rows pass only
    // if the parser itself stores nullptr.
    _Cindral_ObjectRecord* record = reinterpret_cast<_Cindral_ObjectRecord*>(1);
    EXPECT_EQ(object_record_from_string(_Cindral_String(row.text.c_str()), &record), row.ok);
    EXPECT_EQ(record != nullptr, row.record);
    if (record != nullptr) {
      // Lower-case digits and the extra digit leave no trace: the record is written back as the
      // same upper-case text.
      EXPECT_EQ(text_of(record), scan2);
      record->release();
    }
  }
}

TEST(Ior, NilOnTheWire) {
  CollectingOutStream out(16);
  ASSERT_TRUE(write_ior(out, nullptr, _Cindral_TypeRef()));
  // On a stream the IOR has no byte-order octet in front, unlike the text form, so nil takes 8
  // octets here and 12 there.
  EXPECT_EQ(out.all(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0})) << "an empty type id and no profiles";
  struct Row {
    const char* name;
    Bytes octets;
  } rows[] = {
      {"empty type id", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"a type id and no profiles", {4, 0, 0, 0, 'I', 'D', 'L', ':', 0, 0, 0, 0}},
  };
  // The second row shows that the profile count decides: a type id of "IDL:" followed by a count
  // of 0 still reads as nil, and the read succeeds.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TrickleInStream in(row.octets);
    _Cindral_ObjectRecord* record = reinterpret_cast<_Cindral_ObjectRecord*>(1);
    EXPECT_TRUE(read_ior(in, &record));
    EXPECT_EQ(record, nullptr);
  }
}

TEST(Ior, ARecordWithoutTypeIdCarriesTheStaticObjrefType) {
  _IOP_ProfileList profiles;
  profiles.push_back(make_profile(7, _IOP_OctetSeq(2, reinterpret_cast<const uint8_t*>("\x01\x09"))));
  // The record is made with an empty type id, so whatever id appears on the wire below must come
  // from the type passed to write_ior.
  _Cindral_ObjectRecord* record = find_or_create_object_record(_Cindral_String(), profiles);
  ASSERT_NE(record, nullptr);
  _Cindral_IDL_ObjrefType device(_Cindral_String("IDL:Device:1.0"), _Cindral_String(""), 0);
  _Cindral_IDL_StringType not_objref(0);
  struct Row {
    const char* name;
    _Cindral_TypeRef type;
    // The octets expected at the start of the output: a length and the id's characters, 14 for
    // "IDL:Device:1.0". A type that is no object reference has no id to lend, which leaves a
    // length of 0.
    Bytes type_id;
  } rows[] = {
      {"an object-reference type", _Cindral_TypeRef(&device), cat({{14, 0, 0, 0}, chars("IDL:Device:1.0")})},
      {"another kind of type", _Cindral_TypeRef(&not_objref), {0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CollectingOutStream out(64);
    ASSERT_TRUE(write_ior(out, record, row.type));
    const Bytes all = out.all();
    // Must hold before the next line, which would otherwise step past the end of the output. Only
    // the type id is compared; the profiles follow it.
    ASSERT_GE(all.size(), row.type_id.size());
    EXPECT_EQ(Bytes(all.begin(), all.begin() + long(row.type_id.size())), row.type_id);
  }
  record->release();
}

TEST(Ior, TextLongerThanTheFirstBufferStillComesOut) {
  Bytes body(300, 0x5A);
  // The first octet of an encapsulated body gives its byte order; the other 299 are filler.
  body[0] = 0x01;
  _IOP_ProfileList profiles;
  profiles.push_back(make_profile(0x99, _IOP_OctetSeq(uint32_t(body.size()), body.data())));
  _Cindral_ObjectRecord* record = find_or_create_object_record(_Cindral_String("IDL:Scan:1.0"), profiles);
  const std::string text = text_of(record);
  // Two digits for each octet behind the prefix: byte order, type id length, 12 characters,
  // profile count, tag and body length make 32, and with the body 332, so the text has 4 + 664 =
  // 668 characters. The id ends on a multiple of 4 and needs no padding.
  EXPECT_EQ(text.size(), 4 + 2 * (4 + 4 + 12 + 4 + 4 + 4 + body.size()));
  _Cindral_ObjectRecord* again = record_from(text);
  // Parsing finds the record that is still alive instead of making a second one. It adds a
  // reference, so both pointers are released even though they are equal.
  EXPECT_EQ(again, record);
  again->release();
  record->release();
}

// Counts from the wire fail before they allocate, whatever the stream knows
// of its end.
TEST(Ior, HostileCountsAndLengths) {
  struct Row {
    const char* name;
    Bytes octets;
    // With a known end, a count can be held against the octets that remain. Without one, only a
    // fixed cap can stop it: 00 10 00 00 reads as 4096 profiles, and FF FF FF 7F as 2147483647
    // octets.
    bool end_known;
  } rows[] = {
      {"profile count past the end", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, true},
      {"profile count past the cap", {0, 0, 0, 0, 0x00, 0x10, 0x00, 0x00}, false},
      {"body length past the end", {0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, true},
      {"body length past the cap", {0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, false},
      {"type id length past the cap", {0xFF, 0xFF, 0xFF, 0x7F}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TrickleInStream in(row.octets, row.end_known);
    // Reset after the stream is built and right before the read, so that the row's own set-up does
    // not count towards the largest allocation.
    LargestAllocation::reset();
    _Cindral_ObjectRecord* record = nullptr;
    EXPECT_FALSE(read_ior(in, &record));
    EXPECT_EQ(record, nullptr);
    // One mebibyte leaves room for ordinary small allocations but is far below the roughly 2 GiB
    // that the longest lengths ask for.
    EXPECT_LT(LargestAllocation::largest(), size_t(1) << 20);
  }
}

// A failed read lets go of the profiles it made on the way.
TEST(Ior, AFailedReadKeepsNoProfile) {
  const Bytes body{0x01, 0x77};
  const Bytes ior = {
      0, 0, 0, 0, 2, 0, 0, 0,                 // no type id, two profiles
      0x31, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x77,  // tag 0x31, two octets
      0, 0,                                   // pad; then the second profile is missing
  };
  TrickleInStream in(ior, true);
  _Cindral_ObjectRecord* record = nullptr;
  EXPECT_FALSE(read_ior(in, &record));
  // Asks for the tag and body that the failed read had already turned into a profile. make_profile
  // shares a live profile with equal contents, so a reference left behind would make the count
  // more than 1.
  const _IOP_Profile fresh = make_profile(0x31, _IOP_OctetSeq(2, body.data()));
  EXPECT_EQ(fresh->references(), 1);
}

TEST(ObjectRecord, TheSameIorReadTwiceSharesOneRecord) {
  // Tag 0 is read by the default factory only while no TCP factory is registered.
  EXPECT_IN_FRESH_PROCESS([&] {
    const std::string text = ior_text(scan2_ior_little(kIiopBodyLittle));
    _Cindral_ObjectRecord* first = record_from(text);
    _Cindral_ObjectRecord* second = record_from(text);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->references(), 2);
    // Taken while the record is alive and held to the end, because the profile's list of records
    // is read after the last release.
    const _IOP_Profile profile = first_profile(first);
    EXPECT_EQ(profile->records().count(), 1);
    // Both pointers name one record with two references, so this release only lowers the count and
    // the record stays on its profile's list.
    second->release();
    EXPECT_EQ(profile->records().count(), 1);
    first->release();
    EXPECT_EQ(profile->records().count(), 0) << "the last release leaves the profile's list";
    EXPECT_EQ(profile->references(), 1) << "only this handle is left";
  });
}

TEST(ObjectRecord, TypeIdsDecideSharingUnlessOneIsEmpty) {
  _IOP_ProfileList profiles;
  profiles.push_back(make_profile(0x55, _IOP_OctetSeq(1, reinterpret_cast<const uint8_t*>("\x01"))));
  // The order of these calls matters: the record made first is the one that the empty id finds
  // later.
  _Cindral_ObjectRecord* scan2 = find_or_create_object_record(_Cindral_String("IDL:Scan2:1.0"), profiles);
  _Cindral_ObjectRecord* scan = find_or_create_object_record(_Cindral_String("IDL:Scan:1.0"), profiles);
  _Cindral_ObjectRecord* untyped = find_or_create_object_record(_Cindral_String(), profiles);
  EXPECT_NE(scan, scan2);
  EXPECT_EQ(untyped, scan2) << "an empty id matches the first record of the profile";
  EXPECT_EQ(find_or_create_object_record(_Cindral_String(), _IOP_ProfileList()), nullptr) << "nil";
  // scan2 and untyped are the same record, released twice because each lookup took a reference.
  for (_Cindral_ObjectRecord* record : {scan2, scan, untyped}) record->release();
}

TEST(ObjectRecord, KeysComeFromTheFirstProfile) {
  _IOP_ProfileList profiles;
  profiles.push_back(make_profile(0x56, _IOP_OctetSeq(1, reinterpret_cast<const uint8_t*>("\x01"))));
  _Cindral_ObjectRecord* record = find_or_create_object_record(_Cindral_String("IDL:Scan2:1.0"), profiles);
  EXPECT_TRUE(record->key_a().is_null()) << "a default profile carries no keys";
  // The two keys get different values, so a setter or getter that mixed them up would show below.
  record->set_key_a(_Cindral_String("instance"));
  record->set_key_b(_Cindral_String("object"));
  EXPECT_STREQ(record->key_a().c_str(), "instance");
  EXPECT_STREQ(record->key_b().c_str(), "object");
  record->release();
}

}  // namespace
