// Generic sequences and arrays: elements of the element type of the
// representation's type, in owned holders.
#include "cindral/generic.h"

#include "cindral/idl_types.h"
#include "generic_build.h"
#include "read_part.h"

// Aliases are removed once, here, so that the element type is later read from the sequence type
// itself.
_Cindral_GenericSequence::_Cindral_GenericSequence(const _Cindral_Representation& representation)
    : representation_(cindral_without_alias(representation)) {}

_Cindral_GenericSequence::_Cindral_GenericSequence(const _Cindral_GenericSequence& other)
    : _Cindral_TxType(other),
      _Cindral_SequenceBase(other),
      _Cindral_AddressableSequence(other),
      representation_(other.representation_),
      elements_(other.elements_) {}

_Cindral_ValueHolder _Cindral_GenericSequence::_factory(const _Cindral_Representation& representation) {
  return cindral_new_value<_Cindral_GenericSequence>(representation);
}

// Shrinking releases the tail, and growing adds default elements. If growth fails, the sequence
// keeps its old length: going from 3 to 10, a failure at index 7 drops elements 3 to 6 again.
bool _Cindral_GenericSequence::set_length(uint32_t count) {
  return elements_.resize(count, representation_.mapping(),
                          [this](uint32_t) -> const _Cindral_TypeRef& { return element_type(); });
}

// An index at or past the end is refused and does not grow the sequence. So is a value whose type
// differs from the element type once aliases are resolved on both sides.
bool _Cindral_GenericSequence::set_element(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) {
  return elements_.set(index, value, mode, element_type());
}

// Writes the elements alone; their count is not written here. An empty element fails unless the
// element type is null or void.
bool _Cindral_GenericSequence::marshal_elements(_Cindral_Transport_OutStream& out) {
  return cindral_each(length(), [&](uint32_t i) { return elements_.marshal(i, out, element_type()); });
}

_Cindral_ValueHolder _Cindral_GenericSequence::clone() const {
  return cindral_new_value<_Cindral_GenericSequence>(*this);
}

void* _Cindral_GenericSequence::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_AddressableSequence::cast(id);
}

_Cindral_GenericArray::_Cindral_GenericArray(const _Cindral_Representation& representation)
    : representation_(cindral_without_alias(representation)) {
  // An array has its full length from the start. A resize that fails is not reported here but
  // leaves no elements at all, which marshal and unmarshal notice by comparing sizes.
  elements_.resize(length(), representation_.mapping(),
                   [this](uint32_t) -> const _Cindral_TypeRef& { return element_type(); });
}

_Cindral_GenericArray::_Cindral_GenericArray(const _Cindral_GenericArray& other)
    : _Cindral_TxType(other),
      _Cindral_ArrayBase(other),
      _Cindral_AddressableArray(other),
      representation_(other.representation_),
      elements_(other.elements_) {}

_Cindral_ValueHolder _Cindral_GenericArray::_factory(const _Cindral_Representation& representation) {
  return cindral_new_value<_Cindral_GenericArray>(representation);
}

bool _Cindral_GenericArray::set_element(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) {
  return elements_.set(index, value, mode, element_type());
}

bool _Cindral_GenericArray::marshal(_Cindral_Transport_OutStream& out) {
  // An array of length 5 whose elements could not be made has size 0 and is not written, while one
  // of length 0 passes.
  return elements_.size() == length() &&
         cindral_each(length(), [&](uint32_t i) { return elements_.marshal(i, out, element_type()); });
}

bool _Cindral_GenericArray::unmarshal(_Cindral_Transport_InStream& in) {
  // Checked before the base touches the stream, so a refusal here consumes nothing.
  return elements_.size() == length() && _Cindral_AddressableArray::unmarshal(in);
}

_Cindral_ValueHolder _Cindral_GenericArray::clone() const { return cindral_new_value<_Cindral_GenericArray>(*this); }

void* _Cindral_GenericArray::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_AddressableArray::cast(id);
}
