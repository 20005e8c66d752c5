// Servant records and collocated calls: calls counted in and out, a servant
// deleted by the last call to leave it, and references located here.
#include "cindral/idl_types.h"
#include "cindral/object.h"
#include "cindral/object_record.h"
#include "cindral/servant_record.h"
#include "cindral/system_exception.h"
#include "cindral/vek_env.h"
#include "cindral/vek_orb.h"
#include "iop/ior.h"
#include "iop/sequence_stream.h"

#include <gtest/gtest.h>

namespace {

// A servant whose end can be observed: the deletion count lives outside it, because the object
// cannot be asked once it is gone. Tests read that count to tell who deleted it and whether it
// happened once.
class Scanner : public _Cindral_Servant {
 public:
  explicit Scanner(int& deleted) : deleted_(deleted) {}
  ~Scanner() override { ++deleted_; }

  int32_t _is_a(const _Cindral_TypeRef& interface) override {
    ++asked;
    // The cast gives null for a type that is not an object reference, and such a type is answered
    // with 0 like a foreign id.
    const auto* objref = cindral_type_cast<_Cindral_IDL_ObjrefType>(interface);
    return objref != nullptr && objref->id() == _Cindral_String("IDL:Scan2:1.0") ? 1 : 0;
  }
  _Cindral_TypeRef _type() const override {
    // Static because the returned reference points at it and must stay usable after the call.
    static _Cindral_IDL_ObjrefType type(_Cindral_String("IDL:Scan2:1.0"), _Cindral_String(""), 0);
    return _Cindral_TypeRef(&type);
  }

  int asked = 0;

 private:
  int& deleted_;
};

// Calls are spread over four counters, and which one a call gets depends on a seed that earlier
// calls have moved. Tests therefore check the sum and not a single counter.
int total_calls(const _Cindral_ServantRecord& record) {
  int calls = 0;
  for (uint32_t i = 0; i < 4; ++i) calls += record.calls(i);
  return calls;
}

TEST(ServantRecord, NoServantAdmitsNoCall) {
  auto* record = new _Cindral_ServantRecord(nullptr);
  record->retain();
  // Token 0 means the call was not admitted; nothing was counted, so no counter has to be given
  // back.
  EXPECT_EQ(record->enter_call(), 0);
  EXPECT_EQ(total_calls(*record), 0);
  record->release();
}

TEST(ServantRecord, TheLastCallToLeaveDeletesAServantPendingDeactivation) {
  int deleted = 0;
  auto* record = new _Cindral_ServantRecord(new Scanner(deleted));
  record->retain();
  const int32_t first = record->enter_call();
  const int32_t second = record->enter_call();
  // Admitted calls are expected to get tokens from 1 to 4, which keeps 0 free for a refusal. Each
  // token must go back to leave_call, as the two below do.
  ASSERT_GE(first, 1);
  ASSERT_LE(second, 4);
  EXPECT_EQ(total_calls(*record), 2);
  record->request_deactivation();
  EXPECT_EQ(record->enter_call(), 0) << "no new call once deactivation is asked for";
  // One of two calls is still inside, so the servant has to survive this. The second leave brings
  // the sum to zero and deletes it.
  record->leave_call(first);
  EXPECT_EQ(deleted, 0);
  record->leave_call(second);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(record->servant(), nullptr);
  EXPECT_FALSE(record->pending_deactivation());
  record->release();
  // The record forgot its servant when it deleted it, so the last release must not delete it a
  // second time.
  EXPECT_EQ(deleted, 1);
}

TEST(ServantRecord, LeavingWithTokenZeroStillDeletesAnIdleServant) {
  int deleted = 0;
  auto* record = new _Cindral_ServantRecord(new Scanner(deleted));
  record->retain();
  record->request_deactivation();
  // Token 0 gives back no counter, but the check for an idle servant pending deactivation still
  // runs. The sum of 0 afterwards shows that no counter was taken below zero.
  record->leave_call(0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(total_calls(*record), 0);
  record->release();
}

TEST(ServantRecord, TheLastReleaseDeletesAServantPendingDeactivation) {
  int deleted = 0;
  auto* record = new _Cindral_ServantRecord(new Scanner(deleted));
  record->retain();
  {
    const _Cindral_ServantRecord::CallGuard guard(*record);
    EXPECT_NE(guard.token(), 0);
    EXPECT_EQ(record->references(), 2);
    record->request_deactivation();
  }
  EXPECT_EQ(deleted, 1) << "the guard's leave was the last call";
  record->release();

  // The second half uses the same count, already at 1. It must stay there, since no deactivation
  // was asked for, and the test deletes this servant itself.
  auto* scanner = new Scanner(deleted);
  auto* kept = new _Cindral_ServantRecord(scanner);
  kept->retain();
  kept->release();
  EXPECT_EQ(deleted, 1) << "a servant not being deactivated is not the record's to delete";
  delete scanner;
}

// seed <- (seed * 123 + (address >> 4)) mod 4, the new seed being the index.
// With 123 = 3 mod 4 the index is (3 * seed + (address >> 4)) mod 4, worked
// out by hand below for each seed. The address is taken as 32 bits without a
// sign: one that is negative as a signed number must not give a negative index.
TEST(ServantRecord, TheCounterIndexFollowsTheSeedRule) {
  // after_seed[s] is the index expected when the previous index was s. For 0x2F the shift gives 2,
  // so seed 1 leads to (3 + 2) mod 4 = 1 and seed 3 to (9 + 2) mod 4 = 3.
  const struct {
    uintptr_t address;
    uint32_t after_seed[4];
  } rows[] = {
      {0x0, {0, 3, 2, 1}},          // address >> 4 = 0
      {0x10, {1, 0, 3, 2}},         // 1
      {0x2F, {2, 1, 0, 3}},         // 2: the low four bits do not count
      {0x7FFFFFF0, {3, 2, 1, 0}},   // 0x07FFFFFF = 3 mod 4
      {0x80000000, {0, 3, 2, 1}},   // 0x08000000
      {0xFFFFFFF0, {3, 2, 1, 0}},   // 0x0FFFFFFF, not -1
      {uintptr_t(-16), {3, 2, 1, 0}},  // only the low 32 bits count
      {0x12345678, {3, 2, 1, 0}},   // 0x01234567
  };
  // The seed is shared by the whole process and earlier tests have moved it. The returned index is
  // also the new seed, so one call makes it known.
  uint32_t seed = _Cindral_ServantRecord::select_counter(nullptr);  // whatever it was, now known
  ASSERT_LT(seed, 4u);
  // One round over the eight rows moves the starting seed on by one: from 0 the indexes run 0, 1,
  // 1, 2, 2, 1, 2, 1. Three rounds thus try each row with three different seeds.
  for (int round = 0; round < 3; ++round) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << std::hex << row.address << " after seed " << seed);
      // These addresses are made up, so they may serve only as numbers and must not be read
      // through.
      const uint32_t index = _Cindral_ServantRecord::select_counter(reinterpret_cast<void*>(row.address));
      EXPECT_EQ(index, row.after_seed[seed]);
      seed = index;
    }
  }
}

// A record on a default profile with a servant record attached.
class Collocated : public ::testing::Test {
 protected:
  Collocated() {
    _IOP_ProfileList profiles;
    const uint8_t body[] = {1, 0x5E};
    profiles.push_back(make_profile(0x5E, _IOP_OctetSeq(2, body)));
    record_ = find_or_create_object_record(_Cindral_String(), profiles);
    servant_ = new _Cindral_ServantRecord(scanner_ = new Scanner(deleted_));
    record_->set_servant_record(servant_);
    object_ = _Cindral_Object(record_);
  }
  // The handle and the fixture's reference to the record go first and the scanner last. A test
  // that had it deactivated has deleted_ at 1, and deleting it here again would be a double
  // delete.
  ~Collocated() override {
    object_ = _Cindral_Object();
    record_->release();
    if (deleted_ == 0) delete scanner_;  // still its owner's: it was never deactivated
  }

  int deleted_ = 0;
  Scanner* scanner_;
  _Cindral_ServantRecord* servant_;
  _Cindral_ObjectRecord* record_;
  _Cindral_Object object_;
  _VEK_Environment env_;
};

TEST_F(Collocated, LocateIsAAndTheWrittenTypeId) {
  // No key is set on this record: the attached servant record alone makes the object collocated.
  const _Cindral_Location here = object_.locate();
  EXPECT_EQ(here.kind(), _Cindral_Location::kCollocated);
  EXPECT_GE(here.servant(), 1);
  EXPECT_EQ(object_.locate().servant(), here.servant()) << "one serial per servant";
  EXPECT_EQ(here.servant_record(), servant_);

  _Cindral_SystemException stale(_Cindral_SystemException::kInternal);
  env_.set_exception(&stale, CINDRAL_COPY);
  _Cindral_IDL_ObjrefType scan2(_Cindral_String("IDL:Scan2:1.0"), _Cindral_String(""), 0);
  EXPECT_EQ(object_._is_a(_Cindral_TypeRef(&scan2), env_.call_info()), 1);
  EXPECT_FALSE(env_.has_exception()) << "a collocated call clears the pending exception";
  // Another interface's id, so the answer is 0, yet the scanner itself was asked: that makes two
  // questions. The sum of 0 calls shows that both also left the servant record.
  EXPECT_EQ(object_._is_a(_Cindral_Object::_type(), env_.call_info()), 0);
  EXPECT_EQ(scanner_->asked, 2);
  EXPECT_EQ(total_calls(*servant_), 0);

  // Without a type id of its own, the record is written with its servant's.
  _IOP_SequenceOutStream out(64);
  ASSERT_TRUE(write_ior(out, record_, _Cindral_Object::_type()));
  const _IOP_OctetSeq written = out.octets();
  // A CDR string starts with its length in 4 octets, and the id has 13 characters, so 4 + 13 = 17
  // octets are needed before the comparison may read them.
  ASSERT_GE(written.length(), 17u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()) + 4, 13), "IDL:Scan2:1.0");
}

TEST_F(Collocated, AServantBeingDeactivatedIsNotThere) {
  servant_->request_deactivation();
  EXPECT_EQ(object_.locate().kind(), _Cindral_Location::kNone);
  // No call is inside, so leaving with token 0 only triggers the deletion. The object is not
  // located before it, while deactivation is pending, nor after it.
  servant_->leave_call(0);
  EXPECT_EQ(deleted_, 1);
  EXPECT_EQ(object_.locate().kind(), _Cindral_Location::kNone);
}

// Without a servant to serve it here, _is_a goes out as a request; with no
// transport to carry it, that ends as Transient.
TEST_F(Collocated, IsAOnAServantThatIsGoneGoesOutAsARequest) {
  servant_->request_deactivation();
  servant_->leave_call(0);
  ASSERT_EQ(deleted_, 1);
  _Cindral_IDL_ObjrefType scan2(_Cindral_String("IDL:Scan2:1.0"), _Cindral_String(""), 0);
  // This 0 is not the answer "no": only the pending exception tells a failed request from a
  // refusal, so callers have to look at both.
  EXPECT_EQ(object_._is_a(_Cindral_TypeRef(&scan2), env_.call_info()), 0);
  const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(env_.exception());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind(), _Cindral_SystemException::kTransient);
}

TEST(Locate, ByKeys) {
  _IOP_ProfileList profiles;
  const uint8_t body[] = {1, 0x6A};
  profiles.push_back(make_profile(0x6A, _IOP_OctetSeq(2, body)));
  _Cindral_ObjectRecord* record = find_or_create_object_record(_Cindral_String("IDL:Scan2:1.0"), profiles);
  const _Cindral_Object object(record);
  // From here the handle alone keeps the record alive, and the plain pointer used below is good
  // only as long as that handle is.
  record->release();
  EXPECT_EQ(_Cindral_Object().locate().kind(), _Cindral_Location::kNone);
  EXPECT_EQ(object.locate().kind(), _Cindral_Location::kRemote) << "an empty key A is never ours";

  const _Cindral_String ours = _VEK_ORB::instance_id();
  EXPECT_EQ(ours.length(), 36);
  EXPECT_EQ(_VEK_ORB::instance_id(), ours) << "made once";
  record->set_key_a(_Cindral_String("another broker"));
  EXPECT_EQ(object.locate().kind(), _Cindral_Location::kRemote);
  // With our own key A the object can only be here, so a key B without a servant gives kNone and
  // not kRemote.
  record->set_key_a(ours);
  record->set_key_b(_Cindral_String("scanner-1"));
  EXPECT_EQ(object.locate().kind(), _Cindral_Location::kNone) << "ours, but no servant by that key";

  int deleted = 0;
  auto* servant = new _Cindral_ServantRecord(new Scanner(deleted));
  ASSERT_TRUE(_VEK_ORB::add_local_servant(_Cindral_String("scanner-1"), servant));
  const _Cindral_Location here = object.locate();
  EXPECT_EQ(here.kind(), _Cindral_Location::kCollocated);
  EXPECT_EQ(here.servant_record(), servant);
  // The entry stays registered under its key, as the successful removal below shows, but a servant
  // being deactivated no longer counts as present.
  servant->request_deactivation();
  EXPECT_EQ(object.locate().kind(), _Cindral_Location::kNone);
  EXPECT_TRUE(_VEK_ORB::remove_local_servant(_Cindral_String("scanner-1")));

  // Key A is compared with the id in force, however often it changed.
  const _Cindral_String other("another broker");
  record->set_key_a(other);
  _VEK_ORB::set_instance_id(other);
  EXPECT_EQ(object.locate().kind(), _Cindral_Location::kNone) << "key A is ours now";
  // The key has not changed, only the id has, and the object turns from ours to remote. Putting
  // the id back also matters to later tests, as it is shared by the process.
  _VEK_ORB::set_instance_id(ours);
  EXPECT_EQ(object.locate().kind(), _Cindral_Location::kRemote);
  record->set_key_a(ours);
  EXPECT_EQ(object.locate().kind(), _Cindral_Location::kNone);
}

}  // namespace
