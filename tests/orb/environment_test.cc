// The environment, its call info and the components the broker looks up.
#include "cindral/call_info.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/representation_list.h"
#include "cindral/system_exception.h"
#include "cindral/vek_env.h"

#include <gtest/gtest.h>

namespace {

// A system exception that tells when it is destroyed.
class Watched : public _Cindral_SystemException {
 public:
  // The flag belongs to the test and must outlive the exception, whose destructor sets it.
  explicit Watched(bool& destroyed) : _Cindral_SystemException(kInternal), destroyed_(destroyed) {}
  ~Watched() override { destroyed_ = true; }

 private:
  bool& destroyed_;
};

TEST(Environment, ANewEnvironment) {
  _VEK_Environment env;
  EXPECT_EQ(env.has_exception(), 0);
  EXPECT_EQ(_Cindral_CallDuration::is_oneway(env.call_info()), 0);
  ASSERT_NE(_Cindral_BindingPolicy::find(env.call_info()), nullptr);
  EXPECT_EQ(_Cindral_BindingPolicy::find(env.call_info())->rebind, 1);
  EXPECT_EQ(env.call_info()->find(_Cindral_String("CallException")), nullptr);
  EXPECT_EQ(env.time().seconds(), 65535u);
  env.clear();
  EXPECT_EQ(env.call_info()->find(_Cindral_String("CallException")), nullptr) << "reading creates nothing";
}

TEST(Environment, OwnershipOfThePendingException) {
  bool destroyed = false;
  {
    _VEK_Environment env;
    // Allocated with new because CINDRAL_ADOPT makes the environment its owner.
    auto* adopted = new Watched(destroyed);
    env.set_exception(adopted, CINDRAL_ADOPT);
    EXPECT_EQ(env.exception(), static_cast<_Cindral_TxType*>(adopted));
    // The pointer is the one already held: destroying the old exception before storing the new one
    // would leave the environment with a dead object.
    env.set_exception(adopted, CINDRAL_ADOPT);
    EXPECT_FALSE(destroyed) << "setting the pending exception again keeps it";
    EXPECT_EQ(env.exception(), static_cast<_Cindral_TxType*>(adopted));
  }
  EXPECT_TRUE(destroyed) << "the environment destroys what it adopted";

  _VEK_Environment env;
  _Cindral_SystemException on_stack(_Cindral_SystemException::kTransient);
  for (int32_t mode : {CINDRAL_COPY, CINDRAL_BORROW}) {
    SCOPED_TRACE(mode);
    env.set_exception(&on_stack, mode);
    ASSERT_TRUE(env.has_exception());
    EXPECT_NE(env.exception(), static_cast<_Cindral_TxType*>(&on_stack)) << "a copy is kept";
    EXPECT_EQ(_Cindral_SystemException::_narrow(env.exception())->kind(), _Cindral_SystemException::kTransient);
  }
  // The loop left an exception pending, so this also shows that an unknown mode drops the old one.
  env.set_exception(&on_stack, 7);
  EXPECT_FALSE(env.has_exception()) << "an unknown mode keeps nothing";
}

TEST(TimeVal, Normalisation) {
  // A second holds 100000 units of fraction, and seconds are carried only when the fraction is
  // above that: 300007 adds 3 and leaves 7, while exactly 100000 stays. Seconds above 0x7FFFFFFF
  // are cut to it and the fraction becomes 0. That limit applies to the seconds passed in, not to
  // the sum: the fraction 4294967295 carries 42949 and leaves 67295 on top of 0x7FFFFFFF.
  struct Row {
    uint32_t seconds, fraction, want_seconds, want_fraction;
  } rows[] = {
      {5, 3 * 100000 + 7, 8, 7},
      {5, 100000, 5, 100000},
      {0x80000000u, 7, 0x7FFFFFFF, 0},
      {0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF + 42949u, 67295},
      {3, 99999, 3, 99999},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.seconds << ", " << row.fraction);
    const _VEK_TimeVal time(row.seconds, row.fraction);
    EXPECT_EQ(time.seconds(), row.want_seconds);
    EXPECT_EQ(time.fraction(), row.want_fraction);
  }
  _VEK_Environment env;
  env.set_call_duration(_VEK_TimeVal(210, 5));
  EXPECT_EQ(_Cindral_CallDuration::find(env.call_info())->seconds, 210u);
  EXPECT_EQ(_Cindral_CallDuration::find(env.call_info())->fraction, 5u);
}

TEST(CallInfo, AddFindAndRemove) {
  _Cindral_CallInfo info;
  const _Cindral_String names[] = {_Cindral_String("first"), _Cindral_String("middle"), _Cindral_String("last")};
  // The last argument, 1, hands the component over to info, which then owns it.
  for (const _Cindral_String& name : names) EXPECT_TRUE(info.add(name, new _Cindral_BindingPolicy(1), 1));
  auto* refused = new _Cindral_BindingPolicy(0);
  EXPECT_FALSE(info.add(names[0], refused, 1)) << "names are unique";
  // A refused add does not take ownership, so the caller still has to delete.
  delete refused;
  EXPECT_FALSE(info.add(_Cindral_String("null"), nullptr, 1));
  // Taking out the middle entry must leave the ones on both sides reachable.
  EXPECT_TRUE(info.remove(names[1]));
  EXPECT_FALSE(info.remove(names[1]));
  EXPECT_NE(info.find(names[0]), nullptr);
  EXPECT_EQ(info.find(names[1]), nullptr);
  EXPECT_NE(info.find(names[2]), nullptr);

  // Lives on the stack, so it is added with 0. The rebind of 1 found in the clone shows that the
  // field was copied.
  _Cindral_BindingPolicy mine(0);
  mine.rebind = 1;
  ASSERT_TRUE(info.add(_Cindral_String("cloned"), &mine, 0));
  _Cindral_CallInfo::Component* stored = info.find(_Cindral_String("cloned"));
  EXPECT_NE(stored, &mine) << "not handed over: a clone is kept";
  EXPECT_EQ(static_cast<_Cindral_BindingPolicy*>(stored)->rebind, 1);
  EXPECT_EQ(mine.references(), 0);
}

// Looked up by a text of its own, never the one registered: names that share
// a length, a first letter or both must still be told apart, and a joined
// text finds the name it spells.
TEST(CallInfo, NamesAreFoundByTheirCharacters) {
  // The first three names have 13 characters each, the first two differ only in the last one, and
  // C is a prefix of three others.
  const char* const names[] = {"CallException", "CallExceptioN", "BindingPolicy", "CallDuration", "C"};
  _Cindral_CallInfo info;
  for (int32_t i = 0; i < 5; ++i) {
    auto* policy = new _Cindral_BindingPolicy(1);
    // Each component carries its index, so a lookup shows which entry it found; -1 stands for
    // none.
    policy->rebind = i;
    ASSERT_TRUE(info.add(_Cindral_String(names[i]), policy, 1));
  }
  const auto rebind_of = [&](const _Cindral_String& name) {
    // The cast is right because info holds only binding policies in this test.
    const auto* found = static_cast<_Cindral_BindingPolicy*>(info.find(name));
    return found != nullptr ? found->rebind : -1;
  };
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(rebind_of(_Cindral_String(names[i])), i) << names[i];
  EXPECT_EQ(rebind_of(_Cindral_String("Call") + _Cindral_String("Exception")), 0);
  EXPECT_EQ(rebind_of(_Cindral_String("CallExceptiom")), -1);
  EXPECT_EQ(rebind_of(_Cindral_String()), -1);

  // Removal by a joined text must take out the entry with the capital N and leave its near twin.
  EXPECT_TRUE(info.remove(_Cindral_String("CallExceptio") + _Cindral_String("N")));
  EXPECT_EQ(rebind_of(_Cindral_String("CallExceptioN")), -1);
  EXPECT_EQ(rebind_of(_Cindral_String("CallException")), 0);
}

TEST(CallInfo, AClonedCallExceptionOwnsItsOwnException) {
  _Cindral_CallException original(0);
  _Cindral_SystemException exception(_Cindral_SystemException::kMarshaling);
  original.set_exception(&exception, CINDRAL_COPY);
  _Cindral_CallInfo::Component* copy = original.clone();
  ASSERT_NE(copy, nullptr);
  // clone returns the base type; cast with the class id gives back the concrete component.
  auto* cloned = static_cast<_Cindral_CallException*>(copy->cast(_Cindral_CallException::class_id()));
  ASSERT_NE(cloned, nullptr);
  ASSERT_NE(cloned->exception(), nullptr);
  EXPECT_NE(cloned->exception(), original.exception());
  delete copy;  // each destroys its own exception once
}

TEST(CallInfo, ExceptionsForReplies) {
  _Cindral_CallException component(0);
  // The second argument chooses the kind of exception: 2 gives a system exception, 1 a user one.
  // The caller owns the result and ends it with destroy.
  _Cindral_TxType* made = component.create_exception(_Cindral_String("IDL:CORBA/Transient:1.0"), 2);
  ASSERT_NE(_Cindral_SystemException::_narrow(made), nullptr);
  EXPECT_EQ(_Cindral_SystemException::_narrow(made)->kind(), _Cindral_SystemException::kTransient);
  _Cindral_TxType::destroy(made);
  EXPECT_EQ(component.create_exception(_Cindral_String("IDL:omg.org/CORBA/TRANSIENT:1.0"), 2), nullptr);
  EXPECT_EQ(component.create_exception(_Cindral_String("IDL:Scan/Busy:1.0"), 1), nullptr) << "no list";

  // A user exception can be made only once its type is in a representation list. busy is added
  // under its own id, so the same id passed to create_exception finds it.
  _Cindral_IDL_ExceptType busy(_Cindral_String("IDL:Scan/Busy:1.0"), _Cindral_String("Busy"), {}, {}, 0);
  _VEK_RepresentationList list(_VEK_RepresentationList::instance(), 0);
  ASSERT_TRUE(list.add(busy.id(), _VEK_Mapping::instance().make_representation(_Cindral_TypeRef(&busy), 0, nullptr)));
  component.set_representation_list(&list);
  made = component.create_exception(_Cindral_String("IDL:Scan/Busy:1.0"), 1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(cindral_cast<_Cindral_ExceptionBase>(made)->exception_category(), _Cindral_ExceptionBase::kUser);
  _Cindral_TxType::destroy(made);
}

// A stub's list lives on its stack: the environment refers to it only for
// the length of the call.
TEST(Environment, AStubsRepresentationListLeavesWithTheCall) {
  _VEK_Environment env;
  {
    _VEK_RepresentationList list(_VEK_RepresentationList::instance(), 0);
    // Declared after the list, so it is destroyed first and the environment lets go of the list
    // before the list dies.
    const _VEK_RepresentationListScope scope(env, &list);
    EXPECT_EQ(env.representation_list(), &list);
  }
  EXPECT_EQ(env.representation_list(), nullptr);
}

}  // namespace
