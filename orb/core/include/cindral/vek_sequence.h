// The language mapping's sequences and arrays of a given element class: the
// elements live by value (in chunked storage for sequences, inline for
// arrays) and are reached in place through holders. An element class is a
// number (its holder is a cell of its kind) or a generated record (a class
// with the static _type and extract of the record family).
#pragma once
#include "cindral/array_base.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/ms_seq.h"
#include "cindral/octet_sequence.h"
#include "cindral/sequence_base.h"

#include <array>
#include <cstdint>

// How the mapping reaches an element of class T; records by default.
template <class T>
struct _VEK_ElementTraits {
  static const _Cindral_TypeRef& type() { return T::_type(); }
  static _Cindral_ValueHolder reference(T& element) { return _Cindral_ValueHolder::from_object(&element); }
  // Copies the holder's record into `element`; mode 1 then destroys the holder's record.
  static bool store(T& element, const _Cindral_ValueHolder& value, int32_t mode) {
    T* given = T::extract(value);
    if (given == nullptr) return false;
    if (given == &element) return true;
    element = *given;
    if (mode == CINDRAL_ADOPT) _Cindral_ValueHolder(value).release_value();
    return true;
  }
};

// Numbers: cells of one simple kind.
template <class T, int32_t Kind, _Cindral_ValueHolder (*From)(T*)>
struct _VEK_NumberTraits {
  static const _Cindral_TypeRef& type() { return _Cindral_TypeRef::simple(Kind); }
  static _Cindral_ValueHolder reference(T& element) { return From(&element); }
  static bool store(T& element, const _Cindral_ValueHolder& value, int32_t mode) {
    const T* cell = static_cast<const T*>(value.extract_simple(Kind));
    if (cell == nullptr) return false;
    element = *cell;
    if (mode == CINDRAL_ADOPT && cell != &element) _Cindral_ValueHolder(value).release_value();
    return true;
  }
};

template <>
struct _VEK_ElementTraits<int16_t> : _VEK_NumberTraits<int16_t, tk_short, _Cindral_ValueHolder::from_short> {};
template <>
struct _VEK_ElementTraits<int32_t> : _VEK_NumberTraits<int32_t, tk_long, _Cindral_ValueHolder::from_long> {};
template <>
struct _VEK_ElementTraits<uint16_t> : _VEK_NumberTraits<uint16_t, tk_ushort, _Cindral_ValueHolder::from_ushort> {};
template <>
struct _VEK_ElementTraits<uint32_t> : _VEK_NumberTraits<uint32_t, tk_ulong, _Cindral_ValueHolder::from_ulong> {};
template <>
struct _VEK_ElementTraits<float> : _VEK_NumberTraits<float, tk_float, _Cindral_ValueHolder::from_float> {};
template <>
struct _VEK_ElementTraits<double> : _VEK_NumberTraits<double, tk_double, _Cindral_ValueHolder::from_double> {};
template <>
struct _VEK_ElementTraits<char> : _VEK_NumberTraits<char, tk_char, _Cindral_ValueHolder::from_char> {};
template <>
struct _VEK_ElementTraits<unsigned char>
    : _VEK_NumberTraits<unsigned char, tk_octet, _Cindral_ValueHolder::from_octet> {};

// The static pattern every class of the language mapping shares: its
// representation (variant 1, with a factory of default values), `extract`,
// `narrow` and `clone`. `Self` has a static _type().
template <class Self>
struct _VEK_Static {
  static const _Cindral_Representation& representation() {
    static const _Cindral_Representation made =
        _VEK_Mapping::instance().make_representation(Self::_type(), 1, factory);
    return made;
  }
  static _Cindral_ValueHolder factory(const _Cindral_Representation&) { return cindral_new_value<Self>(); }
  static Self* extract(const _Cindral_ValueHolder& holder) {
    return static_cast<Self*>(holder.get(representation()));
  }
};

template <class T>
class _VEK_Sequence : public MS_Seq<T>, public virtual _Cindral_AddressableSequence {
  using Traits = _VEK_ElementTraits<T>;
  using Static = _VEK_Static<_VEK_Sequence>;

 public:
  _VEK_Sequence() = default;
  // A deep copy; empty when the storage cannot be had.
  _VEK_Sequence(const _VEK_Sequence& other)
      : _Cindral_TxType(other), _Cindral_SequenceBase(other), _Cindral_AddressableSequence(other), MS_Seq<T>() {
    *this = other;
  }
  _VEK_Sequence& operator=(const _VEK_Sequence& other) {
    if (this == &other) return *this;
    if (!MS_Seq<T>::set_length(other.length())) {
      MS_Seq<T>::set_length(0);
      return *this;
    }
    for (uint32_t i = 0; i < other.length(); ++i) (*this)[i] = other[i];
    return *this;
  }

  uint32_t length() const override { return MS_Seq<T>::length(); }
  bool set_length(uint32_t count) override { return MS_Seq<T>::set_length(count); }
  _Cindral_ValueHolder element_reference(uint32_t index) override {
    return index < length() ? Traits::reference((*this)[index]) : _Cindral_ValueHolder();
  }
  bool set_element(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) override {
    return index < length() && Traits::store((*this)[index], value, mode);
  }

  // An unbounded sequence of the element type.
  static const _Cindral_TypeRef& _type() {
    static _Cindral_IDL_SequenceType type(Traits::type(), 0, 0);
    static const _Cindral_TypeRef ref(&type);
    return ref;
  }
  static const _Cindral_Representation& _representation() { return Static::representation(); }
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& r) { return Static::factory(r); }
  static _VEK_Sequence* extract(const _Cindral_ValueHolder& holder) { return Static::extract(holder); }

  const _Cindral_Representation& representation() const override { return _representation(); }
  void* narrow(const _Cindral_Representation& asked) override { return narrow_to(this, _representation(), asked); }
  _Cindral_ValueHolder clone() const override { return cindral_new_value<_VEK_Sequence>(*this); }

 protected:
  size_t element_footprint() const override { return sizeof(T); }
};

template <uint32_t N, class T>
class _VEK_Array : public virtual _Cindral_AddressableArray {
  using Traits = _VEK_ElementTraits<T>;
  using Static = _VEK_Static<_VEK_Array>;

 public:
  // Elements start at zero (or default records).
  _VEK_Array() = default;
  _VEK_Array(const _VEK_Array& other)
      : _Cindral_TxType(other), _Cindral_ArrayBase(other), _Cindral_AddressableArray(other),
        elements_(other.elements_) {}
  _VEK_Array& operator=(const _VEK_Array& other) {
    elements_ = other.elements_;
    return *this;
  }

  T* buffer() { return elements_.data(); }
  const T* buffer() const { return elements_.data(); }
  T& operator[](uint32_t index) { return elements_[index]; }
  const T& operator[](uint32_t index) const { return elements_[index]; }

  _Cindral_ValueHolder element_reference(uint32_t index) override {
    return index < N ? Traits::reference(elements_[index]) : _Cindral_ValueHolder();
  }
  bool set_element(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) override {
    return index < N && Traits::store(elements_[index], value, mode);
  }

  static const _Cindral_TypeRef& _type() {
    static _Cindral_IDL_ArrayType type(Traits::type(), N, 0);
    static const _Cindral_TypeRef ref(&type);
    return ref;
  }
  static const _Cindral_Representation& _representation() { return Static::representation(); }
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& r) { return Static::factory(r); }
  static _VEK_Array* extract(const _Cindral_ValueHolder& holder) { return Static::extract(holder); }

  const _Cindral_Representation& representation() const override { return _representation(); }
  void* narrow(const _Cindral_Representation& asked) override {
    if (void* self = narrow_to(this, _representation(), asked)) return self;
    return _Cindral_AddressableArray::narrow(asked);
  }
  _Cindral_ValueHolder clone() const override { return cindral_new_value<_VEK_Array>(*this); }

 private:
  std::array<T, N> elements_{};
};
