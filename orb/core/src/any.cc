/*
 * Carries a value together with its type. The type code goes on the wire first, and reading uses
 * the type just read to build a default value, which then fills itself from the stream. The base
 * classes do this through value() and set_value, while _VEK_Any owns the one held value and
 * remembers the alias it was read under. A new value is complete before the old one is released,
 * so a failed read, copy or conversion leaves the any as it was.
 */
#include "cindral/any.h"

#include "cindral/idl_types.h"
#include "cindral/limits.h"
#include "cindral/mapping.h"
#include "cindral/transport_stream.h"
#include "generic_build.h"

bool _Cindral_AnyBase::marshal(_Cindral_Transport_OutStream& out) {
  _Cindral_TypeRef type = value_type();
  return out.put_object(type) && marshal_value(out);
}

bool _Cindral_AnyBase::unmarshal(_Cindral_Transport_InStream& in) {
  _Cindral_TypeRef type;
  return in.get_object(type) && unmarshal_value(type, in);
}

void* _Cindral_AnyBase::cast(_Cindral_ClassId id) { return id == class_id() ? this : _Cindral_TxType::cast(id); }

const _Cindral_Representation& _Cindral_AddressableAny::value_representation() const {
  const _Cindral_ValueHolder held = value();
  return held.representation();
}

bool _Cindral_AddressableAny::marshal_value(_Cindral_Transport_OutStream& out) { return value().marshal(out); }

bool _Cindral_AddressableAny::unmarshal_value(const _Cindral_TypeRef& type, _Cindral_Transport_InStream& in) {
  // An any may hold another any, so the stream decides how deep this recursion goes; a refused
  // level fails before anything is built.
  const _Cindral_BuildScope build;
  const _Cindral_NestingGuard level;
  if (!level) return false;
  // An empty any writes the null type code and nothing else; it reads back empty.
  const int32_t kind = cindral_resolve_alias(type).kind();
  if (kind == tk_null || kind == tk_void) return set_value(_Cindral_ValueHolder(), CINDRAL_ADOPT);
  // A value the stream cannot hold is not built at all.
  if (!cindral_count_fits(in, 1, cindral_wire_minimum(type), 1)) return false;
  _Cindral_ValueHolder made = cindral_default_value(type, representation().mapping());
  if (made.is_empty()) return false;
  // After a successful set_value the any owns the value. If reading or adopting fails, it still
  // belongs here and must be released.
  if (made.unmarshal(in) && set_value(made, CINDRAL_ADOPT)) return true;
  made.release_value();
  return false;
}

void* _Cindral_AddressableAny::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_AnyBase::cast(id);
}

_VEK_Any::_VEK_Any(const _VEK_Any& other)
    : _Cindral_TxType(other), _Cindral_AnyBase(other), _Cindral_AddressableAny(other), value_(other.value_.clone()),
      alias_(other.alias_) {}

_VEK_Any& _VEK_Any::operator=(const _VEK_Any& other) {
  // The alias is copied last because set_value clears it; when the copy fails, value and alias
  // both stay.
  if (this != &other && set_value(other.value_, CINDRAL_COPY)) alias_ = other.alias_;
  return *this;
}

_VEK_Any::~_VEK_Any() { value_.release_value(); }

// The copy is made (or the holder adopted) before the old value goes, so a
// holder that refers into the old value is still whole when it is copied.
bool _VEK_Any::set_value(const _Cindral_ValueHolder& value, int32_t mode) {
  // Without this test, adopting the holder already held would release its value and then store the
  // dead holder.
  if (value == value_) return true;
  const _Cindral_ValueHolder kept = value.keep(mode);
  if (kept.is_empty() && !value.is_empty()) return false;
  value_.release_value();
  value_ = kept;
  // The alias described the old value only.
  alias_ = _Cindral_TypeRef();
  return true;
}

const _Cindral_TypeRef& _VEK_Any::value_type() const {
  return alias_.is_empty() ? value_representation().type() : alias_;
}

bool _VEK_Any::unmarshal_value(const _Cindral_TypeRef& type, _Cindral_Transport_InStream& in) {
  if (!_Cindral_AddressableAny::unmarshal_value(type, in)) return false;
  // This must follow the base call, whose set_value would wipe the alias. With it, value_type
  // reports the alias and marshal writes that type code again.
  if (type.kind() == tk_alias) alias_ = type;
  return true;
}

const _Cindral_TypeRef& _VEK_Any::_type() { return _Cindral_TypeRef::simple(tk_any); }

const _Cindral_Representation& _VEK_Any::_representation() {
  static const _Cindral_Representation representation =
      _VEK_Mapping::instance().make_representation(_type(), 0, _factory);
  return representation;
}

_Cindral_ValueHolder _VEK_Any::_factory(const _Cindral_Representation&) { return cindral_new_value<_VEK_Any>(); }

_VEK_Any* _VEK_Any::extract(const _Cindral_ValueHolder& holder) {
  return static_cast<_VEK_Any*>(holder.get(_representation()));
}

// Tries the any itself, then the value as held, then a conversion between two representations of
// an equal type. A conversion replaces the held value, so pointers obtained from the old one
// become invalid even though the caller only asked for a view.
void* _VEK_Any::narrow(const _Cindral_Representation& asked) {
  if (asked == _representation()) return this;
  if (asked == value_.representation()) return value_.get(asked);
  if (value_.is_empty() || !_Cindral_TypeRef::equal(asked.type(), value_.representation().type())) return nullptr;
  _Cindral_ValueHolder converted = asked.create_value();
  void* seen = converted.assign(value_) ? converted.get(asked) : nullptr;
  if (seen == nullptr) {
    converted.release_value();
    return nullptr;
  }
  value_.release_value();
  value_ = converted;
  return seen;
}

_Cindral_ValueHolder _VEK_Any::clone() const { return cindral_new_value<_VEK_Any>(*this); }

// A class the any does not have itself is looked for in the held value.
void* _VEK_Any::cast(_Cindral_ClassId id) {
  if (void* own = _Cindral_AddressableAny::cast(id)) return own;
  return value_.cast(id);
}
