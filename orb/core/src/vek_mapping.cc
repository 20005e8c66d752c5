#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/representation_list.h"
#include "cindral/value_holder.h"

namespace {

// The factory of the value class that stands for each kind that has no
// generated class, indexed by kind; null where there is none yet.
_Cindral_ValueFactory generic_factory(int32_t) { return nullptr; }

}  // namespace

_Cindral_Representation _VEK_Mapping::make_representation(const _Cindral_TypeRef& type, int32_t variant,
                                                          _Cindral_ValueFactory factory) const {
  // Values of an alias are values of the type it names.
  const _Cindral_TypeRef resolved = cindral_resolve_alias(type);
  const int32_t kind = resolved.kind();
  if (kind >= tk_short && kind <= tk_octet) return _Cindral_Representation::simple(kind, 0);
  if (kind == tk_string) return _Cindral_String::_representation();
  if (factory != nullptr) return _Cindral_Mapping::make_representation(resolved, variant, factory);
  // A type code member or element needs a value like any other.
  if (kind == tk_TypeCode) return _Cindral_TypeRef::_representation();
  if (kind == tk_except) {
    const auto* except = cindral_type_cast<_Cindral_IDL_ExceptType>(resolved);
    const _Cindral_Representation* registered =
        except != nullptr ? _VEK_RepresentationList::instance().find(except->id()) : nullptr;
    if (registered != nullptr) return *registered;
  }
  return _Cindral_Mapping::make_representation(resolved, variant, generic_factory(kind));
}
