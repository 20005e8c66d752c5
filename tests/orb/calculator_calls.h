// The broker's own client calling the calculator servant through a
// transport's server, every operation once.
#pragma once
#include "calculator_servant.h"

#include "cindral/object.h"
#include "cindral/representation_list.h"
#include "cindral/request.h"
#include "cindral/vek_env.h"

#include <gtest/gtest.h>

namespace calculator {

// The request is given pointers to the name, the arguments and the environment, and lives only for
// this call. Results land in the cells the argument list borrows and an exception in env, which is
// why callers that expect one ignore the return value.
inline bool Invoke(const _VEK_Object& target, const char* operation, _Cindral_ArgList& arguments, _VEK_Environment& env) {
  const _Cindral_String name(operation);
  _VEK_Request request(&target, &name, &arguments, &env);
  return request.invoke();
}

// Calls every operation of the servant through the reference, each ending
// its own way, and checks what came back.
inline void CallEveryWay(const _VEK_Object& calculator) {
  {
    // Each block has its own environment, so an exception from one call cannot be taken for the
    // next one's.
    _VEK_Environment env;
    AddCall add;
    add.a = 6;
    add.b = -2;
    EXPECT_TRUE(Invoke(calculator, "add", add, env));
    EXPECT_FALSE(env.has_exception());
    // 6 * -2 as a ulong is 4294967284. The servant multiplies before it changes b, which then
    // becomes -2 + 6 = 4.
    EXPECT_EQ(add.product, uint32_t(-12));
    EXPECT_EQ(add.b, 4);
    EXPECT_STREQ(add.text.c_str(), "sum");
  }
  {
    _VEK_Environment env;
    MixCall mix;
    mix.x = 2.25;
    // 200 is above 127, so an octet carried as signed would arrive as -56 and give -126 instead of
    // 450.
    mix.o = 200;
    mix.flag = 0;
    EXPECT_TRUE(Invoke(calculator, "mix", mix, env));
    EXPECT_FALSE(env.has_exception());
    EXPECT_EQ(mix.y, 450.0);
    EXPECT_EQ(mix.flag, 1);
  }
  {
    _VEK_Environment env;
    _VEK_EmptyArgList none;
    Invoke(calculator, "deny", none, env);
    const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(env.exception());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind(), _Cindral_SystemException::kNoPermission);
    EXPECT_EQ(failure->completed(), _Cindral_CompletionStatus::COMPLETED_YES);
  }
  {
    _VEK_Environment env;
    _VEK_RepresentationList exceptions(_VEK_RepresentationList::instance(), 0);
    ASSERT_TRUE(exceptions.add(_Cindral_String("IDL:Test/Overflow:1.0"), overflow_representation()));
    // Declared after env and exceptions, so it is destroyed first, while both still exist.
    const _VEK_RepresentationListScope installed(env, &exceptions);
    LongCall call;
    // The servant records Overflow with limit 100 whatever the value.
    call.value = 1000;
    Invoke(calculator, "overflow", call, env);
    auto* overflow = cindral_cast<_Cindral_AddressableException>(env.exception());
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(overflow->exception_category(), _Cindral_ExceptionBase::kUser);
    EXPECT_STREQ(overflow->repository_id().c_str(), "IDL:Test/Overflow:1.0");
    const auto* limit = static_cast<const int32_t*>(overflow->member(0).extract_simple(tk_long));
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(*limit, 100);
  }
  {
    _VEK_Environment env;
    LongCall call;
    Invoke(calculator, "explode", call, env);
    const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(env.exception());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind(), _Cindral_SystemException::kUnknown) << "a servant's C++ exception";
  }
}

}  // namespace calculator
