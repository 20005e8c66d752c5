// Default values for the parts of generic values. One outermost construction
// may make only so many values, and nest only so deep: a hostile type whose
// default value would be huge or endless (a chain of types repeated through
// indirections, a struct that holds an array of itself) yields empty parts
// instead, and the value then fails to read or write.
#pragma once
#include "cindral/mapping.h"
#include "cindral/value_holder.h"

// One outermost construction or read: the values made while it (and every
// scope opened inside it) lasts share one budget.
class _Cindral_BuildScope {
 public:
  _Cindral_BuildScope();
  ~_Cindral_BuildScope();
  _Cindral_BuildScope(const _Cindral_BuildScope&) = delete;
  _Cindral_BuildScope& operator=(const _Cindral_BuildScope&) = delete;
  // Counts one value made; false once the budget is spent.
  bool spend();
  bool exhausted() const;
  // Whether `count` more values fit in what is left of the budget.
  bool can_make(uint32_t count) const;
};

// A default value of `type` through `mapping`, or an empty holder.
_Cindral_ValueHolder cindral_default_value(const _Cindral_TypeRef& type, const _Cindral_Mapping& mapping);

// A clone of `value` for the copy constructor of a generic value, which is
// whole or not made: throws std::bad_alloc when a value that is there cannot
// be cloned (cindral_new_value answers the empty holder for it).
_Cindral_ValueHolder cindral_clone_whole(const _Cindral_ValueHolder& value);

// The representation with an alias taken as the type it names.
_Cindral_Representation cindral_without_alias(const _Cindral_Representation& representation);
