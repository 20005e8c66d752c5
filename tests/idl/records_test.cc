// The twenty records of the scan service: their type data, zeroed defaults,
// access by index, copies and dumps, all read from each record's one member
// table.
#include "scan/constants.h"
#include "scan/records.h"
#include "wire_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// What each record is, as the scan service's IDL declares it: members in
// wire order as name:kind, with l long, L unsigned long, b boolean, c char,
// u unsigned short, o octet, s string, q sequence, a array, r record.
struct RecordRow {
  const char* name;
  // A pointer to the static accessor, not its result, so filling the table builds no type object;
  // the type data is asked for when a test calls through the row.
  const _Cindral_TypeRef& (*type)();
  // Compared as one exact string: a single space between members and none at the end. The longer
  // rows below are split into adjacent literals, so each piece but the last must keep its trailing
  // space or two members run together.
  const char* members;
  Bytes (*default_octets)();
};

// Gives each record class a plain function with one signature, so that rows for unrelated classes
// can share a table. The record is default-constructed and written untouched, so the octets show
// what the constructor alone left in it.
template <class R>
Bytes default_octets() {
  R record;
  return written(record);
}

// The class token supplies the name, the type accessor and the writer together, so a row cannot
// pair one record's name with another's functions. The stringized name is also what the type
// object's own name and id are checked against.
#define ROW(R, members) {#R, &R::_type, members, &default_octets<R>}
const RecordRow kRecords[] = {
    ROW(RangeValue, "minimum:l maximum:l"),
    ROW(ScanWindow, "xStart:l xExtent:l yStart:l yExtent:l"),
    ROW(ColorMode, "colorModeType:L previewSupported:b rgbPixelOrder:b greyChannels:q bwDither:b bitDepth:L "
                   "xResolution:r yResolution:r compressionTypes:q compressionQFactor:r"),
    ROW(AdfProperties, "adfReverseOrder:b detectEndOfPage:b scrollFed:b duplexOutputOrientations:q"),
    ROW(InputSource, "cleanWindow:r online:b inputSourceType:L colorModes:q adfProperties:r"),
    ROW(ScanCapabilities, "modelId:s inputSources:q coordinates:L maxFrontPanelEntries:L scanVendor:L"),
    ROW(ColorMode2, "colorModeType:L previewSupported:b rgbPixelOrder:b greyChannels:q bwDither:b bitDepth:L "
                    "minimumXResolution:l maximumXResolution:l minimumYResolution:l maximumYResolution:l "
                    "compressionTypes:q minCompressionQFactor:l maxCompressionQFactor:l"),
    ROW(InputSource2, "xStart:l xExtent:l yStart:l yExtent:l online:b inputSourceType:L colorModes:q "
                      "adfReverseOrder:b detectEndOfPage:b scrollFed:b duplexOutputOrientations:q"),
    ROW(ScanCapabilities2, "modelId:s inputSources:q coordinates:L maxFrontPanelEntries:L scanVendor:L"),
    ROW(Quantization, "colorModeType:L bitDepth:L minQuantRes:l maxQuantRes:l NumCCD:l Multiplier:l"),
    ROW(InputSource2x, "needsQuantization:b inputSourceType:L quantization:q xMagCorrect:l"),
    ROW(ScanCapabilities2x, "modelId:s mayNeedRealignment:L inputSources:q"),
    ROW(ScanSettings2, "xResolution:l yResolution:l xStart:l xExtent:l yStart:l yExtent:l compression:L "
                       "compressionQFactor:l colorMode:L inputSource:L greyChannel:L bitDepth:L bwDither:b "
                       "preview:b coordinates:L gammaTable:q transportType:L reservationId:L port:u hostName:s "
                       "usbClass:o usbSubclass:o usbProtocol:o"),
    ROW(ScanSettings, "xResolution:l yResolution:l xStart:l xExtent:l yStart:l yExtent:l compression:L "
                      "compressionQFactor:l colorMode:L inputSource:L greyChannel:L bitDepth:L bwDither:b "
                      "preview:b coordinates:L duplexFirstPreference:L duplexSecondPreference:L gammaTable:a "
                      "transportType:L ipBinding:r usbBinding:r reservationId:L"),
    ROW(IPBinding, "port:u hostname:s"),
    ROW(UsbBinding, "usb_class:o usb_subclass:o usb_protocol:o"),
    ROW(ScanStatus, "adfState:L currentJobId:L"),
    ROW(ScanPacket, "buffer:q imageOrientation:L stitchOrientation:L endOfPage:b jobCancelled:b endOfJob:b "
                    "totalLines:L"),
    ROW(RealignmentInfo, "cancel:b needsRealignment:b lColumns:L lMaxOffset:L lChannels:L"),
    ROW(RealignmentData, "cancel:b channel_offsets:q offsets:q offsets_size:L offset_read:L"),
};
#undef ROW

// Case matters: l and L differ only in sign, a difference the octets of a zeroed record would not
// show. An unlisted kind becomes '?', which appears in no expected string, so a member of a new
// kind fails the comparison until it gets a letter here.
char kind_letter(int32_t kind) {
  switch (kind) {
    case tk_long: return 'l';
    case tk_ulong: return 'L';
    case tk_boolean: return 'b';
    case tk_ushort: return 'u';
    case tk_octet: return 'o';
    case tk_char: return 'c';
    case tk_string: return 's';
    case tk_sequence: return 'q';
    case tk_array: return 'a';
    case tk_struct: return 'r';
    default: return '?';
  }
}

TEST(Records, TypeObjectsDeclareTheServiceMembersInWireOrder) {
  // A record added to the table has to raise this number too; a row dropped by accident fails here
  // instead of quietly shrinking the tests that loop over the table.
  EXPECT_EQ(std::size(kRecords), 20u);
  for (const RecordRow& row : kRecords) {
    SCOPED_TRACE(row.name);
    const _Cindral_TypeRef& type = row.type();
    // Compares addresses, not contents: two calls must hand back the very same reference.
    EXPECT_EQ(&type, &row.type()) << "built once";
    const auto* st = cindral_type_cast<_Cindral_IDL_StructType>(type);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->heap(), 0) << "a static type object, never counted";
    EXPECT_EQ(std::string(st->name().c_str()), row.name);
    EXPECT_EQ(std::string(st->id().c_str()), std::string("IDL:") + row.name + ":1.0");
    std::string members;
    // Rebuilds the row's notation from the type object, for example "port:u hostname:s" for
    // IPBinding. Index order is declaration order, so two swapped members fail even when their
    // kinds agree.
    for (uint32_t i = 0; i < st->member_count(); ++i) {
      if (i != 0) members += ' ';
      members += std::string(st->member_name(i).c_str()) + ':' + kind_letter(st->member_type(i).kind());
    }
    EXPECT_EQ(members, row.members);
  }
}

// A member's whole type: its kind letter, then for a sequence its bound and
// element, for an array its length and element, for a record its name.
std::string described(const _Cindral_TypeRef& type) {
  // Recurses through element types but stops at a record's name. A sequence of ColorMode becomes
  // 'q', then bound 0, then '<', the element's "r:ColorMode" and '>', giving "q0<r:ColorMode>";
  // bound 0 stands for unbounded. An array of 256 octets gives "a256<o>".
  std::string out(1, kind_letter(type.kind()));
  // Each cast gives null when the type is of another class, so at most one branch adds detail; a
  // basic type or a string falls through all three and stays a single letter.
  if (const auto* array = cindral_type_cast<_Cindral_IDL_ArrayType>(type)) {
    out += std::to_string(array->length()) + '<' + described(array->element()) + '>';
  } else if (const auto* sequence = cindral_type_cast<_Cindral_IDL_SequenceType>(type)) {
    out += std::to_string(sequence->bound()) + '<' + described(sequence->element()) + '>';
  } else if (const auto* record = cindral_type_cast<_Cindral_IDL_StructType>(type)) {
    out += std::string(":") + record->name().c_str();
  }
  return out;
}

// The held members down to their elements: every sequence unbounded, the
// Scan ticket's tone map exactly 256 octets, nested records by name.
TEST(Records, HeldMembersHaveTheServiceElementTypesAndBounds) {
  // Lists the records that have at least one string, sequence, array or nested record. Those with
  // basic members alone, such as ScanStatus, would give an empty string and are left out.
  const struct {
    const char* name;
    const _Cindral_TypeRef& (*type)();
    const char* held;
  } rows[] = {
      {"ColorMode", &ColorMode::_type,
       "greyChannels:q0<L> xResolution:r:RangeValue yResolution:r:RangeValue compressionTypes:q0<L> "
       "compressionQFactor:r:RangeValue"},
      {"AdfProperties", &AdfProperties::_type, "duplexOutputOrientations:q0<L>"},
      {"InputSource", &InputSource::_type,
       "cleanWindow:r:ScanWindow colorModes:q0<r:ColorMode> adfProperties:r:AdfProperties"},
      {"ScanCapabilities", &ScanCapabilities::_type, "modelId:s inputSources:q0<r:InputSource>"},
      {"ColorMode2", &ColorMode2::_type, "greyChannels:q0<L> compressionTypes:q0<L>"},
      {"InputSource2", &InputSource2::_type, "colorModes:q0<r:ColorMode2> duplexOutputOrientations:q0<L>"},
      {"ScanCapabilities2", &ScanCapabilities2::_type, "modelId:s inputSources:q0<r:InputSource2>"},
      {"InputSource2x", &InputSource2x::_type, "quantization:q0<r:Quantization>"},
      {"ScanCapabilities2x", &ScanCapabilities2x::_type, "modelId:s inputSources:q0<r:InputSource2x>"},
      {"ScanSettings2", &ScanSettings2::_type, "gammaTable:q0<o> hostName:s"},
      {"ScanSettings", &ScanSettings::_type, "gammaTable:a256<o> ipBinding:r:IPBinding usbBinding:r:UsbBinding"},
      {"IPBinding", &IPBinding::_type, "hostname:s"},
      {"ScanPacket", &ScanPacket::_type, "buffer:q0<o>"},
      {"RealignmentData", &RealignmentData::_type, "channel_offsets:q0<u> offsets:q0<u>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto* st = cindral_type_cast<_Cindral_IDL_StructType>(row.type());
    ASSERT_NE(st, nullptr);
    std::string held;
    for (uint32_t i = 0; i < st->member_count(); ++i) {
      const std::string type = described(st->member_type(i));
      // Basic members describe as one letter and are skipped here, since the member-order test
      // already covers them. A string is one letter as well, hence the exception that keeps it.
      if (type.size() == 1 && type != "s") continue;
      if (!held.empty()) held += ' ';
      held += std::string(st->member_name(i).c_str()) + ':' + type;
    }
    EXPECT_EQ(held, row.held);
  }
  EXPECT_EQ(described(_VEK_CharArray4::_type()), "a4<c>") << "the packet marker: four chars";
}

// Nothing uninitialised reaches a device: every default record goes out as
// zeros, except the Scan ticket's tone map, which is the identity ramp.
TEST(Records, DefaultRecordsAreZeroOnTheWire) {
  for (const RecordRow& row : kRecords) {
    SCOPED_TRACE(row.name);
    const Bytes octets = row.default_octets();
    ASSERT_FALSE(octets.empty());
    const bool ticket = std::string(row.name) == "ScanSettings";
    for (size_t i = 0; i < octets.size(); ++i) {
      // Twelve 4-octet members fill 0 to 47, two booleans 48 and 49, padding runs to 52, and
      // coordinates and the two duplex preferences end at 64. The 256 table octets therefore sit
      // at 64 to 319, and octet 64 + n must hold n. Adding or resizing a member before gammaTable
      // moves this window.
      const bool ramp = ticket && i >= 64 && i < 320;
      EXPECT_EQ(octets[i], ramp ? uint8_t(i - 64) : 0) << "octet " << i;
    }
  }
  // After the table ends at 320: transportType to 324, port to 326, padding to 328, a null
  // hostname as a zero count to 332, three USB octets to 335, padding to 336, and reservationId to
  // 340.
  EXPECT_EQ(default_octets<ScanSettings>().size(), 340u);
  // Here gammaTable is an empty sequence, so it costs just its 4-octet count. The three trailing
  // USB octets need no padding after them, which is why the size is odd.
  EXPECT_EQ(default_octets<ScanSettings2>().size(), 79u);
}

TEST(Records, DefaultHeldMembersArePresentAndEmpty) {
  InputSource source;
  EXPECT_EQ(source.colorModes().length(), 0u);
  EXPECT_EQ(source.adfProperties().duplexOutputOrientations().length(), 0u);
  ColorMode mode;
  EXPECT_EQ(mode.compressionQFactor().maximum(), 0);
  ScanCapabilities2 caps;
  EXPECT_TRUE(caps.modelId().is_null());
  // The reference must point at the member itself, not at a copy. The cast matters because the
  // holder gives a base-class pointer, whose address may differ from that of the whole object.
  EXPECT_EQ(caps.member_reference(1).object(), static_cast<_Cindral_TxType*>(&caps.inputSources()));
  _VEK_OctetArray256 table;
  // The array type by itself starts at zero, so the identity ramp in a default ScanSettings is put
  // there by the record and not by its array.
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(table[i], 0) << i;
  _VEK_Sequence<ColorMode2> modes;
  ASSERT_TRUE(modes.set_length(3));
  EXPECT_EQ(modes[2].maxCompressionQFactor(), 0) << "new elements start at zero";
}

TEST(Records, SetMemberChecksTheIndexAndTheHoldersKind) {
  ColorMode2 mode;
  uint32_t ulong = 5;
  // A boolean is held in memory as a 32-bit integer, so a value such as 2 fits and is stored as
  // given; it is not reduced to 0 or 1 on the way in.
  int32_t boolean = 2;
  // ColorMode2 has 13 members, indexes 0 to 12, so 13 is the first index past the end.
  EXPECT_FALSE(mode.set_member(13, _Cindral_ValueHolder::from_ulong(&ulong), CINDRAL_COPY)) << "index = count";
  EXPECT_FALSE(mode.set_member(1, _Cindral_ValueHolder::from_ulong(&ulong), CINDRAL_COPY)) << "boolean from ulong";
  // A refused set must leave the member as it was, here still at its default.
  EXPECT_EQ(mode.previewSupported(), 0);
  EXPECT_TRUE(mode.set_member(1, _Cindral_ValueHolder::from_boolean(&boolean), CINDRAL_COPY));
  EXPECT_EQ(mode.previewSupported(), 2);
  EXPECT_TRUE(mode.member(13).is_empty());
  EXPECT_TRUE(mode.member_reference(99).is_empty());

  // Adopting a heap cell frees it (the leak checker would see it otherwise).
  _Cindral_ValueHolder cell = _Cindral_ValueHolder::new_cell(tk_boolean);
  *static_cast<int32_t*>(cell.cell()) = 1;
  // With CINDRAL_ADOPT the callee takes over the cell, so the test neither releases it nor touches
  // it afterwards. Index 4 is bwDither.
  EXPECT_TRUE(mode.set_member(4, cell, CINDRAL_ADOPT));
  EXPECT_EQ(mode.bwDither(), 1);

  ScanSettings ticket;
  UsbBinding usb;
  // Index 19 is ipBinding. Both bindings are of the struct kind, so comparing kinds would let this
  // through; the check has to tell one record type from another.
  EXPECT_FALSE(ticket.set_member(19, _Cindral_ValueHolder::from_object(&usb), CINDRAL_COPY))
      << "ipBinding from a UsbBinding";
  IPBinding ip;
  ip.port(8290);
  EXPECT_TRUE(ticket.set_member(19, _Cindral_ValueHolder::from_object(&ip), CINDRAL_COPY));
  EXPECT_EQ(ticket.ipBinding().port(), 8290);
}

TEST(Records, HeldMembersAreCopiedOrAdopted) {
  InputSource2 source;
  _VEK_Sequence<ColorMode2> given;
  ASSERT_TRUE(given.set_length(2));
  given[1].bitDepth(24);
  // The given sequence lives on the stack, so it must be passed with CINDRAL_COPY; adopting it
  // would free memory that was never on the heap.
  EXPECT_TRUE(source.set_member(6, _Cindral_ValueHolder::from_object(&given), CINDRAL_COPY));
  // Changed after the set so that sharing would show: a member that still pointed at this sequence
  // would read 8 below instead of 24.
  given[1].bitDepth(8);
  EXPECT_EQ(source.colorModes()[1].bitDepth(), 24u) << "a copy, the holder's object untouched";

  _Cindral_ValueHolder heap = cindral_new_value<_VEK_ULongSeq>();
  // extract gives a pointer to the object the holder has, so the sequence can be filled in place
  // before it is handed over. Index 10 in the next call is duplexOutputOrientations.
  ASSERT_TRUE(_VEK_ULongSeq::extract(heap)->set_length(4));
  EXPECT_TRUE(source.set_member(10, heap, CINDRAL_ADOPT));  // frees the holder's sequence
  EXPECT_EQ(source.duplexOutputOrientations().length(), 4u);

  _Cindral_ValueHolder string = cindral_new_value<_Cindral_String>("ScanJet");
  ScanCapabilities2 caps;
  EXPECT_TRUE(caps.set_member(0, string, CINDRAL_ADOPT));
  EXPECT_EQ(std::string(caps.modelId().c_str()), "ScanJet");
  // Both sides are sequences, so this refusal depends on the element type as well as on the kind.
  EXPECT_FALSE(caps.set_member(1, _Cindral_ValueHolder::from_object(&given), CINDRAL_COPY))
      << "sequence<InputSource2> from a sequence<ColorMode2>";
}

TEST(Records, MemberReferencesReadInPlace) {
  ScanSettings2 ticket;
  const Bytes port = {0x34, 0x12};
  TrickleInStream in(port);
  // Index 18 is port. Unmarshalling through the reference writes straight into the ticket, with no
  // set_member afterwards; the octets 34 12, low octet first, give 0x1234.
  ASSERT_TRUE(ticket.member_reference(18).unmarshal(in));
  EXPECT_EQ(ticket.port(), 0x1234);

  const Bytes flag = {0x07};
  TrickleInStream octet(flag);
  ASSERT_TRUE(ticket.member_reference(12).unmarshal(octet));
  EXPECT_EQ(ticket.bwDither(), 7) << "a boolean keeps the octet it was sent";
  // Octet 48 is bwDither, since the twelve members before it take 4 octets each. The value stays 7
  // in memory and is turned into 1 only when written.
  EXPECT_EQ(written(ticket)[48], 1) << "and goes out as 1";
}

TEST(Records, CopiesAreDeepAndSelfAssignmentChangesNothing) {
  InputSource2 source;
  ASSERT_TRUE(source.colorModes().set_length(2));
  ASSERT_TRUE(source.colorModes()[1].greyChannels().set_length(3));
  // The changed value sits three levels down, in a sequence inside a record inside a sequence. A
  // copy that duplicated just the outer levels would share this element and fail below.
  source.colorModes()[1].greyChannels()[2] = GREY_CHANNEL_NTSC;

  InputSource2 copy(source);
  copy.colorModes()[1].greyChannels()[2] = GREY_CHANNEL_RED;
  EXPECT_EQ(source.colorModes()[1].greyChannels()[2], GREY_CHANNEL_NTSC);

  _VEK_Sequence<InputSource2> sources;
  ASSERT_TRUE(sources.set_length(1));
  // Assigns over an element that already exists, which exercises the assignment operator; the
  // following line takes the copy constructor of the whole sequence.
  sources[0] = source;
  _VEK_Sequence<InputSource2> sources_copy(sources);
  sources_copy[0].colorModes()[1].greyChannels()[2] = 9;
  EXPECT_EQ(sources[0].colorModes()[1].greyChannels()[2], GREY_CHANNEL_NTSC);

  const Bytes before = written(source);
  // The alias makes the assignment receive its own object while avoiding the self-assignment
  // warning some compilers give for the direct form. An operator that cleared its target before
  // copying would lose the nested sequences, and the octets would differ from before.
  InputSource2& self = source;
  source = self;
  EXPECT_EQ(written(source), before);

  _Cindral_ValueHolder cloned = source.clone();
  InputSource2* clone = InputSource2::extract(cloned);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(written(*clone), before);
  // The clone belongs to the holder and has to be released by hand; the pointer taken from it
  // dangles after this line.
  cloned.release_value();
}

TEST(Records, SequenceElementsAreSetFromRecordHolders) {
  _VEK_Sequence<ColorMode2> modes;
  ASSERT_TRUE(modes.set_length(1));
  _Cindral_ValueHolder heap = cindral_new_value<ColorMode2>();
  ColorMode2::extract(heap)->colorModeType(7);  // a mode of the service's own passes unchanged
  EXPECT_TRUE(modes.set_element(0, heap, CINDRAL_ADOPT));  // copies, then frees the holder's record
  EXPECT_EQ(modes[0].colorModeType(), 7u);
  ColorMode other;
  // ColorMode and ColorMode2 are separate record types despite their similar members, so the
  // element is refused and not converted.
  EXPECT_FALSE(modes.set_element(0, _Cindral_ValueHolder::from_object(&other), CINDRAL_COPY));
}

TEST(Records, ExtractAndNarrowTellTheRecordsApart) {
  ColorMode2 mode;
  const _Cindral_ValueHolder holder = _Cindral_ValueHolder::from_object(&mode);
  EXPECT_EQ(ColorMode2::extract(holder), &mode);
  EXPECT_EQ(ColorMode::extract(holder), nullptr);
  // Asking with the base representation must give the address of the base part of the object. The
  // cast on the expected side applies the same adjustment, so the test holds even if that part is
  // not at the start of the record.
  EXPECT_EQ(holder.get(_Cindral_AddressableStruct::_addressable_representation()),
            static_cast<_Cindral_AddressableStruct*>(&mode));
  EXPECT_EQ(&ColorMode2::_representation(), &ColorMode2::_representation()) << "made once";
  // The factory returns a holder with a newly made record that the caller owns, hence the
  // release_value below.
  _Cindral_ValueHolder made = ColorMode2::_factory(ColorMode2::_representation());
  ASSERT_NE(ColorMode2::extract(made), nullptr);
  made.release_value();
}

// Host threads may reach a record's static type data first at the same time:
// every one gets the one representation, built once.
TEST(Records, StaticTypeDataIsBuiltOnceAcrossThreads) {
  std::vector<const _Cindral_Representation*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // The vector has its full size before any thread starts and each thread writes its own slot,
    // so no lock is needed. The index is captured by value because the loop variable moves on
    // while the threads run.
    threads.emplace_back([&seen, i] { seen[i] = &_VEK_Sequence<InputSource2x>::_representation(); });
  }
  // Joining comes before the slots are read: it makes each thread's write visible here and ends
  // the threads before the vectors go away.
  for (std::thread& thread : threads) thread.join();
  for (const _Cindral_Representation* each : seen) EXPECT_EQ(each, seen[0]);
  EXPECT_EQ(seen[0]->type().kind(), tk_sequence);
  const auto* sequence = cindral_type_cast<_Cindral_IDL_SequenceType>(seen[0]->type());
  ASSERT_NE(sequence, nullptr);
  EXPECT_TRUE(_Cindral_TypeRef::equal(sequence->element(), InputSource2x::_type()));
}

TEST(Records, DumpsReadTheMemberTable) {
  ScanStatus status;
  status.adfState(ADF_STATE_LOADED);
  status.currentJobId(7);
  // Enumerated values print as their numbers, so ADF_STATE_LOADED shows as 2.
  EXPECT_EQ(status.dump(), "ScanStatus { adfState: 2, currentJobId: 7 }");

  InputSource source;
  source.cleanWindow().xExtent(2549);
  ASSERT_TRUE(source.colorModes().set_length(1));
  ASSERT_TRUE(source.colorModes()[0].greyChannels().set_length(2));
  source.colorModes()[0].greyChannels()[1] = 5;
  // Checks the nesting rules in one string: records print their name and braces, sequences use
  // brackets, and an empty sequence prints as []. Renaming or reordering a member changes this
  // text.
  EXPECT_EQ(source.dump(),
            "InputSource { cleanWindow: ScanWindow { xStart: 0, xExtent: 2549, yStart: 0, yExtent: 0 }, online: 0, "
            "inputSourceType: 0, colorModes: [ColorMode { colorModeType: 0, previewSupported: 0, rgbPixelOrder: 0, "
            "greyChannels: [0, 5], bwDither: 0, bitDepth: 0, xResolution: RangeValue { minimum: 0, maximum: 0 }, "
            "yResolution: RangeValue { minimum: 0, maximum: 0 }, compressionTypes: [], compressionQFactor: "
            "RangeValue { minimum: 0, maximum: 0 } }], adfProperties: AdfProperties { adfReverseOrder: 0, "
            "detectEndOfPage: 0, scrollFed: 0, duplexOutputOrientations: [] } }");

  IPBinding ip;
  ip.hostname(_Cindral_String("10.0.0.7"));
  EXPECT_EQ(ip.dump(), "IPBinding { port: 0, hostname: \"10.0.0.7\" }");
  ScanPacket packet;
  // The other 18 octets are zero by aggregate initialization. At 20 octets the buffer is longer
  // than the dump shows: it prints the count, the first 16 octets and then dots.
  unsigned char data[20] = {0xFF, 0xD8};
  ASSERT_EQ(packet.buffer().replace(data, 20, CINDRAL_COPY), 1);
  EXPECT_NE(packet.dump().find("buffer: <20 octets ff d8 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ...>"),
            std::string::npos);
}

TEST(Records, ChannelOffsetsAreCopiedOnlyAsFarAsReceived) {
  RealignmentData data;
  ASSERT_TRUE(data.channel_offsets().set_length(2));
  data.channel_offsets()[0] = 3;
  data.channel_offsets()[1] = 6;
  // The fill value marks untouched slots, so a write beyond the copied elements would be seen.
  uint16_t channels[3] = {0xAAAA, 0xAAAA, 0xAAAA};
  // The count copied is the smaller of the sequence length and the room given: 2 of 3 here, and 1
  // in the last call, where the room is the shorter.
  EXPECT_EQ(vek_copy_elements(data.channel_offsets(), channels, 3), 2u);
  EXPECT_EQ(channels[1], 6);
  EXPECT_EQ(channels[2], 0xAAAA) << "nothing past the received sequence";
  EXPECT_EQ(vek_copy_elements(data.channel_offsets(), channels, 1), 1u);
}

TEST(Records, ConstantsKeepTheServiceValues) {
  EXPECT_EQ(INPUT_SOURCE_PLATEN, 3u) << "defined first, valued 3";
  EXPECT_EQ(COLOR_MODE_COLOR_S3L, 11u);
  EXPECT_EQ(SCAN_SUCCESS, 0u);
  // A TMA orientation travels as a signed long.
  int32_t orientation = TMA_UNPLUGGED;
  CollectingOutStream out(8);
  ASSERT_TRUE(_Cindral_ValueHolder::from_long(&orientation).marshal(out));
  // FD FF FF FF, low octet first, is 0xFFFFFFFD, which is -3 as a signed long; the sign must
  // survive being written.
  EXPECT_EQ(out.all(), (Bytes{0xFD, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
