// The transmissible value: every value the broker can put on the wire, hold in
// an argument, an any or a generic value derives from _Cindral_TxType. Value
// classes share one _Cindral_TxType part through virtual inheritance.
//
// Class identity is the broker's own: each class that takes part in `cast`
// has an id (the address of a tag of its own) and answers `cast` with its own
// sub-object for its id, otherwise asks its bases; _Cindral_TxType answers
// null. What a value *is* (a type under a mapping) is asked with `narrow` and
// a representation.
#pragma once
#include <cstdint>

using _Cindral_ClassId = const void*;

template <class T>
inline constexpr char cindral_class_tag = 0;

// The class id of T: stable for the process, distinct for each class.
template <class T>
constexpr _Cindral_ClassId cindral_class_id() {
  return &cindral_class_tag<T>;
}

// What a receiver does with a value, buffer or exception handed to it.
enum _Cindral_Ownership : int32_t {
  CINDRAL_COPY = 0,    // the receiver makes and owns its own copy
  CINDRAL_ADOPT = 1,   // the receiver takes it over and frees it
  CINDRAL_BORROW = 2,  // the receiver refers to it; the caller keeps it alive
};

class _Cindral_Transport_OutStream;
class _Cindral_Transport_InStream;
class _Cindral_Representation;
class _Cindral_TypeRef;
class _Cindral_ValueHolder;

class _Cindral_TxType {
 public:
  virtual ~_Cindral_TxType() = default;

  // Deletes a heap value; null is ignored.
  static void destroy(_Cindral_TxType* value) { delete value; }

  // Writes the value; true on success.
  virtual bool marshal(_Cindral_Transport_OutStream& out) = 0;
  // Reads the value in place; true on success.
  virtual bool unmarshal(_Cindral_Transport_InStream& in) = 0;
  // The class's type under the mapping that made the class.
  virtual const _Cindral_Representation& representation() const = 0;
  // The type inside the representation.
  const _Cindral_TypeRef& type() const;
  // This value seen as the class that `asked` stands for, or null.
  virtual void* narrow(const _Cindral_Representation& asked) = 0;
  // Replaces the contents by the holder's value: whatever the source's class
  // or mapping, it works when both write and read the same primitive items.
  // A failed assignment may leave the value partly overwritten.
  virtual bool assign(const _Cindral_ValueHolder& source);
  // A new heap copy in a holder that owns it; an empty holder when no copy
  // could be made.
  virtual _Cindral_ValueHolder clone() const = 0;
  // The sub-object of the class with the given id, or null.
  virtual void* cast(_Cindral_ClassId) { return nullptr; }

 protected:
  _Cindral_TxType() = default;
  _Cindral_TxType(const _Cindral_TxType&) = default;
  _Cindral_TxType& operator=(const _Cindral_TxType&) = default;

  // The shared answer of `narrow`: `self` (the most-derived class, as the
  // caller will cast it back) when `asked` equals `own`, else null.
  static void* narrow_to(void* self, const _Cindral_Representation& own,
                         const _Cindral_Representation& asked);
};

// The value seen as a T (a class with a static class_id()), or null.
template <class T>
T* cindral_cast(_Cindral_TxType* value) {
  return value != nullptr ? static_cast<T*>(value->cast(T::class_id())) : nullptr;
}
