/*
 * Describes IDL types as objects that can be written to and read from a stream, and manages how
 * long those objects live. The classes show their contents in two ways: parameter() answers them
 * as a numbered list, which _Cindral_TypeGroup::form walks to find references, while
 * marshal_parameters and unmarshal_parameters move them over the wire in one fixed order. A type
 * keeps its own count until form joins it to a group; from then on retain and release act on the
 * group's count, so types that refer to each other are freed together.
 */
#include "cindral/idl_types.h"
#include "cindral/limits.h"
#include "cindral/transport_stream.h"
#include "cindral/value_holder.h"
#include "union_label.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Accessors return references, so the answer for an index out of range must outlive the call; a
// function-local static does.
const _Cindral_String& empty_string() {
  static const _Cindral_String empty;
  return empty;
}

// Plays the same part for member_type as empty_string does for member_name.
const _Cindral_TypeRef& empty_type() {
  static const _Cindral_TypeRef empty;
  return empty;
}

// Type objects write the strings and references they keep; writing does not
// change them, whatever the stream interface's signature says.
bool put_part(_Cindral_Transport_OutStream& out, const _Cindral_TxType& part) {
  return out.put_object(const_cast<_Cindral_TxType&>(part));
}

// A member table read from a type code: `count` checked against what the
// stream can hold (each member takes at least `wire_minimum` octets) before
// the vectors are sized; on any failure the table is left empty.
template <class... Vectors>
bool size_members(_Cindral_Transport_InStream& in, uint32_t count, uint64_t wire_minimum, size_t footprint,
                  Vectors&... tables) {
  (tables.clear(), ...);
  // The count is checked before any table grows, so a huge count in a short stream allocates
  // nothing: at 8 octets a member, a count of 1000 needs 8000 octets.
  if (!cindral_count_fits(in, count, wire_minimum, footprint)) return false;
  // If a later table runs out of memory, those already sized are cleared too, so callers never see
  // tables of different lengths.
  try {
    (tables.resize(count), ...);
  } catch (const std::bad_alloc&) {
    (tables.clear(), ...);
    return false;
  }
  return true;
}

}  // namespace

// The holder is built from the address of `number` or from the kept pointers, so this parameter
// and the type it came from must outlive the holder. Kinds without a case get an empty holder.
_Cindral_ValueHolder _Cindral_TypeParameter::holder() {
  switch (kind) {
    case tk_long: return _Cindral_ValueHolder::from_long(reinterpret_cast<int32_t*>(&number));
    case tk_ulong: return _Cindral_ValueHolder::from_ulong(&number);
    case tk_TypeCode: return _Cindral_ValueHolder::from_object(const_cast<_Cindral_TypeRef*>(type));
    case tk_string: return _Cindral_ValueHolder::from_object(const_cast<_Cindral_String*>(string));
    default: return _Cindral_ValueHolder::make_empty();
  }
}

// The general form writes the parameters in index order and stops at the first failure, leaving
// what was already written in the stream. Types whose wire form needs more than this list override
// it.
bool _Cindral_IDL_BaseType::marshal_parameters(_Cindral_Transport_OutStream& out) {
  for (uint32_t i = 0; i < parameter_count(); ++i) {
    // A named local keeps the parameter alive while its holder, which points into it, is written.
    _Cindral_TypeParameter p = parameter(i);
    if (!p.holder().marshal(out)) return false;
  }
  return true;
}

// A grouped type passes the call on, and its own count_ is no longer used. Types with heap_ 0 are
// not counted at all, so static objects can be referred to freely.
void _Cindral_IDL_BaseType::retain() {
  if (group_ != nullptr) return group_->retain();
  if (heap_ != 0) count_.fetch_add(1, std::memory_order_relaxed);
}

// Mirrors retain: the group decides for its members, and a type with heap_ 0 is never deleted
// here. The acquire-release decrement makes other threads' earlier writes visible to the thread
// that deletes.
void _Cindral_IDL_BaseType::release() {
  if (group_ != nullptr) return group_->release();
  if (heap_ != 0 && count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int32_t _Cindral_IDL_BaseType::references() const {
  return group_ != nullptr ? group_->references() : count_.load(std::memory_order_relaxed);
}

// Moves ownership of the listed types from their own counts to one shared count. Both allocations
// come first, so a false return leaves every type and count as it was. The counts are read and
// replaced in separate steps, so no other thread may retain or release these types meanwhile.
bool _Cindral_TypeGroup::form(const std::vector<_Cindral_IDL_BaseType*>& types) {
  std::unique_ptr<_Cindral_TypeGroup> group(new (std::nothrow) _Cindral_TypeGroup);
  if (group == nullptr) return false;
  try {
    group->members_ = types;
  } catch (const std::bad_alloc&) {
    return false;
  }
  const auto member = [&](const _Cindral_IDL_BaseType* type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  // References between members stop counting; what remains counted on each
  // member is held from outside, and becomes the group's count.
  for (_Cindral_IDL_BaseType* type : types) {
    for (uint32_t i = 0; i < type->parameter_count(); ++i) {
      const _Cindral_TypeParameter p = type->parameter(i);
      // Only type references can hold counts on members; an empty one holds none.
      if (p.kind != tk_TypeCode || p.type == nullptr || p.type->is_empty()) continue;
      // The parameter points at the reference stored inside the type itself, so dropping its count
      // changes the type, not a copy. The reference still points at the same member afterwards.
      if (member(p.type->type_object())) const_cast<_Cindral_TypeRef*>(p.type)->drop_count();
    }
  }
  // If A refers to B and each is also held once from outside, the counts are 1 and 2; dropping the
  // inner reference leaves 1 and 1, and the group starts at 2.
  int32_t held = 0;
  for (_Cindral_IDL_BaseType* type : types) held += type->count_.load(std::memory_order_relaxed);
  group->count_.store(held, std::memory_order_relaxed);
  _Cindral_TypeGroup* made = group.release();
  // This comes last because setting group_ redirects release: done earlier, the dropped inner
  // counts would have been taken from the group instead of from the members.
  for (_Cindral_IDL_BaseType* type : types) type->group_ = made;
  return true;
}

void _Cindral_TypeGroup::release() {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The members' references to each other hold no counts: deleting them in
  // any order touches no member already gone.
  for (_Cindral_IDL_BaseType* type : members_) delete type;
  delete this;
}

// String types.

_Cindral_TypeParameter _Cindral_IDL_StringType::parameter(uint32_t index) const {
  return index <= 1 ? _Cindral_TypeParameter::of_ulong(bound_) : _Cindral_TypeParameter{};
}

bool _Cindral_IDL_StringType::marshal_parameters(_Cindral_Transport_OutStream& out) { return out.put_ulong(bound_); }

bool _Cindral_IDL_StringType::unmarshal_parameters(_Cindral_Transport_InStream& in) { return in.get_ulong(bound_); }

// Sequence and array types: the bound (or length) before the element type.

_Cindral_TypeParameter _Cindral_IDL_SequenceType::parameter(uint32_t index) const {
  // This order must match marshal_parameters, which writes the bound and then the element type.
  if (index == 0) return _Cindral_TypeParameter::of_ulong(bound_);
  if (index == 1) return _Cindral_TypeParameter::of_type(element_);
  return {};
}

bool _Cindral_IDL_SequenceType::marshal_parameters(_Cindral_Transport_OutStream& out) {
  return out.put_ulong(bound_) && put_part(out, element_);
}

bool _Cindral_IDL_SequenceType::unmarshal_parameters(_Cindral_Transport_InStream& in) {
  return in.get_ulong(bound_) && in.get_object(element_);
}

// Named types.

bool _Cindral_IDL_NamedType::marshal_names(_Cindral_Transport_OutStream& out) {
  // The named types below all begin with the id and then the name, on the wire as in parameter(),
  // so they share these helpers.
  return put_part(out, id_) && put_part(out, name_);
}

bool _Cindral_IDL_NamedType::unmarshal_names(_Cindral_Transport_InStream& in) {
  return in.get_object(id_) && in.get_object(name_);
}

_Cindral_TypeParameter _Cindral_IDL_NamedType::name_parameter(uint32_t index) const {
  if (index == 0) return _Cindral_TypeParameter::of_string(id_);
  if (index == 1) return _Cindral_TypeParameter::of_string(name_);
  return {};
}

_Cindral_TypeParameter _Cindral_IDL_AliasType::parameter(uint32_t index) const {
  // Index 2 follows the two names; a higher index falls through to name_parameter, which answers
  // an empty parameter.
  return index == 2 ? _Cindral_TypeParameter::of_type(aliased_) : name_parameter(index);
}

bool _Cindral_IDL_AliasType::marshal_parameters(_Cindral_Transport_OutStream& out) {
  return marshal_names(out) && put_part(out, aliased_);
}

bool _Cindral_IDL_AliasType::unmarshal_parameters(_Cindral_Transport_InStream& in) {
  return unmarshal_names(in) && in.get_object(aliased_);
}

// Struct and exception types.

_Cindral_IDL_StructType::_Cindral_IDL_StructType(const _Cindral_String& id, const _Cindral_String& name,
                                                 uint32_t count, const _Cindral_String* names,
                                                 const _Cindral_TypeRef* types, int32_t heap)
    : _Cindral_IDL_NamedType(id, name, heap), count_(count), names_(names), types_(types) {}

_Cindral_IDL_StructType::_Cindral_IDL_StructType(const _Cindral_String& id, const _Cindral_String& name,
                                                 uint32_t count, const _Cindral_String* names,
                                                 const _Cindral_TypeRef* const* types, int32_t heap)
    : _Cindral_IDL_NamedType(id, name, heap), count_(count), names_(names) {
  // Without memory for the copies the type has no members, as a type whose
  // member table could not be read.
  try {
    // Reserving up front is the one step that allocates the table, so the push_back calls below
    // cannot move elements or run out of memory for it.
    own_types_.reserve(count);
  } catch (const std::bad_alloc&) {
    count_ = 0;
  }
  for (uint32_t i = 0; i < count_; ++i) own_types_.push_back(*types[i]);
  // Taken after the table is filled. The names are not copied here: names_ still points at the
  // caller's array, which must outlive this type.
  types_ = own_types_.data();
}

_Cindral_IDL_StructType::_Cindral_IDL_StructType(const _Cindral_String& id, const _Cindral_String& name,
                                                 std::vector<_Cindral_String> names,
                                                 std::vector<_Cindral_TypeRef> types, int32_t heap)
    : _Cindral_IDL_NamedType(id, name, heap),
      count_(uint32_t(std::min(names.size(), types.size()))),
      own_names_(std::move(names)),
      own_types_(std::move(types)) {
  // The accessors read through names_ and types_ whether the tables are owned or borrowed, so
  // these must point at the vectors this object now owns. With 3 names and 2 types the count is 2,
  // and the third name is never reached.
  names_ = own_names_.data();
  types_ = own_types_.data();
}

const _Cindral_String& _Cindral_IDL_StructType::member_name(uint32_t index) const {
  return index < count_ ? names_[index] : empty_string();
}

const _Cindral_TypeRef& _Cindral_IDL_StructType::member_type(uint32_t index) const {
  return index < count_ ? types_[index] : empty_type();
}

// After id, name and count, each member takes two indexes, name then type. Index 6 gives member (6
// - 3) / 2 = 1 with remainder 1, so it is the type of the second member.
_Cindral_TypeParameter _Cindral_IDL_StructType::parameter(uint32_t index) const {
  if (index <= 1) return name_parameter(index);
  if (index == 2) return _Cindral_TypeParameter::of_ulong(count_);
  const uint32_t member = (index - 3) / 2;
  if (member >= count_) return {};
  return (index - 3) % 2 == 0 ? _Cindral_TypeParameter::of_string(names_[member])
                              : _Cindral_TypeParameter::of_type(types_[member]);
}

bool _Cindral_IDL_StructType::marshal_parameters(_Cindral_Transport_OutStream& out) {
  if (!marshal_names(out) || !out.put_ulong(count_)) return false;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!put_part(out, names_[i]) || !put_part(out, types_[i])) return false;
  }
  return true;
}

bool _Cindral_IDL_StructType::unmarshal_parameters(_Cindral_Transport_InStream& in) {
  uint32_t count = 0;
  if (!unmarshal_names(in) || !in.get_ulong(count)) return false;
  // size_members clears the vectors that names_ and types_ may point into, so the type is made
  // empty first; if sizing fails, it stays a valid type without members.
  count_ = 0;
  names_ = nullptr;
  types_ = nullptr;
  // A member takes at least its name's count and its type's kind.
  if (!size_members(in, count, 8, sizeof(_Cindral_String) + sizeof(_Cindral_TypeRef), own_names_, own_types_)) {
    return false;
  }
  // The count and pointers are set before the members are read: if a read fails midway, the
  // members not reached are still valid, empty entries. The vectors keep their size from here, so
  // the references handed to the stream stay in place during nested reads.
  count_ = count;
  names_ = own_names_.data();
  types_ = own_types_.data();
  for (uint32_t i = 0; i < count; ++i) {
    if (!in.get_object(own_names_[i]) || !in.get_object(own_types_[i])) return false;
  }
  return true;
}

// Enum types.

_Cindral_IDL_EnumType::_Cindral_IDL_EnumType(const _Cindral_String& id, const _Cindral_String& name, uint32_t count,
                                             const _Cindral_String* names, int32_t heap)
    : _Cindral_IDL_NamedType(id, name, heap), count_(count), names_(names) {}

_Cindral_IDL_EnumType::_Cindral_IDL_EnumType(const _Cindral_String& id, const _Cindral_String& name,
                                             std::vector<_Cindral_String> names, int32_t heap)
    : _Cindral_IDL_NamedType(id, name, heap), count_(uint32_t(names.size())), own_names_(std::move(names)) {
  names_ = own_names_.data();
}

const _Cindral_String& _Cindral_IDL_EnumType::member_name(uint32_t index) const {
  // Valid indexes are 0 to count_ - 1; others get the shared empty string.
  return index < count_ ? names_[index] : empty_string();
}

_Cindral_TypeParameter _Cindral_IDL_EnumType::parameter(uint32_t index) const {
  if (index <= 1) return name_parameter(index);
  if (index == 2) return _Cindral_TypeParameter::of_ulong(count_);
  // Members take one index each after id, name and count: index 4 is the second name.
  return index - 3 < count_ ? _Cindral_TypeParameter::of_string(names_[index - 3]) : _Cindral_TypeParameter{};
}

bool _Cindral_IDL_EnumType::marshal_parameters(_Cindral_Transport_OutStream& out) {
  if (!marshal_names(out) || !out.put_ulong(count_)) return false;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!put_part(out, names_[i])) return false;
  }
  return true;
}

bool _Cindral_IDL_EnumType::unmarshal_parameters(_Cindral_Transport_InStream& in) {
  uint32_t count = 0;
  if (!unmarshal_names(in) || !in.get_ulong(count)) return false;
  count_ = 0;
  names_ = nullptr;
  // An enum member is only a name, which takes at least the 4 octets of its count.
  if (!size_members(in, count, 4, sizeof(_Cindral_String), own_names_)) return false;
  count_ = count;
  names_ = own_names_.data();
  for (uint32_t i = 0; i < count; ++i) {
    if (!in.get_object(own_names_[i])) return false;
  }
  return true;
}

// Union types.

_Cindral_IDL_UnionType::_Cindral_IDL_UnionType(const _Cindral_String& id, const _Cindral_String& name,
                                               const _Cindral_TypeRef& discriminator, int32_t default_index,
                                               std::vector<int32_t> labels, std::vector<_Cindral_String> names,
                                               std::vector<_Cindral_TypeRef> types, int32_t heap)
    : _Cindral_IDL_NamedType(id, name, heap),
      discriminator_(discriminator),
      default_index_(default_index),
      labels_(std::move(labels)),
      names_(std::move(names)),
      types_(std::move(types)) {
  // Members are matched by position across three tables, so all are cut to the shortest: sizes 3,
  // 3 and 2 leave two members.
  const size_t count = std::min({labels_.size(), names_.size(), types_.size()});
  labels_.resize(count);
  names_.resize(count);
  types_.resize(count);
}

// The 0 for an index out of range can also be a real label, so callers must check the index
// against the member count to tell them apart.
int32_t _Cindral_IDL_UnionType::label(uint32_t index) const { return index < labels_.size() ? labels_[index] : 0; }

const _Cindral_String& _Cindral_IDL_UnionType::member_name(uint32_t index) const {
  return index < names_.size() ? names_[index] : empty_string();
}

const _Cindral_TypeRef& _Cindral_IDL_UnionType::member_type(uint32_t index) const {
  return index < types_.size() ? types_[index] : empty_type();
}

// Five parameters come first, then label, name and type for each member. Index 9 gives member (9 -
// 5) / 3 = 1 with remainder 1, so it is the second member's name.
_Cindral_TypeParameter _Cindral_IDL_UnionType::parameter(uint32_t index) const {
  if (index <= 1) return name_parameter(index);
  if (index == 2) return _Cindral_TypeParameter::of_type(discriminator_);
  if (index == 3) return _Cindral_TypeParameter::of_long(default_index_);
  if (index == 4) return _Cindral_TypeParameter::of_ulong(member_count());
  const uint32_t member = (index - 5) / 3;
  if (member >= member_count()) return {};
  switch ((index - 5) % 3) {
    // Labels are answered as longs here whatever the discriminator's kind; only the wire form
    // depends on it.
    case 0: return _Cindral_TypeParameter::of_long(labels_[member]);
    case 1: return _Cindral_TypeParameter::of_string(names_[member]);
    default: return _Cindral_TypeParameter::of_type(types_[member]);
  }
}

bool _Cindral_IDL_UnionType::marshal_parameters(_Cindral_Transport_OutStream& out) {
  if (!marshal_names(out) || !put_part(out, discriminator_) || !out.put_long(default_index_) ||
      !out.put_ulong(member_count())) {
    return false;
  }
  // Labels are written according to the discriminator's kind, so aliases are followed first: an
  // alias of a short must be treated as a short.
  const int32_t label_kind = cindral_resolve_alias(discriminator_).kind();
  for (uint32_t i = 0; i < member_count(); ++i) {
    if (!cindral_put_label(out, label_kind, labels_[i]) || !put_part(out, names_[i]) || !put_part(out, types_[i])) {
      return false;
    }
  }
  return true;
}

bool _Cindral_IDL_UnionType::unmarshal_parameters(_Cindral_Transport_InStream& in) {
  uint32_t count = 0;
  if (!unmarshal_names(in) || !in.get_object(discriminator_) || !in.get_long(default_index_) ||
      !in.get_ulong(count)) {
    return false;
  }
  // A member takes at least a one-octet label, its name's count and its type's kind.
  if (!size_members(in, count, 9, sizeof(int32_t) + sizeof(_Cindral_String) + sizeof(_Cindral_TypeRef), labels_,
                    names_, types_)) {
    return false;
  }
  // The discriminator has to be read before this point, since its resolved kind tells how each
  // label is encoded. Writing and reading must resolve it alike, or every field after the first
  // label would be misread.
  const int32_t label_kind = cindral_resolve_alias(discriminator_).kind();
  for (uint32_t i = 0; i < count; ++i) {
    if (!cindral_get_label(in, label_kind, labels_[i]) || !in.get_object(names_[i]) || !in.get_object(types_[i])) {
      return false;
    }
  }
  return true;
}
