// Argument lists: which arguments travel in a request and which in its
// reply, and who owns an argument's value.
#include "cdr_test_streams.h"
#include "cindral/arg_list.h"
#include "cindral/mapping.h"
#include "cindral/representation.h"
#include "cindral/string.h"
#include "failing_allocation.h"

#include <gtest/gtest.h>

namespace {

// in a, out b, inout c, and a result.
class OneOfEachMode : public ::testing::Test {
 protected:
  // Every element borrows a member of the fixture, so a test sets inputs and checks results on
  // plain variables. The body runs after all members are constructed, so the addresses taken here
  // are of initialised cells.
  OneOfEachMode() {
    list_.element(0)->set(_Cindral_String("a"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_ulong(&a_), CINDRAL_BORROW);
    list_.element(1)->set(_Cindral_String("b"), CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_long(&b_), CINDRAL_BORROW);
    list_.element(2)->set(_Cindral_String("c"), CINDRAL_ARG_INOUT, _Cindral_ValueHolder::from_ulong(&c_),
                          CINDRAL_BORROW);
    list_.result_element().set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_ulong(&result_), CINDRAL_BORROW);
  }

  uint32_t a_ = 1, c_ = 3, result_ = 0;
  int32_t b_ = 0;
  // Declared after the cells it points into, so it is destroyed before them.
  _Cindral_FixedArgList<_VEK_Arg, 3> list_{_VEK_Mapping::instance()};
};

TEST_F(OneOfEachMode, TheRequestCarriesInAndInout) {
  CollectingOutStream out(32);
  // Two ulongs travel, a then c, as eight octets in little-endian order. Neither b nor the result
  // leaves a gap or a placeholder.
  ASSERT_TRUE(list_.marshal_in(out));
  EXPECT_EQ(out.all(), (Bytes{1, 0, 0, 0, 3, 0, 0, 0}));
}

TEST_F(OneOfEachMode, TheReplyCarriesResultOutAndInout) {
  // The result comes first, then b and c in list order: 0x10, then FE FF FF FF, which is -2 as a
  // long, then 0x30.
  TrickleInStream in(Bytes{0x10, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x30, 0, 0, 0});
  ASSERT_TRUE(list_.unmarshal_out(in));
  EXPECT_EQ(result_, 0x10u);
  EXPECT_EQ(b_, -2);
  EXPECT_EQ(c_, 0x30u);
  EXPECT_EQ(a_, 1u) << "in arguments are not read back";
  EXPECT_EQ(&in.mapping(), static_cast<const _Cindral_Mapping*>(&_VEK_Mapping::instance()))
      << "values read get the stubs' representations";

  CollectingOutStream out(32);
  ASSERT_TRUE(list_.marshal_out(out));
  EXPECT_EQ(out.all(), (Bytes{0x10, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x30, 0, 0, 0}));
}

TEST_F(OneOfEachMode, AShortReplyStopsWhereItEnds) {
  // Four octets for the result and only two of b's four. Reading fails at b and never gets to c,
  // which keeps its 3.
  TrickleInStream in(Bytes{0x10, 0, 0, 0, 0xFE, 0xFF});
  EXPECT_FALSE(list_.unmarshal_out(in));
  EXPECT_EQ(result_, 0x10u) << "what was read stays";
  EXPECT_EQ(c_, 3u);
}

TEST(VekArg, OwnershipModes) {
  uint32_t value = 5;
  _VEK_Arg arg;
  EXPECT_EQ(arg.mode(), CINDRAL_ARG_OUT);
  EXPECT_TRUE(arg.value().is_empty());

  // The caller's cell changes after this call, and the argument must still hold 5.
  arg.set(_Cindral_String("copied"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_ulong(&value), CINDRAL_COPY);
  value = 6;
  EXPECT_EQ(*static_cast<uint32_t*>(arg.value().extract_simple(tk_ulong)), 5u) << "a copy of its own";
  EXPECT_STREQ(arg.name().c_str(), "copied");

  arg.set(_Cindral_String("borrowed"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_ulong(&value), CINDRAL_BORROW);
  EXPECT_EQ(arg.value().extract_simple(tk_ulong), &value) << "the copy was freed, the caller's cell is used";

  // set_value takes no name, and the one left by the previous set is gone afterwards. The new cell
  // belongs to the argument, so the test must not free it.
  arg.set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder::new_cell(tk_ulong), CINDRAL_ADOPT);
  EXPECT_TRUE(arg.name().is_null());
  // The adopted cell is freed with the argument; the sanitizer build checks it.
}

// An argument given the value it already holds keeps a live value, in every
// mode that owns, and a copy that cannot be made fails the request instead of
// sending it without the argument.
TEST(VekArg, ItsOwnValueAndACopyThatFails) {
  for (int32_t ownership : {CINDRAL_COPY, CINDRAL_ADOPT}) {
    SCOPED_TRACE(ownership);
    _VEK_Arg arg;
    arg.set(_Cindral_String("text"), CINDRAL_ARG_IN, cindral_new_value<_Cindral_String>("abc"), CINDRAL_ADOPT);
    // The argument is handed its own value. Under COPY the copy has to be made before the old
    // value is freed, and under ADOPT the old value must not be freed at all, or marshal would
    // read freed memory.
    arg.set(_Cindral_String("text"), CINDRAL_ARG_IN, arg.value(), ownership);
    CollectingOutStream out(32);
    ASSERT_TRUE(arg.marshal(out));
    EXPECT_EQ(out.all(), (Bytes{3, 0, 0, 0, 'a', 'b', 'c'}));
  }

  _Cindral_String text("abc");
  const _Cindral_String name("text");
  _Cindral_FixedArgList<_VEK_Arg, 1> list{_VEK_Mapping::instance()};
  // name and text exist before the lambda runs, so only what the call to set allocates is counted.
  const uint32_t allocations = test_support::FailEachAllocation("copying an argument", [&] {
    list.element(0)->set(name, CINDRAL_ARG_IN, _Cindral_ValueHolder::from_object(&text), CINDRAL_COPY);
  });
  EXPECT_EQ(allocations, 1u) << "the copy shares the characters";
  {
    // The block ends failing's lifetime before the stream below is built. failed() confirms that
    // the allocation inside set really failed, and the list has to remember that until marshal_in.
    test_support::FailingAllocation failing(1);
    list.element(0)->set(name, CINDRAL_ARG_IN, _Cindral_ValueHolder::from_object(&text), CINDRAL_COPY);
    ASSERT_TRUE(failing.failed());
  }
  CollectingOutStream out(32);
  EXPECT_FALSE(list.marshal_in(out)) << "the request never goes out without its argument";
  EXPECT_TRUE(out.all().empty());
}

// Past the end, the list's error argument: out, empty, unnamed, whatever a
// caller did to it before.
TEST(VekArg, TheErrorArgumentOfAFixedList) {
  _VEK_FixedArgList<2> list;
  uint32_t cell = 7;
  // The second round meets the error argument after the first has named it, made it an in argument
  // and given it a value, so its checks pass only if element hands it out reset.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    testing::internal::CaptureStderr();
    _VEK_Arg* error = list.element(2);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "") << "the BadParameter line";
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->mode(), CINDRAL_ARG_OUT);
    EXPECT_TRUE(error->value().is_empty());
    EXPECT_TRUE(error->name().is_null() || error->name().length() == 0);
    error->set(_Cindral_String("stray"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_ulong(&cell), CINDRAL_BORROW);
  }
  testing::internal::CaptureStderr();
  EXPECT_TRUE(list.argument(5).value().is_empty());
  testing::internal::GetCapturedStderr();
}

TEST(ImplArgList, ValuesAreMadeThroughTheirRepresentations) {
  static const _Cindral_String names[] = {_Cindral_String("text"), _Cindral_String("count")};
  static const int32_t modes[] = {CINDRAL_ARG_IN, CINDRAL_ARG_OUT};
  static const _Cindral_Representation* const representations[] = {&_Cindral_String::_representation(),
                                                                    &_Cindral_Representation::simple(tk_ulong, 0)};
  // The caller passes no cells, only representations, and the list makes a string, a ulong and a
  // boolean result from them.
  _Cindral_Impl_ArgList list(_Cindral_Representation::simple(tk_boolean, 1), 2, modes, representations, names);
  EXPECT_EQ(list.count(), 2u);
  EXPECT_NE(_Cindral_String::extract(list.argument(0).value()), nullptr);
  EXPECT_STREQ(list.argument(1).name().c_str(), "count");
  EXPECT_NE(list.argument(1).value().extract_simple(tk_ulong), nullptr);
  EXPECT_NE(list.result().value().extract_simple(tk_boolean), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(list.argument(2).value().is_empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "this list hands out its stand-in silently";
}

TEST(EmptyArgList, EveryIndexFails) {
  _VEK_EmptyArgList vek;
  _Cindral_NullArgList null;
  testing::internal::CaptureStderr();
  ASSERT_NE(vek.element(0), nullptr);
  EXPECT_TRUE(vek.element(0)->value().is_empty());
  EXPECT_TRUE(null.argument(0).value().is_empty());
  // One capture covers all three lookups, so this asks that something was reported, not that each
  // lookup wrote a line.
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  CollectingOutStream out(8);
  EXPECT_TRUE(vek.marshal_in(out) && vek.marshal_out(out) && null.marshal_out(out));
  EXPECT_TRUE(out.all().empty()) << "an empty result travels as nothing";
}

}  // namespace
