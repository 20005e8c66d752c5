// A servant of this process for server tests, with operations over several
// argument kinds and each way a call can end:
//   add(in long a, inout long b, out string text) -> unsigned long a * b;
//       b becomes a + b, text "sum"; the server sends the reply;
//   mix(in double x, in octet o, inout boolean flag, out double y) -> void;
//       y = x * o, flag negated; the servant sends the reply itself;
//   deny() records NoPermission, completed YES;
//   overflow(in long value) records the user exception Overflow{limit 100};
//   explode(in long) throws a C++ exception;
//   fill(in unsigned long count) -> string of `count` 'x's: a Reply as
//       large as asked.
#pragma once
#include "cindral/arg_list.h"
#include "cindral/call_info.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/representation_list.h"
#include "cindral/servant_record.h"
#include "cindral/server_request.h"
#include "cindral/system_exception.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace calculator {

inline const _Cindral_TypeRef& interface_type() {
  static _Cindral_IDL_ObjrefType type(_Cindral_String("IDL:Test/Calculator:1.0"), _Cindral_String("Calculator"), 0);
  static const _Cindral_TypeRef ref(&type);
  return ref;
}

inline const _Cindral_Representation& overflow_representation() {
  static _Cindral_IDL_ExceptType type(_Cindral_String("IDL:Test/Overflow:1.0"), _Cindral_String("Overflow"),
                                      std::vector<_Cindral_String>{_Cindral_String("limit")},
                                      std::vector<_Cindral_TypeRef>{_Cindral_TypeRef::simple(tk_long)}, 0);
  static const _Cindral_Representation representation =
      _VEK_Mapping::instance().make_representation(_Cindral_TypeRef(&type), 0, nullptr);
  return representation;
}

// A list of N arguments whose cells live in the list.
template <uint32_t N>
struct Call : _Cindral_FixedArgList<_VEK_Arg, N> {
  Call() : _Cindral_FixedArgList<_VEK_Arg, N>(_VEK_Mapping::instance()) {}
};

struct AddCall : Call<3> {
  AddCall() {
    element(0)->set(_Cindral_String("a"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_long(&a), CINDRAL_BORROW);
    element(1)->set(_Cindral_String("b"), CINDRAL_ARG_INOUT, _Cindral_ValueHolder::from_long(&b), CINDRAL_BORROW);
    element(2)->set(_Cindral_String("text"), CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_object(&text),
                    CINDRAL_BORROW);
    result_element().set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_ulong(&product), CINDRAL_BORROW);
  }
  int32_t a = 0, b = 0;
  _Cindral_String text;
  uint32_t product = 0;
};

struct MixCall : Call<4> {
  MixCall() {
    element(0)->set(_Cindral_String("x"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_double(&x), CINDRAL_BORROW);
    element(1)->set(_Cindral_String("o"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_octet(&o), CINDRAL_BORROW);
    element(2)->set(_Cindral_String("flag"), CINDRAL_ARG_INOUT, _Cindral_ValueHolder::from_boolean(&flag),
                    CINDRAL_BORROW);
    element(3)->set(_Cindral_String("y"), CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_double(&y), CINDRAL_BORROW);
  }
  double x = 0;
  uint8_t o = 0;
  int32_t flag = 0;
  double y = 0;
};

struct LongCall : Call<1> {
  LongCall() {
    element(0)->set(_Cindral_String("value"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_long(&value),
                    CINDRAL_BORROW);
  }
  int32_t value = 0;
};

struct FillCall : Call<1> {
  FillCall() {
    element(0)->set(_Cindral_String("count"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_ulong(&count),
                    CINDRAL_BORROW);
    result_element().set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_object(&text), CINDRAL_BORROW);
  }
  uint32_t count = 0;
  _Cindral_String text;
};

class Servant : public _Cindral_Servant {
 public:
  ~Servant() override {
    if (deleted != nullptr) *deleted = true;
  }

  int32_t _is_a(const _Cindral_TypeRef&) override { return 1; }
  _Cindral_TypeRef _type() const override { return interface_type(); }

  void _dispatch(_Cindral_ServerRequest& request) override {
    ++calls;
    if (during_call) during_call();
    const std::string operation = request.operation().is_null() ? "" : request.operation().c_str();
    if (operation == "add") {
      auto* call = new AddCall;
      const bool read = request.read_arguments(call);
      call->release();  // the request holds it now and answers from it
      if (!read) return;
      call->product = uint32_t(call->a) * uint32_t(call->b);
      call->b += call->a;
      call->text = _Cindral_String("sum");
    } else if (operation == "mix") {
      auto* call = new MixCall;
      const bool read = request.read_arguments(call);
      call->release();
      if (!read) return;
      call->y = call->x * call->o;
      call->flag = call->flag ? 0 : 1;
      request.send_reply();
    } else if (operation == "deny") {
      auto* none = new _Cindral_NullArgList;
      request.read_arguments(none);
      none->release();
      _Cindral_SystemException::record(request.call_info(), _Cindral_SystemException::kNoPermission,
                                       _Cindral_CompletionStatus::COMPLETED_YES);
    } else if (operation == "overflow") {
      auto* call = new LongCall;
      const bool read = request.read_arguments(call);
      call->release();
      if (!read) return;
      _Cindral_ValueHolder made = overflow_representation().create_value();
      auto* overflow = cindral_cast<_Cindral_AddressableException>(made.object());
      int32_t limit = 100;
      overflow->set_member(0, _Cindral_ValueHolder::from_long(&limit), CINDRAL_COPY);
      _Cindral_CallException::find_or_create(request.call_info())->set_exception(made.object(), CINDRAL_ADOPT);
    } else if (operation == "fill") {
      auto* call = new FillCall;
      const bool read = request.read_arguments(call);
      call->release();
      if (!read) return;
      call->text = _Cindral_String(std::string(call->count, 'x').c_str());
    } else if (operation == "explode") {
      auto* call = new LongCall;
      request.read_arguments(call);
      call->release();
      throw std::runtime_error("servant fault");
    } else {
      _Cindral_Servant::_dispatch(request);
    }
  }

  std::atomic<int> calls{0};
  std::function<void()> during_call;
  bool* deleted = nullptr;
};

}  // namespace calculator
