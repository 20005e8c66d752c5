// Arguments and argument lists of requests. A list knows which arguments
// travel in which direction: a request carries the in and inout arguments,
// its reply the result and then the out and inout arguments, each in
// declaration order. The stubs build _VEK_FixedArgList<N> or
// _VEK_EmptyArgList on their stack; _Cindral_Impl_ArgList is built from a
// description at run time.
#pragma once
#include "cindral/string.h"
#include "cindral/value_holder.h"

#include <cstdint>
#include <memory>

class _Cindral_Mapping;

enum _Cindral_ArgMode : int32_t { CINDRAL_ARG_IN = 0, CINDRAL_ARG_OUT = 1, CINDRAL_ARG_INOUT = 2 };

class _Cindral_Arg {
 public:
  virtual ~_Cindral_Arg() = default;

  // A copy of the argument's holder (the value is not copied).
  virtual _Cindral_ValueHolder value() const = 0;
  virtual int32_t mode() const = 0;
  virtual _Cindral_String name() const = 0;
  virtual bool marshal(_Cindral_Transport_OutStream& out) { return value().marshal(out); }
  virtual bool unmarshal(_Cindral_Transport_InStream& in) { return value().unmarshal(in); }

  bool travels_in() const {
    const int32_t m = mode();
    return m == CINDRAL_ARG_IN || m == CINDRAL_ARG_INOUT;
  }
  bool travels_out() const {
    const int32_t m = mode();
    return m == CINDRAL_ARG_OUT || m == CINDRAL_ARG_INOUT;
  }
};

// The argument the stubs fill: out, empty and unnamed until set.
class _VEK_Arg : public virtual _Cindral_Arg {
 public:
  _VEK_Arg() = default;
  ~_VEK_Arg() override;
  _VEK_Arg(const _VEK_Arg&) = delete;
  _VEK_Arg& operator=(const _VEK_Arg&) = delete;

  // Names the argument and gives it a value: ownership 0 keeps a deep copy,
  // 1 takes the value over, 2 borrows it (the argument never frees it). A
  // value the argument owned before is freed once the new one is in hand.
  // A copy that cannot be made leaves the argument failing to marshal.
  void set(const _Cindral_String& name, int32_t mode, const _Cindral_ValueHolder& value, int32_t ownership);
  // The same, unnamed (the result).
  void set_value(int32_t mode, const _Cindral_ValueHolder& value, int32_t ownership);
  // The value seen as `asked`, or null.
  void* get(const _Cindral_Representation& asked) const { return value_.get(asked); }

  _Cindral_ValueHolder value() const override { return value_; }
  int32_t mode() const override { return mode_; }
  _Cindral_String name() const override { return name_; }
  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;

 private:
  // The mode and the value of set, the name left as it is.
  void give(int32_t mode, const _Cindral_ValueHolder& value, int32_t ownership);

  int32_t mode_ = CINDRAL_ARG_OUT;
  _Cindral_ValueHolder value_;
  _Cindral_String name_;
  int32_t owned_ = 0;
  bool copy_failed_ = false;
};

// Handed out for an index past the end: no value, moves nothing.
class _Cindral_ErrorArg : public virtual _Cindral_Arg {
 public:
  _Cindral_ValueHolder value() const override { return {}; }
  int32_t mode() const override { return CINDRAL_ARG_OUT; }
  _Cindral_String name() const override { return {}; }
  bool marshal(_Cindral_Transport_OutStream&) override { return true; }
  bool unmarshal(_Cindral_Transport_InStream&) override { return true; }
};

class _Cindral_ArgList {
 public:
  virtual ~_Cindral_ArgList() = default;

  // Arguments, the result not counted.
  virtual uint32_t count() const = 0;
  // Argument i; a stand-in that carries nothing for an index past the end.
  virtual _Cindral_Arg& argument(uint32_t index) = 0;
  virtual _Cindral_Arg& result() = 0;
  // The mapping whose representations the arguments use.
  virtual const _Cindral_Mapping& mapping() const = 0;
  // A heap list: retain adds a reference; release deletes the list when no
  // extra reference is left, else drops one.
  void retain() { ++extra_; }
  void release();

  // The request: the in and inout arguments in order.
  bool marshal_in(_Cindral_Transport_OutStream& out);
  // The reply: the result, then the out and inout arguments in order.
  bool marshal_out(_Cindral_Transport_OutStream& out);
  // Reading a request, with the list's mapping.
  bool unmarshal_in(_Cindral_Transport_InStream& in);
  // Reading a reply, with the list's mapping. The first failure stops; the
  // arguments read before keep their values.
  bool unmarshal_out(_Cindral_Transport_InStream& in);

 private:
  int32_t extra_ = 0;
};

// Prints the broker's line for a bad argument index.
void cindral_bad_argument_index();
// The stand-in handed out for an index past the end.
_Cindral_ErrorArg& cindral_error_arg();

// The error argument of the lists over arguments of class A, handed out for
// an index past the end: out, empty and unnamed each time. One per thread, so
// that a caller that sets it anyway disturbs no other caller.
template <class A>
A* cindral_family_error_arg() {
  static thread_local A error;
  if constexpr (requires(A& a) { a.set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder(), CINDRAL_BORROW); })
    error.set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder(), CINDRAL_BORROW);
  return &error;
}

// The lists over arguments of class A with a result of their own.
template <class A>
class _Cindral_StdArgList : public _Cindral_ArgList {
 public:
  explicit _Cindral_StdArgList(const _Cindral_Mapping& mapping) : mapping_(&mapping) {}

  // Element i, to set; past the end, the family's error argument (after the
  // bad-index line).
  virtual A* element(uint32_t index) = 0;
  A& result_element() { return result_; }

  _Cindral_Arg& argument(uint32_t index) override { return *element(index); }
  _Cindral_Arg& result() override { return result_; }
  const _Cindral_Mapping& mapping() const override { return *mapping_; }

 private:
  A result_;
  const _Cindral_Mapping* mapping_;
};

template <class A, uint32_t N>
class _Cindral_FixedArgList : public _Cindral_StdArgList<A> {
 public:
  using _Cindral_StdArgList<A>::_Cindral_StdArgList;

  uint32_t count() const override { return N; }
  A* element(uint32_t index) override {
    if (index < N) return &args_[index];
    cindral_bad_argument_index();
    return cindral_family_error_arg<A>();
  }

 private:
  A args_[N];
};

template <class A>
class _Cindral_EmptyArgList : public _Cindral_StdArgList<A> {
 public:
  using _Cindral_StdArgList<A>::_Cindral_StdArgList;

  uint32_t count() const override { return 0; }
  A* element(uint32_t) override {
    cindral_bad_argument_index();
    return cindral_family_error_arg<A>();
  }
};

// The stubs' lists, on the language mapping.
template <uint32_t N>
class _VEK_FixedArgList : public _Cindral_FixedArgList<_VEK_Arg, N> {
 public:
  _VEK_FixedArgList();
};

class _VEK_EmptyArgList : public _Cindral_EmptyArgList<_VEK_Arg> {
 public:
  _VEK_EmptyArgList();
};

// No arguments and an empty result, on the core mapping.
class _Cindral_NullArgList : public _Cindral_EmptyArgList<_Cindral_ErrorArg> {
 public:
  _Cindral_NullArgList();
};

// A list built from a description, on the core mapping; every value is made
// empty through its representation and owned by the list.
class _Cindral_Impl_ArgList : public _Cindral_ArgList {
 public:
  class Arg : public virtual _Cindral_Arg {
   public:
    Arg() = default;
    ~Arg() override { value_.release_value(); }
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;

    _Cindral_ValueHolder value() const override { return value_; }
    int32_t mode() const override { return mode_; }
    _Cindral_String name() const override { return name_; }
    // A new empty value of the representation, with the mode and the name.
    void reset(int32_t mode, const _Cindral_Representation& representation, const _Cindral_String& name);

   private:
    int32_t mode_ = CINDRAL_ARG_OUT;
    _Cindral_ValueHolder value_;
    _Cindral_String name_;
  };

  // The result gets `result` (mode out, no name); argument i gets mode i,
  // representation i and name i.
  _Cindral_Impl_ArgList(const _Cindral_Representation& result, uint32_t count, const int32_t* modes,
                        const _Cindral_Representation* const* representations, const _Cindral_String* names);

  uint32_t count() const override { return count_; }
  // Past the end: a stand-in, without a line.
  _Cindral_Arg& argument(uint32_t index) override;
  _Cindral_Arg& result() override { return result_; }
  const _Cindral_Mapping& mapping() const override;

 private:
  uint32_t count_;
  std::unique_ptr<Arg[]> args_;
  Arg result_;
};
