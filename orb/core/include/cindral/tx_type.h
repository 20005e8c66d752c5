// The transmissible value: every value the broker can put on the wire, hold in
// an argument, an any or a generic value derives from _Cindral_TxType. Value
// classes share one _Cindral_TxType part through virtual inheritance.
//
// Class identity is the broker's own: each class that takes part in `cast`
// has an id (the address of a tag of its own) and answers `cast` with its own
// sub-object for its id, otherwise asks its bases; _Cindral_TxType answers
// null. `narrow` (by representation) comes with the representations.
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

class _Cindral_TxType {
 public:
  virtual ~_Cindral_TxType() = default;

  // Deletes a heap value; null is ignored.
  static void destroy(_Cindral_TxType* value) { delete value; }

  // Writes the value; true on success.
  virtual bool marshal(_Cindral_Transport_OutStream& out) = 0;
  // Reads the value in place; true on success.
  virtual bool unmarshal(_Cindral_Transport_InStream& in) = 0;
  // The sub-object of the class with the given id, or null.
  virtual void* cast(_Cindral_ClassId) { return nullptr; }

 protected:
  _Cindral_TxType() = default;
  _Cindral_TxType(const _Cindral_TxType&) = default;
  _Cindral_TxType& operator=(const _Cindral_TxType&) = default;
};

// The value seen as a T (a class with a static class_id()), or null.
template <class T>
T* cindral_cast(_Cindral_TxType* value) {
  return value != nullptr ? static_cast<T*>(value->cast(T::class_id())) : nullptr;
}
