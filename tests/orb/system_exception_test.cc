// System exceptions: the table of repository ids, the value and its wire
// form, the completion status, and the broker's "raise".
#include "cdr_test_streams.h"
#include "cindral/arg_list.h"
#include "cindral/generic.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/system_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The position of an id in this table is the kind it must produce, for example
// "IDL:CORBA/Transient:1.0" at 9. A new kind needs its id at the matching index here, because the
// loop runs to kKinds and not to the end of the table.
TEST(SystemException, CreateByRepositoryId) {
  static const char* const kIds[] = {
      "IDL:CORBA/Unknown:1.0",          "IDL:CORBA/BadParameter:1.0", "IDL:CORBA/CommunicationFailure:1.0",
      "IDL:CORBA/InvalidObjRef:1.0",    "IDL:CORBA/NonexistentObject:1.0", "IDL:CORBA/Internal:1.0",
      "IDL:CORBA/Marshaling:1.0",       "IDL:CORBA/BadOperation:1.0",  "IDL:CORBA/NoResponse:1.0",
      "IDL:CORBA/Transient:1.0",        "IDL:CORBA/MemoryAllocation:1.0", "IDL:CORBA/NoPermission:1.0",
      "IDL:CORBA/SystemException:1.0",
  };
  for (int32_t kind = 0; kind < _Cindral_SystemException::kKinds; ++kind) {
    SCOPED_TRACE(kIds[kind]);
    _Cindral_ValueHolder made = _Cindral_SystemException::_create(_Cindral_String(kIds[kind]));
    const _Cindral_SystemException* exception = _Cindral_SystemException::extract(made);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->kind(), kind);
    // Only the id is passed in, so the other members show their starting values: minor 0 and a
    // completion status of MAYBE.
    EXPECT_EQ(exception->minor(), 0u);
    EXPECT_EQ(exception->completed(), uint32_t(_Cindral_CompletionStatus::COMPLETED_MAYBE));
    EXPECT_STREQ(exception->repository_id().c_str(), kIds[kind]);
    made.release_value();
  }
  // The standard OMG spelling of a system exception is not in the table.
  EXPECT_TRUE(_Cindral_SystemException::_create(_Cindral_String("IDL:omg.org/CORBA/TRANSIENT:1.0")).is_empty());
  // The null string names no kind and gives an empty holder, just like an unknown id.
  EXPECT_TRUE(_Cindral_SystemException::_create(_Cindral_String()).is_empty());
}

TEST(SystemException, MembersTravelAsTwoUnsignedLongs) {
  _Cindral_SystemException exception(_Cindral_SystemException::kCommunicationFailure);
  CollectingOutStream out(16);
  ASSERT_TRUE(out.put_object(exception));
  EXPECT_EQ(out.all(), (Bytes{0, 0, 0, 0, 2, 0, 0, 0})) << "minor 0, completed MAYBE; the kind is not written";

  // The object starts as another kind than the one written above, and keeps it: the octets carry
  // no kind, so the reader has to choose it before reading. Big-endian 00 00 01 02 gives minor
  // 0x0102, and 00 00 00 01 gives COMPLETED_NO.
  _Cindral_SystemException read(_Cindral_SystemException::kTransient);
  TrickleInStream in(Bytes{0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01});
  in.set_byte_order(0);
  ASSERT_TRUE(in.get_object(read));
  EXPECT_EQ(read.minor(), 0x0102u);
  EXPECT_EQ(read.completed(), uint32_t(_Cindral_CompletionStatus::COMPLETED_NO));
  EXPECT_EQ(read.kind(), _Cindral_SystemException::kTransient);
}

TEST(SystemException, TypesAndRepresentations) {
  // The cast gives null when the type object is of another class, so it is checked before its
  // members are used.
  const auto* type = cindral_type_cast<_Cindral_IDL_ExceptType>(_Cindral_SystemException::_type());
  ASSERT_NE(type, nullptr);
  // This id belongs to the type object that the kinds share. It differs from the ids in the table
  // that _create searches, so the two cannot stand in for each other.
  EXPECT_STREQ(type->id().c_str(), "IDL:omg.org/CORBA/SystemException:1.0");
  EXPECT_STREQ(type->name().c_str(), "Cindral::SystemException");
  ASSERT_EQ(type->member_count(), 2u);
  EXPECT_STREQ(type->member_name(0).c_str(), "minor");
  EXPECT_EQ(type->member_type(0).kind(), tk_long);
  EXPECT_STREQ(type->member_name(1).c_str(), "completed");
  const auto* status = cindral_type_cast<_Cindral_IDL_EnumType>(type->member_type(1));
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(status->id().c_str(), "IDL:CORBA/completion_status/1.0");
  ASSERT_EQ(status->member_count(), 3u);
  // The index of a name is also its value on the wire: MAYBE is at 2, the number written for a
  // fresh exception.
  EXPECT_STREQ(status->member_name(2).c_str(), "MAYBE");

  _Cindral_ValueHolder made = _Cindral_CompletionStatus::_representation().create_value();
  // get returns an untyped pointer. The static_cast is valid because the representation asked for
  // is that of the very class it casts to.
  const auto* value = static_cast<_Cindral_CompletionStatus*>(made.get(_Cindral_CompletionStatus::_representation()));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->value(), uint32_t(_Cindral_CompletionStatus::COMPLETED_MAYBE));
  made.release_value();
}

TEST(SystemException, NarrowFindsOnlySystemExceptions) {
  _Cindral_SystemException exception(_Cindral_SystemException::kNoPermission);
  EXPECT_EQ(_Cindral_SystemException::_narrow(&exception), &exception);
  EXPECT_EQ(_Cindral_SystemException::_narrow(nullptr), nullptr);
  // A user exception without members. The type object lives on the stack, so the value made from
  // it is released before the test ends.
  _Cindral_IDL_ExceptType busy(_Cindral_String("IDL:Scan/Busy:1.0"), _Cindral_String("Busy"), {}, {}, 0);
  _Cindral_ValueHolder user =
      _VEK_Mapping::instance().make_representation(_Cindral_TypeRef(&busy), 0, nullptr).create_value();
  // Without this check a failed creation would go unnoticed: _narrow answers nullptr for a null
  // pointer too, and the next line would pass for the wrong reason.
  ASSERT_NE(user.object(), nullptr);
  EXPECT_EQ(_Cindral_SystemException::_narrow(user.object()), nullptr);
  EXPECT_EQ(_Cindral_SystemException::extract(user), nullptr);
  user.release_value();
  _Cindral_String not_an_exception("x");
  EXPECT_EQ(_Cindral_SystemException::_narrow(&not_an_exception), nullptr);
}

TEST(SystemException, MemberAccessByIndex) {
  _Cindral_SystemException exception(_Cindral_SystemException::kInternal);
  uint32_t minor = 77;
  // The holder only points at the local variable, and CINDRAL_COPY takes the number out of it, so
  // nothing has to be released.
  EXPECT_TRUE(exception.set_member(0, _Cindral_ValueHolder::from_ulong(&minor), CINDRAL_COPY));
  // This value is allocated. CINDRAL_ADOPT passes it on with the call, which is why no
  // release_value follows.
  _Cindral_ValueHolder status = cindral_new_value<_Cindral_CompletionStatus>(_Cindral_CompletionStatus::COMPLETED_YES);
  EXPECT_TRUE(exception.set_member(1, status, CINDRAL_ADOPT)) << "adopted, then released (no leak)";
  EXPECT_EQ(exception.minor(), 77u);
  EXPECT_EQ(exception.completed(), uint32_t(_Cindral_CompletionStatus::COMPLETED_YES));
  int32_t wrong = 1;
  // A signed long is refused for the unsigned member although both are four octets wide: the kind
  // must match, and no conversion is tried.
  EXPECT_FALSE(exception.set_member(0, _Cindral_ValueHolder::from_long(&wrong), CINDRAL_COPY));
  EXPECT_FALSE(exception.set_member(2, _Cindral_ValueHolder::from_ulong(&minor), CINDRAL_COPY));
  EXPECT_TRUE(exception.member(2).is_empty());
  // Member 0 still holds 77, so the refused calls above changed nothing.
  EXPECT_EQ(*static_cast<uint32_t*>(exception.member(0).extract_simple(tk_ulong)), 77u);
}

TEST(SystemException, RaisingOnlyPrints) {
  testing::internal::CaptureStderr();
  // Reaching the next line is part of the test: _raise prints and returns, so code after it keeps
  // running.
  _Cindral_SystemException(_Cindral_SystemException::kUnknown)._raise();
  // Searching backwards from position 0 can match only at the start, so this checks how the output
  // begins and leaves the rest of the line open.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("*thisraised, but not compiled +eh: ", 0), 0u);
}

// An index past the end of a stub's list prints the BadParameter line and
// hands out an argument that carries nothing.
TEST(SystemException, BadArgumentIndexPrintsAndHandsOutAStandIn) {
  // Two arguments have the indexes 0 and 1, so 2 is the first one past the end.
  _VEK_FixedArgList<2> arguments;
  testing::internal::CaptureStderr();
  _Cindral_Arg& stand_in = arguments.argument(2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("*thisraised, but not compiled +eh"), std::string::npos);
  EXPECT_EQ(stand_in.mode(), CINDRAL_ARG_OUT);
  EXPECT_TRUE(stand_in.value().is_empty());
  EXPECT_TRUE(stand_in.name().is_null());
  CollectingOutStream out(8);
  EXPECT_TRUE(stand_in.marshal(out));
  EXPECT_TRUE(out.all().empty());
}

}  // namespace
