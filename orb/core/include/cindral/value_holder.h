// The handle by which every value is marshalled, passed and kept: empty, a
// plain cell of a simple kind (with the representation that says which), or
// a value object (which answers for its own representation). A holder is
// copied by value and owns nothing by itself: whoever made it decides who
// releases what it points to, once, with release_value. Holders from
// factories, clone and reads own their value; holders made from the address
// of a caller's variable borrow it.
#pragma once
#include "cindral/tx_type.h"

#include <cstdint>
#include <new>
#include <utility>

class _Cindral_ValueHolder {
 public:
  enum State : int32_t { kEmpty = 0, kCell = 1, kObject = 2 };

  _Cindral_ValueHolder() = default;
  static _Cindral_ValueHolder make_empty() { return {}; }
  // A cell at the given address, with the variant-1 representation of its kind.
  static _Cindral_ValueHolder from_short(int16_t* cell);
  static _Cindral_ValueHolder from_long(int32_t* cell);
  static _Cindral_ValueHolder from_ushort(uint16_t* cell);
  static _Cindral_ValueHolder from_ulong(uint32_t* cell);
  static _Cindral_ValueHolder from_float(float* cell);
  static _Cindral_ValueHolder from_double(double* cell);
  static _Cindral_ValueHolder from_boolean(int32_t* cell);  // 0 false, anything else true
  static _Cindral_ValueHolder from_char(char* cell);
  static _Cindral_ValueHolder from_octet(uint8_t* cell);
  static _Cindral_ValueHolder from_object(_Cindral_TxType* object);
  // A new heap cell of a simple kind (2-10) set to zero, in a holder that
  // owns it; empty for other kinds or when no memory can be had.
  static _Cindral_ValueHolder new_cell(int32_t kind);

  State state() const { return state_; }
  bool is_empty() const { return state_ == kEmpty; }
  const _Cindral_Representation& representation() const;
  // The value object, or null.
  _Cindral_TxType* object() const { return state_ == kObject ? static_cast<_Cindral_TxType*>(data_) : nullptr; }
  // The cell's address, or null.
  void* cell() const { return state_ == kCell ? data_ : nullptr; }

  // The held value seen as `asked` (a cell only when the representations are
  // equal; an object through its narrow), or null.
  void* get(const _Cindral_Representation& asked) const;
  // The cell of a simple kind, through its variant-1 representation.
  void* extract_simple(int32_t kind) const;
  void* cast(_Cindral_ClassId id) const;

  // Writes the value: nothing for an empty holder, the cell by its kind, or
  // the object itself.
  bool marshal(_Cindral_Transport_OutStream& out) const;
  // Reads into the cell or object in place.
  bool unmarshal(_Cindral_Transport_InStream& in) const;
  // Frees a heap cell or destroys the object; the holder becomes empty.
  void release_value();
  // A holder that owns a new copy; empty when none could be made.
  _Cindral_ValueHolder clone() const;
  // The same three words: the receiver takes over what this holder points to.
  _Cindral_ValueHolder adopt() const { return *this; }
  // What a keeper stores for a holder handed over in `mode`: the holder
  // itself for adopt (1), else a clone.
  _Cindral_ValueHolder keep(int32_t mode) const { return mode == CINDRAL_ADOPT ? adopt() : clone(); }
  // Stores the source's value into what this holder holds, converting
  // between representations item by item.
  bool assign(const _Cindral_ValueHolder& source) const;

  // Identity, not value: the same state and the same cell or object.
  friend bool operator==(const _Cindral_ValueHolder& a, const _Cindral_ValueHolder& b);

 private:
  _Cindral_ValueHolder(const _Cindral_Representation* representation, State state, void* data)
      : representation_(representation), state_(state), data_(data) {}
  static _Cindral_ValueHolder of_cell(int32_t kind, void* cell);
  template <int32_t Kind>
  static _Cindral_ValueHolder of_cell(void* cell);
  int32_t cell_kind() const;

  const _Cindral_Representation* representation_ = nullptr;  // state 1 only
  State state_ = kEmpty;
  void* data_ = nullptr;
};

// A new heap T made from `args`, in a holder that owns it; empty when no
// memory can be had, also when a copy that cannot be made whole throws.
template <class T, class... Args>
_Cindral_ValueHolder cindral_new_value(Args&&... args) {
  try {
    T* made = new (std::nothrow) T(std::forward<Args>(args)...);
    return made != nullptr ? _Cindral_ValueHolder::from_object(made) : _Cindral_ValueHolder();
  } catch (const std::bad_alloc&) {
    return _Cindral_ValueHolder();
  }
}
