/*
 * Implements references to type objects, along with comparing types, following aliases and
 * computing the least wire size of a type. A reference keeps a plain pointer, type_, and for heap
 * types usually a count in owns_; static types and the inner references of recursive types go
 * without one. Simple kinds share static objects, so asking for them allocates nothing. Comparison
 * and measuring both walk the type graph and remember what they have met, because types can repeat
 * or contain themselves.
 */
#include "cindral/type_ref.h"

#include "cindral/idl_types.h"
#include "cindral/limits.h"
#include "cindral/mapping.h"
#include "cindral/value_holder.h"

#include <array>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Simple kinds run from 0 to tk_TypeCode, which makes 13.
constexpr int32_t kSimpleKinds = tk_TypeCode + 1;

// One static simple type object and reference per kind 0-12; kind 0 is also
// the shared object that empty references stand for.
struct SimpleTypes {
  // The second argument, heap 0, keeps these objects out of counting. They are declared before
  // refs because members are built in order and refs points into them.
  std::array<_Cindral_IDL_SimpleType, kSimpleKinds> objects{
      _Cindral_IDL_SimpleType(0, 0),  _Cindral_IDL_SimpleType(1, 0),  _Cindral_IDL_SimpleType(2, 0),
      _Cindral_IDL_SimpleType(3, 0),  _Cindral_IDL_SimpleType(4, 0),  _Cindral_IDL_SimpleType(5, 0),
      _Cindral_IDL_SimpleType(6, 0),  _Cindral_IDL_SimpleType(7, 0),  _Cindral_IDL_SimpleType(8, 0),
      _Cindral_IDL_SimpleType(9, 0),  _Cindral_IDL_SimpleType(10, 0), _Cindral_IDL_SimpleType(11, 0),
      _Cindral_IDL_SimpleType(12, 0)};
  std::array<_Cindral_TypeRef, kSimpleKinds> refs;
  SimpleTypes() {
    for (int32_t kind = 0; kind < kSimpleKinds; ++kind) refs[size_t(kind)] = _Cindral_TypeRef(&objects[size_t(kind)]);
  }
};

const SimpleTypes& simple_types() {
  // Built on first use, so static objects elsewhere can ask for simple types while they are being
  // constructed.
  static const SimpleTypes types;
  return types;
}

using Visited = std::vector<std::pair<const _Cindral_IDL_BaseType*, const _Cindral_IDL_BaseType*>>;

// Declared early because comparison is mutually recursive: references lead to objects, objects to
// parameters, and parameters back to references.
bool refs_equal(const _Cindral_TypeRef& a, const _Cindral_TypeRef& b, Visited& visited);

// Only the field that belongs to the kind is compared. Two empty parameters are equal; a kind
// without a case makes the types different.
bool parameters_equal(const _Cindral_TypeParameter& p, const _Cindral_TypeParameter& q, Visited& visited) {
  if (p.kind != q.kind) return false;
  switch (p.kind) {
    case tk_null: return true;
    case tk_long:
    case tk_ulong:
    case tk_octet: return p.number == q.number;
    case tk_TypeCode: return refs_equal(*p.type, *q.type, visited);
    case tk_string: return *p.string == *q.string;
    default: return false;
  }
}

bool objects_equal(const _Cindral_IDL_BaseType& x, const _Cindral_IDL_BaseType& y, Visited& visited) {
  if (&x == &y) return true;
  // Equal parameter counts let one index serve both types. Ids and names are parameters too, so
  // structs with the same member types but different names are different.
  if (x.kind() != y.kind() || x.parameter_count() != y.parameter_count()) return false;
  for (uint32_t i = 0; i < x.parameter_count(); ++i) {
    if (!parameters_equal(y.parameter(i), x.parameter(i), visited)) return false;
  }
  return true;
}

// A pair met again is being compared further up, or was found equal: either
// way it counts as equal, which ends recursive types.
bool refs_equal(const _Cindral_TypeRef& a, const _Cindral_TypeRef& b, Visited& visited) {
  if (&a == &b) return true;
  if (a.is_empty() || b.is_empty()) return a.is_empty() && b.is_empty();
  const _Cindral_IDL_BaseType* x = a.type_object();
  const _Cindral_IDL_BaseType* y = b.type_object();
  if (x == y) return true;
  for (const auto& [seen_x, seen_y] : visited) {
    // Equality works both ways, so the pair matches in either order.
    if ((seen_x == x && seen_y == y) || (seen_x == y && seen_y == x)) return true;
  }
  // Recorded before its contents are compared, or a recursive type would never end. An unequal
  // pair fails the whole comparison, so it is never later taken as equal.
  visited.emplace_back(x, y);
  return objects_equal(*x, *y, visited);
}

// A wrapped sum would look small: UINT64_MAX - 3 plus 8 would give 4, where this answers
// UINT64_MAX.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The test for 0 guards the division.
uint64_t saturating_multiply(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The least wire size of each kind whose size does not depend on parameters.
constexpr std::array<uint8_t, tk_except + 1> kFixedMinimum = {
    0, 0,     // null, void
    2, 4,     // short, long
    2, 4,     // unsigned short, unsigned long
    4, 8,     // float, double
    1, 1, 1,  // boolean, char, octet
    4, 4,     // any and TypeCode: at least a kind
    0,        // Principal
    8,        // objref: a type id's count and a profile count
    0, 0,     // struct, union: from the members
    4, 4, 4,  // enum, string, sequence
    0, 0, 0,  // array, alias, except: from the parameters
};

// Adds up least sizes depth first: a struct of a long and a string needs 4 + 4 = 8, and an array
// of 10 such structs needs 80.
class WireMinimum {
 public:
  uint64_t of(const _Cindral_TypeRef& ref, int depth) {
    _Cindral_IDL_BaseType* type = ref.type_object();
    // A struct that directly contains itself ends here, and the saturating sums carry UINT64_MAX
    // up to it. Through a sequence the walk stops sooner, since a sequence counts as 4 whatever
    // its element.
    if (depth > CINDRAL_MAX_NESTING) return UINT64_MAX;
    for (const auto& [known, size] : known_) {
      if (known == type) return size;
    }
    const uint64_t size = measure(*type, depth);
    known_.emplace_back(type, size);
    return size;
  }

 private:
  uint64_t measure(_Cindral_IDL_BaseType& type, int depth) {
    if (auto* record = cindral_type_cast<_Cindral_IDL_StructType>(&type)) return members(*record, depth);
    if (auto* record = cindral_type_cast<_Cindral_IDL_ExceptType>(&type)) return members(*record, depth);
    if (auto* array = cindral_type_cast<_Cindral_IDL_ArrayType>(&type)) {
      return saturating_multiply(array->length(), of(array->element(), depth + 1));
    }
    if (auto* alias = cindral_type_cast<_Cindral_IDL_AliasType>(&type)) return of(alias->aliased(), depth + 1);
    // Only the discriminator counts, which keeps the result a lower bound whichever member is
    // chosen.
    if (auto* choice = cindral_type_cast<_Cindral_IDL_UnionType>(&type)) return of(choice->discriminator(), depth + 1);
    const int32_t kind = type.kind();
    // A kind outside the table answers 0, which claims nothing about its size.
    return kind >= 0 && kind <= tk_except ? kFixedMinimum[size_t(kind)] : 0;
  }
  uint64_t members(const _Cindral_IDL_StructType& record, int depth) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < record.member_count(); ++i) total = saturating_add(total, of(record.member_type(i), depth + 1));
    return total;
  }

  // Types already measured: a type met many times is measured once.
  std::vector<std::pair<const _Cindral_IDL_BaseType*, uint64_t>> known_;
};

}  // namespace

_Cindral_TypeRef::_Cindral_TypeRef() = default;

_Cindral_TypeRef::_Cindral_TypeRef(_Cindral_IDL_BaseType* type) : type_(type) {
  // Only heap types are counted; for static ones owns_ stays empty.
  if (type_ != nullptr && type_->heap() != 0) owns_ = _Cindral_Counted<_Cindral_IDL_BaseType>(type_);
}

// Copies from the pointer, not from owns_, so a copy of an uncounted reference to a heap type does
// take a count.
_Cindral_TypeRef::_Cindral_TypeRef(const _Cindral_TypeRef& other) : _Cindral_TypeRef(other.type_) {}

_Cindral_TypeRef& _Cindral_TypeRef::operator=(const _Cindral_TypeRef& other) {
  _Cindral_TypeRef copy(other.type_);  // counts before the old count goes: other may be this
  type_ = copy.type_;
  owns_ = std::move(copy.owns_);
  return *this;
}

_Cindral_TypeRef::~_Cindral_TypeRef() = default;

// For a recursive type's reference to what contains it. Something else must keep `type` alive, as
// no count is taken.
void _Cindral_TypeRef::refer_without_count(_Cindral_IDL_BaseType* type) {
  owns_.reset();
  type_ = type;
}

// type_ stays set, so the reference remains usable as long as the type's group lives.
void _Cindral_TypeRef::drop_count() { owns_.reset(); }

int32_t _Cindral_TypeRef::kind() const { return type_ != nullptr ? type_->kind() : tk_null; }

// Never null: an empty reference answers the shared object of kind 0, so callers can use the
// result without a check.
_Cindral_IDL_BaseType* _Cindral_TypeRef::type_object() const {
  return type_ != nullptr ? type_ : const_cast<_Cindral_IDL_SimpleType*>(&simple_types().objects[0]);
}

// Without memory for the pairs being compared the types cannot be told
// equal: they count as different.
bool _Cindral_TypeRef::equal(const _Cindral_TypeRef& a, const _Cindral_TypeRef& b) {
  if (&a == &b) return true;
  try {
    Visited visited;
    return refs_equal(a, b, visited);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

const _Cindral_TypeRef& _Cindral_TypeRef::simple(int32_t kind) {
  static const _Cindral_TypeRef empty;
  // A kind outside 0 to 12, such as 13, gets an empty reference.
  return kind >= 0 && kind < kSimpleKinds ? simple_types().refs[size_t(kind)] : empty;
}

const _Cindral_TypeRef& _Cindral_TypeRef::_type() { return simple(tk_TypeCode); }

const _Cindral_Representation& _Cindral_TypeRef::_representation() {
  static const _Cindral_Representation representation =
      _Cindral_CoreMapping::instance().make_representation(_type(), 0, nullptr);
  return representation;
}

_Cindral_TypeRef* _Cindral_TypeRef::extract(const _Cindral_ValueHolder& holder) {
  return static_cast<_Cindral_TypeRef*>(holder.cast(class_id()));
}

_Cindral_ValueHolder _Cindral_TypeRef::_factory(const _Cindral_Representation&) {
  return cindral_new_value<_Cindral_TypeRef>();
}

const _Cindral_Representation& _Cindral_TypeRef::representation() const { return _representation(); }

void* _Cindral_TypeRef::narrow(const _Cindral_Representation& asked) {
  return narrow_to(this, _representation(), asked);
}

_Cindral_ValueHolder _Cindral_TypeRef::clone() const { return cindral_new_value<_Cindral_TypeRef>(*this); }

// The pointer returned for this class's id is a _Cindral_TypeRef, which is what extract relies on
// when it casts back from void*.
void* _Cindral_TypeRef::cast(_Cindral_ClassId id) { return id == class_id() ? this : _Cindral_TxType::cast(id); }

// Follows aliases to the first type that is not one. A chain longer than the nesting limit, or one
// that loops, gives an empty reference instead of running on.
_Cindral_TypeRef cindral_resolve_alias(const _Cindral_TypeRef& type) {
  _Cindral_TypeRef resolved = type;
  for (int depth = 0; depth <= CINDRAL_MAX_NESTING; ++depth) {
    const auto* alias = cindral_type_cast<_Cindral_IDL_AliasType>(resolved);
    if (alias == nullptr) return resolved;
    // The new reference takes its count before the old one is let go, because releasing the alias
    // may free the reference being followed.
    resolved = _Cindral_TypeRef(alias->aliased());
  }
  return _Cindral_TypeRef();
}

// Sizes are remembered within one call only, so a later call measures the type afresh.
uint64_t cindral_wire_minimum(const _Cindral_TypeRef& type) { return WireMinimum().of(type, 0); }
