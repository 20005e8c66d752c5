/*
 * Holds a union value as three things that change together: the discriminator, the index of the
 * active member and that member's owned value. A discriminator is mapped to an index by selection,
 * and select then puts a default value of that member in place. Storing a given value works the
 * other way round and takes the discriminator from the member's label. A negative index means that
 * no member is active.
 */
#include "cindral/generic.h"

#include "cindral/idl_types.h"
#include "generic_build.h"

namespace {

bool same_type(const _Cindral_TypeRef& a, const _Cindral_TypeRef& b) {
  return _Cindral_TypeRef::equal(cindral_resolve_alias(a), cindral_resolve_alias(b));
}

}  // namespace

// Starts on member 1 when member 0 is the default one, else on member 0,
// with that member's label as the discriminator.
_Cindral_GenericUnion::_Cindral_GenericUnion(const _Cindral_Representation& representation)
    : representation_(cindral_without_alias(representation)) {
  const auto* type = cindral_type_cast<_Cindral_IDL_UnionType>(representation_.type());
  if (type == nullptr || type->member_count() == 0) return;
  const int32_t first = type->default_index() == 0 ? 1 : 0;
  if (uint32_t(first) >= type->member_count()) {
    set_discriminator(0);  // the default member is the only one
    return;
  }
  discriminator_ = type->label(uint32_t(first));
  select(first);
}

_Cindral_GenericUnion::_Cindral_GenericUnion(const _Cindral_GenericUnion& other)
    : _Cindral_TxType(other),
      _Cindral_UnionBase(other),
      _Cindral_AddressableUnion(other),
      representation_(other.representation_),
      discriminator_(other.discriminator_),
      active_(other.active_),
      member_(cindral_clone_whole(other.member_)) {}

_Cindral_GenericUnion::~_Cindral_GenericUnion() { member_.release_value(); }

_Cindral_ValueHolder _Cindral_GenericUnion::_factory(const _Cindral_Representation& representation) {
  return cindral_new_value<_Cindral_GenericUnion>(representation);
}

// The default member's own label is passed over; that member is taken only when no other label
// fits. With labels 1 and 2 and the default at index 2, discriminator 2 gives index 1 and 9 gives
// index 2.
int32_t _Cindral_GenericUnion::selection(int32_t discriminator) const {
  const int32_t fallback = default_index();
  for (uint32_t i = 0; i < member_count(); ++i) {
    if (int32_t(i) != fallback && label(i) == discriminator) return int32_t(i);
  }
  return fallback;
}

// The new member's value is made before the old one goes: a selection that
// fails changes nothing.
bool _Cindral_GenericUnion::select(int32_t index) {
  // Choosing the member already active keeps its value instead of resetting it.
  if (index == active_ && !member_.is_empty()) return true;
  _Cindral_ValueHolder made;
  if (index >= 0) {
    if (uint32_t(index) >= member_count()) return false;
    made = cindral_default_value(member_type(uint32_t(index)), representation_.mapping());
    if (made.is_empty()) return false;
  }
  // For a negative index nothing was made, so the old value goes and the union holds none.
  member_.release_value();
  member_ = made;
  active_ = index;
  return true;
}

bool _Cindral_GenericUnion::set_discriminator(int32_t discriminator) {
  // The discriminator changes only once the member is in place. Moving between two values of the
  // same member changes the discriminator alone.
  if (!select(selection(discriminator))) return false;
  discriminator_ = discriminator;
  return true;
}

// Setting a member also makes it the active one (and, unless it is the
// default member, its label the discriminator), so that what is written
// always matches what the discriminator says.
bool _Cindral_GenericUnion::set_member(int32_t index, const _Cindral_ValueHolder& value, int32_t mode) {
  if (index < 0 || uint32_t(index) >= member_count()) return false;
  if (!same_type(value.representation().type(), member_type(uint32_t(index)))) return false;
  if (!(value == member_)) {
    const _Cindral_ValueHolder kept = value.keep(mode);
    if (kept.is_empty() && !value.is_empty()) return false;
    member_.release_value();
    member_ = kept;
  }
  active_ = index;
  if (index != default_index()) discriminator_ = label(uint32_t(index));
  return true;
}

bool _Cindral_GenericUnion::set_member_by_label(int32_t label, const _Cindral_ValueHolder& value, int32_t mode) {
  const int32_t index = selection(label);
  if (index < 0 || !set_member(index, value, mode)) return false;
  // For the default member set_member leaves the discriminator alone, so the label asked for is
  // stored here.
  discriminator_ = label;
  return true;
}

_Cindral_ValueHolder _Cindral_GenericUnion::member_reference(int32_t index) {
  // Asking for a member that is not active discards the held value and puts a default of the
  // requested one in its place, so this is not a plain read.
  if (index != active_) {
    if (index < 0 || uint32_t(index) >= member_count() || !select(index)) return {};
    if (index != default_index()) discriminator_ = label(uint32_t(index));
  }
  return member_;
}

bool _Cindral_GenericUnion::marshal_member(_Cindral_Transport_OutStream& out) {
  // Having no active member is a valid state with nothing to write, whereas an active member
  // without a value is a failure.
  if (active_ < 0) return true;
  return !member_.is_empty() && member_.marshal(out);
}

_Cindral_ValueHolder _Cindral_GenericUnion::clone() const { return cindral_new_value<_Cindral_GenericUnion>(*this); }

void* _Cindral_GenericUnion::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_AddressableUnion::cast(id);
}
