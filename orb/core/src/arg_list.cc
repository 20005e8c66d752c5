/*
 * Holds the arguments and result of a call and moves them through a stream by direction. A request
 * carries the arguments that travel in; a reply carries the result first, then those that travel
 * out, in index order on both sides. _VEK_Arg holds values handed to it and records whether it
 * owns them, while _Cindral_Impl_ArgList creates its own values from representations, ready for
 * unmarshal to fill.
 */
#include "cindral/arg_list.h"

#include "cindral/mapping.h"
#include "cindral/representation.h"
#include "cindral/system_exception.h"
#include "cindral/transport_stream.h"

#include <new>

_VEK_Arg::~_VEK_Arg() {
  if (owned_ != 0) value_.release_value();
}

void _VEK_Arg::set(const _Cindral_String& name, int32_t mode, const _Cindral_ValueHolder& value, int32_t ownership) {
  name_ = name;
  give(mode, value, ownership);
}

void _VEK_Arg::give(int32_t mode, const _Cindral_ValueHolder& value, int32_t ownership) {
  mode_ = mode;
  // Copied before the old value goes: the value given may be the one held.
  const _Cindral_ValueHolder kept = ownership == CINDRAL_COPY ? value.clone() : value;
  // An empty clone of a value that was not empty means the copy failed; the flag makes marshal and
  // unmarshal refuse until a later give succeeds.
  copy_failed_ = ownership == CINDRAL_COPY && kept.is_empty() && !value.is_empty();
  // A borrowed value is not released, nor is one given back through the same holder. For example,
  // adopting the holder already owned keeps the value alive, and giving it as a borrow only passes
  // ownership out.
  if (owned_ != 0 && !(value_ == kept)) value_.release_value();
  value_ = kept;
  owned_ = ownership != CINDRAL_BORROW ? 1 : 0;
}

// An argument whose copy could not be made must not travel as nothing.
bool _VEK_Arg::marshal(_Cindral_Transport_OutStream& out) { return !copy_failed_ && value_.marshal(out); }
bool _VEK_Arg::unmarshal(_Cindral_Transport_InStream& in) { return !copy_failed_ && value_.unmarshal(in); }

void _VEK_Arg::set_value(int32_t mode, const _Cindral_ValueHolder& value, int32_t ownership) {
  if (!name_.is_null()) name_ = _Cindral_String();
  give(mode, value, ownership);
}

// extra_ counts the references beyond the first: with extra_ at 2, two releases count down and the
// third deletes the list, which must therefore come from new.
void _Cindral_ArgList::release() {
  if (extra_ == 0)
    delete this;
  else
    --extra_;
}

namespace {

// Each argument whose mode travels in that direction, in order; the first failure stops.
template <class Step>
bool each_argument(_Cindral_ArgList& list, bool (_Cindral_Arg::*travels)() const, Step step) {
  const uint32_t count = list.count();
  for (uint32_t i = 0; i < count; ++i) {
    _Cindral_Arg& argument = list.argument(i);
    // An argument that does not travel this way is skipped, which is no failure. After a real
    // failure the arguments already handled keep their effect.
    if ((argument.*travels)() && !step(argument)) return false;
  }
  return true;
}

}  // namespace

bool _Cindral_ArgList::marshal_in(_Cindral_Transport_OutStream& out) {
  return each_argument(*this, &_Cindral_Arg::travels_in, [&](_Cindral_Arg& a) { return a.marshal(out); });
}

bool _Cindral_ArgList::marshal_out(_Cindral_Transport_OutStream& out) {
  // unmarshal_out reads in this same order, so the two must change together.
  return result().marshal(out) &&
         each_argument(*this, &_Cindral_Arg::travels_out, [&](_Cindral_Arg& a) { return a.marshal(out); });
}

bool _Cindral_ArgList::unmarshal_in(_Cindral_Transport_InStream& in) {
  // The mapping is set before the first argument is read, so that it is in force for all of them.
  in.set_mapping(mapping());
  return each_argument(*this, &_Cindral_Arg::travels_in, [&](_Cindral_Arg& a) { return a.unmarshal(in); });
}

bool _Cindral_ArgList::unmarshal_out(_Cindral_Transport_InStream& in) {
  in.set_mapping(mapping());
  return result().unmarshal(in) &&
         each_argument(*this, &_Cindral_Arg::travels_out, [&](_Cindral_Arg& a) { return a.unmarshal(in); });
}

_Cindral_ErrorArg& cindral_error_arg() {
  static _Cindral_ErrorArg error;
  return error;
}

void cindral_bad_argument_index() { _Cindral_SystemException(_Cindral_SystemException::kBadParameter)._raise(); }

// The constructor is defined here and not in the header, so a size without an explicit
// instantiation below would not link.
template <uint32_t N>
_VEK_FixedArgList<N>::_VEK_FixedArgList() : _Cindral_FixedArgList<_VEK_Arg, N>(_VEK_Mapping::instance()) {}

// The sizes the stubs use.
template class _VEK_FixedArgList<1>;
template class _VEK_FixedArgList<2>;
template class _VEK_FixedArgList<4>;

_VEK_EmptyArgList::_VEK_EmptyArgList() : _Cindral_EmptyArgList<_VEK_Arg>(_VEK_Mapping::instance()) {}

_Cindral_NullArgList::_Cindral_NullArgList()
    : _Cindral_EmptyArgList<_Cindral_ErrorArg>(_Cindral_CoreMapping::instance()) {}

// This argument owns its value in every mode, so the old one is released without a test and a
// fresh one is created.
void _Cindral_Impl_ArgList::Arg::reset(int32_t mode, const _Cindral_Representation& representation,
                                       const _Cindral_String& name) {
  value_.release_value();
  mode_ = mode;
  value_ = representation.create_value();
  name_ = name;
}

_Cindral_Impl_ArgList::_Cindral_Impl_ArgList(const _Cindral_Representation& result, uint32_t count,
                                             const int32_t* modes,
                                             const _Cindral_Representation* const* representations,
                                             const _Cindral_String* names)
    : count_(0) {
  // The result is set up before the early returns, so it is there even when the list has no
  // arguments.
  result_.reset(CINDRAL_ARG_OUT, result, _Cindral_String());
  if (count == 0) return;
  args_.reset(new (std::nothrow) Arg[count]);
  if (args_ == nullptr) return;  // no arguments: the caller sees the count
  // Set only once the array exists: had the allocation for 3 arguments failed, count_ would still
  // be 0 and argument() would never index a null array.
  count_ = count;
  for (uint32_t i = 0; i < count; ++i) args_[i].reset(modes[i], *representations[i], names[i]);
}

_Cindral_Arg& _Cindral_Impl_ArgList::argument(uint32_t index) {
  // With count_ at 2, indexes 0 and 1 reach the array and 2 gives the shared error argument.
  return index < count_ ? static_cast<_Cindral_Arg&>(args_[index]) : cindral_error_arg();
}

const _Cindral_Mapping& _Cindral_Impl_ArgList::mapping() const { return _Cindral_CoreMapping::instance(); }
