// Object references as values: sharing the record, travelling as an IOR,
// and their representations in the two mappings.
#include "cdr_test_streams.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/object.h"
#include "cindral/object_record.h"
#include "iop/ior.h"

#include <gtest/gtest.h>

namespace {

// One profile of tag 0x77; the record's profile tells whether it is alive.
class ObjectReference : public ::testing::Test {
 protected:
  // Keeps its own handle to the profile, so the tests can ask about records after the last one is
  // freed. The record starts with one reference, which each test has to release.
  ObjectReference() {
    const uint8_t body[] = {1, 0x77};
    profile_ = make_profile(0x77, _IOP_OctetSeq(2, body));
    _IOP_ProfileList profiles;
    profiles.push_back(profile_);
    record_ = find_or_create_object_record(_Cindral_String("IDL:Device:1.0"), profiles);
  }
  // Gives 1 while the record is alive and 0 once its last reference is gone, without touching the
  // record itself.
  int live_records() { return profile_->records().count(); }

  _IOP_Profile profile_;
  _Cindral_ObjectRecord* record_;  // the fixture's reference, handed to the first object
};

TEST_F(ObjectReference, CopiesShareTheRecord) {
  // Made on the heap so that it can be destroyed in the middle of the test, before its copies.
  auto* first = new _VEK_Object(record_);
  // The object already took a reference of its own. From here on record_ is a plain pointer, valid
  // only while some object holds the record.
  record_->release();
  _Cindral_Object copy(*first);
  _Cindral_Object assigned;
  assigned = copy;
  // Assigning an object to itself must leave the count alone, so first, copy and assigned make
  // exactly 3.
  assigned = assigned;
  EXPECT_EQ(record_->references(), 3);
  delete first;
  EXPECT_EQ(live_records(), 1) << "the copies keep it";
  copy = _Cindral_Object();
  assigned = _Cindral_Object();
  // Asked through the profile, because record_ points at a freed record by now.
  EXPECT_EQ(live_records(), 0) << "the last copy frees it";
}

TEST_F(ObjectReference, TravelsAsAnIor) {
  _Cindral_Object object(record_);
  record_->release();
  CollectingOutStream out(64);
  ASSERT_TRUE(out.put_object(object));
  // The id ends at 4 + 14 = 18, so two zeros bring the profile count to 20. No byte-order octet
  // leads, as this is the stream form and not the text.
  const Bytes expected = {14, 0, 0, 0, 'I', 'D', 'L', ':', 'D', 'e', 'v', 'i', 'c', 'e', ':', '1', '.', '0',
                          0, 0,                  // pad
                          1, 0, 0, 0,            // one profile
                          0x77, 0, 0, 0,         // its tag
                          2, 0, 0, 0, 1, 0x77};  // its body
  EXPECT_EQ(out.all(), expected);

  _VEK_Object read;
  TrickleInStream in(expected);
  ASSERT_TRUE(in.get_object(read));
  EXPECT_EQ(read.record(), object.record()) << "the same IOR finds the same record";
  EXPECT_EQ(object.record()->references(), 2);

  TrickleInStream nil_in(Bytes{0, 0, 0, 0, 0, 0, 0, 0});
  // read still holds the record from the first read. Its reference must be given up even though
  // the new value is nil, which takes the count from 2 back to 1.
  ASSERT_TRUE(nil_in.get_object(read));
  EXPECT_TRUE(read.is_null()) << "reading lets go of the old record first";
  EXPECT_EQ(object.record()->references(), 1);
  CollectingOutStream nil_out(16);
  ASSERT_TRUE(nil_out.put_object(read));
  EXPECT_EQ(nil_out.all(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ObjectReference, FromIorText) {
  _Cindral_String text;
  ASSERT_TRUE(ior_to_string(record_, _Cindral_TypeRef(), &text));
  const _Cindral_Object object = _Cindral_Object::from_ior_text(text);
  EXPECT_EQ(object.record(), record_);
  EXPECT_EQ(record_->references(), 2) << "the fixture's and the object's; the parser's is gone";
  // Two characters that are no digits decode to one zero octet, too short for an IOR. Text that
  // does not parse gives a null object.
  EXPECT_TRUE(_Cindral_Object::from_ior_text(_Cindral_String("IOR:zz")).is_null());
  EXPECT_TRUE(_Cindral_Object::from_ior_text(_Cindral_String("not an IOR")).is_null());
  record_->release();
}

TEST_F(ObjectReference, RepresentationsAndClones) {
  _VEK_Object object(record_);
  record_->release();
  _Cindral_TxType& value = object;
  EXPECT_EQ(value.narrow(_VEK_Object::_representation()), static_cast<void*>(&object));
  // The conversion to the base gives the address that narrow must return. A base part may lie at
  // another address than the whole object, so the void pointers are compared for each type
  // separately.
  _Cindral_Object* as_object = &object;
  EXPECT_EQ(value.narrow(_Cindral_Object::_representation()), static_cast<void*>(as_object));
  EXPECT_EQ(&_VEK_Object::_representation().mapping(), static_cast<const _Cindral_Mapping*>(&_VEK_Mapping::instance()));
  EXPECT_EQ(_VEK_Mapping::instance().make_representation(_Cindral_Object::_type(), 0, nullptr),
            _VEK_Object::_representation())
      << "the language mapping represents object references by _VEK_Object";
  EXPECT_STREQ(cindral_type_cast<_Cindral_IDL_ObjrefType>(_Cindral_Object::_type())->id().c_str(),
               "IDL:CORBA/Object:1.0");
  EXPECT_EQ(value.cast(_Cindral_Object::class_id()), static_cast<void*>(as_object));

  _Cindral_ValueHolder clone = value.clone();
  auto* copy = static_cast<_VEK_Object*>(clone.get(_VEK_Object::_representation()));
  ASSERT_NE(copy, nullptr);
  // A clone is a new object that refers to the same record, so cloning does not duplicate what it
  // points to.
  EXPECT_EQ(copy->record(), object.record());
  clone.release_value();

  // A value made from a representation alone has no record yet and must start out as the nil
  // reference.
  _Cindral_ValueHolder fresh = _Cindral_Object::_representation().create_value();
  ASSERT_NE(fresh.object(), nullptr);
  EXPECT_TRUE(static_cast<_Cindral_Object*>(fresh.get(_Cindral_Object::_representation()))->is_null());
  fresh.release_value();
}

}  // namespace
