/*
 * Builds, copies, replaces and writes the lists of owned values inside generic structs,
 * exceptions, sequences and arrays. Growth asks cindral_default_value for each new part, and a
 * part that is itself built from parts draws on the same per-thread budget, which starts afresh
 * with the outermost build scope. Parts are released by hand before they leave a list, and growth
 * that fails partway restores the old length.
 */
#include "cindral/generic.h"

#include "cindral/idl_types.h"
#include "cindral/limits.h"
#include "generic_build.h"

#include <new>

namespace {

// Values one outermost construction may make.
constexpr uint32_t kBuildBudget = 1u << 16;

thread_local int building = 0;
thread_local uint32_t built = 0;

bool same_type(const _Cindral_TypeRef& a, const _Cindral_TypeRef& b) {
  return _Cindral_TypeRef::equal(cindral_resolve_alias(a), cindral_resolve_alias(b));
}

}  // namespace

_Cindral_BuildScope::_Cindral_BuildScope() {
  if (building++ == 0) built = 0;
}

_Cindral_BuildScope::~_Cindral_BuildScope() { --building; }

// Counts one value and tells whether it still fits: the 65536th does, the 65537th does not, and
// exhausted() then stays true until a new outermost scope opens.
bool _Cindral_BuildScope::spend() { return ++built <= kBuildBudget; }

bool _Cindral_BuildScope::exhausted() const { return built > kBuildBudget; }

// The first test keeps the subtraction from wrapping once built has passed the budget. With 65530
// built, 6 more fit and 7 do not.
bool _Cindral_BuildScope::can_make(uint32_t count) const { return built <= kBuildBudget && count <= kBuildBudget - built; }

_Cindral_ValueHolder cindral_default_value(const _Cindral_TypeRef& type, const _Cindral_Mapping& mapping) {
  _Cindral_BuildScope build;
  const _Cindral_NestingGuard level;
  if (!level || !build.spend()) return {};
  return mapping.make_representation(type, 0, nullptr).create_value();
}

_Cindral_Representation cindral_without_alias(const _Cindral_Representation& representation) {
  if (representation.type().kind() != tk_alias) return representation;
  return _Cindral_Representation(cindral_resolve_alias(representation.type()), representation.mapping(),
                                 representation.variant(), representation.factory());
}

_Cindral_ValueHolder cindral_clone_whole(const _Cindral_ValueHolder& value) {
  _Cindral_ValueHolder copy = value.clone();
  if (copy.is_empty() && !value.is_empty()) throw std::bad_alloc();
  return copy;
}

// A copy is whole or not made at all (see cindral_clone_whole): the clones
// made so far are let go before the failure goes on.
_Cindral_GenericParts::_Cindral_GenericParts(const _Cindral_GenericParts& other) {
  try {
    parts_.reserve(other.parts_.size());
    for (const _Cindral_ValueHolder& part : other.parts_) parts_.push_back(cindral_clone_whole(part));
  } catch (const std::bad_alloc&) {
    // The destructor does not run for an object whose constructor throws, so the clones must be
    // released here.
    for (_Cindral_ValueHolder& made : parts_) made.release_value();
    throw;
  }
}

_Cindral_GenericParts::~_Cindral_GenericParts() {
  for (_Cindral_ValueHolder& part : parts_) part.release_value();
}

bool _Cindral_GenericParts::resize(uint32_t count, const _Cindral_Mapping& mapping, const TypeOf& type_of) {
  const uint32_t old = size();
  if (count <= old) {
    for (uint32_t i = count; i < old; ++i) parts_[i].release_value();
    parts_.resize(count);
    return true;
  }
  // Every new part is one value made: a count beyond the budget fails at once.
  _Cindral_BuildScope build;
  if (!build.can_make(count - old)) return false;
  for (uint32_t i = old; i < count; ++i) {
    _Cindral_ValueHolder made = cindral_default_value(type_of(i), mapping);
    // Only a spent budget counts as failure here. A part that is empty for another reason, such as
    // too deep a nesting, is kept, and marshal refuses it unless its type is null or void.
    bool kept = !build.exhausted();
    if (kept) {
      try {
        parts_.push_back(made);
      } catch (const std::bad_alloc&) {
        kept = false;
      }
    }
    if (!kept) {
      // This value is not in the list, so shrinking back would not release it.
      made.release_value();
      resize(old, mapping, type_of);
      return false;
    }
  }
  return true;
}

bool _Cindral_GenericParts::set(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode,
                                const _Cindral_TypeRef& type) {
  if (index >= size() || !same_type(value.representation().type(), type)) return false;
  // When the slot already holds this value, the release below would drop the very thing being
  // stored.
  if (value == parts_[index]) return true;
  // Kept before the old part is released, so that a failure leaves the slot as it was.
  const _Cindral_ValueHolder kept = value.keep(mode);
  if (kept.is_empty() && !value.is_empty()) return false;
  parts_[index].release_value();
  parts_[index] = kept;
  return true;
}

bool _Cindral_GenericParts::marshal(uint32_t index, _Cindral_Transport_OutStream& out,
                                    const _Cindral_TypeRef& type) const {
  const _Cindral_ValueHolder part = at(index);
  const int32_t kind = cindral_resolve_alias(type).kind();
  if (part.is_empty() && kind != tk_null && kind != tk_void) return false;
  return part.marshal(out);
}
