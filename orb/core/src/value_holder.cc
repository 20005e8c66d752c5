/*
 * Gives one handle for a value that is empty, a cell of a simple kind, or an object, and chooses
 * each operation by that state. Cells are served from a table that supplies size, writer and
 * reader by kind, while objects do the work themselves or are passed to the stream. The from_
 * functions wrap storage that the caller provides, whereas new_cell() allocates it. The caller has
 * to know which holders own their value, because release_value() frees a cell without asking where
 * it came from.
 */
#include "cindral/value_holder.h"

#include "cindral/mapping.h"
#include "cindral/representation.h"
#include "cindral/transport_stream.h"

#include <cstring>
#include <new>

namespace {

// How a cell of each simple kind is sized, written and read.
struct CellKind {
  size_t size;
  bool (*put)(_Cindral_Transport_OutStream& out, const void* cell);
  bool (*get)(_Cindral_Transport_InStream& in, void* cell);
};

// The stream method is a template argument, so each instantiation is an ordinary function with the
// signature that CellKind points to. The cell must really hold a T, since the cast cannot check
// it.
template <class T, bool (_Cindral_Transport_OutStream::*Put)(T)>
bool put_cell(_Cindral_Transport_OutStream& out, const void* cell) {
  return (out.*Put)(*static_cast<const T*>(cell));
}

template <class T, bool (_Cindral_Transport_InStream::*Get)(T&)>
bool get_cell(_Cindral_Transport_InStream& in, void* cell) {
  return (in.*Get)(*static_cast<T*>(cell));
}

// One T fixes the size and the argument types of both stream methods, so a row whose writer and
// reader disagree about the cell does not compile.
template <class T, bool (_Cindral_Transport_OutStream::*Put)(T), bool (_Cindral_Transport_InStream::*Get)(T&)>
constexpr CellKind cell_kind_of() {
  return {sizeof(T), put_cell<T, Put>, get_cell<T, Get>};
}

using Out = _Cindral_Transport_OutStream;
using In = _Cindral_Transport_InStream;

// Indexed by kind - 2.
constexpr CellKind kCells[] = {
    cell_kind_of<int16_t, &Out::put_short, &In::get_short>(),
    cell_kind_of<int32_t, &Out::put_long, &In::get_long>(),
    cell_kind_of<uint16_t, &Out::put_ushort, &In::get_ushort>(),
    cell_kind_of<uint32_t, &Out::put_ulong, &In::get_ulong>(),
    cell_kind_of<float, &Out::put_float, &In::get_float>(),
    cell_kind_of<double, &Out::put_double, &In::get_double>(),
    cell_kind_of<int32_t, &Out::put_boolean, &In::get_boolean>(),
    cell_kind_of<char, &Out::put_char, &In::get_char>(),
    cell_kind_of<uint8_t, &Out::put_octet, &In::get_octet>(),
};

// Has to be asked before cell_of(), which does not check its index. Null, void and the constructed
// kinds have no row.
bool has_cell(int32_t kind) { return kind >= tk_short && kind <= tk_octet; }

// The rows must stay in the order of the kind numbers: tk_short, which is 2, gives row 0, and
// tk_octet gives the last of the nine rows, 8.
const CellKind& cell_of(int32_t kind) { return kCells[kind - tk_short]; }

}  // namespace

_Cindral_ValueHolder _Cindral_ValueHolder::of_cell(int32_t kind, void* cell) {
  return {&_Cindral_Representation::simple(kind, 1), kCell, cell};
}

// The representation of a kind's cells, looked up once per kind: the stubs
// make a holder for every argument of every call.
template <int32_t Kind>
_Cindral_ValueHolder _Cindral_ValueHolder::of_cell(void* cell) {
  static const _Cindral_Representation* const representation = &_Cindral_Representation::simple(Kind, 1);
  return {representation, kCell, cell};
}

_Cindral_ValueHolder _Cindral_ValueHolder::from_short(int16_t* cell) { return of_cell<tk_short>(cell); }
_Cindral_ValueHolder _Cindral_ValueHolder::from_long(int32_t* cell) { return of_cell<tk_long>(cell); }
_Cindral_ValueHolder _Cindral_ValueHolder::from_ushort(uint16_t* cell) { return of_cell<tk_ushort>(cell); }
_Cindral_ValueHolder _Cindral_ValueHolder::from_ulong(uint32_t* cell) { return of_cell<tk_ulong>(cell); }
_Cindral_ValueHolder _Cindral_ValueHolder::from_float(float* cell) { return of_cell<tk_float>(cell); }
_Cindral_ValueHolder _Cindral_ValueHolder::from_double(double* cell) { return of_cell<tk_double>(cell); }
_Cindral_ValueHolder _Cindral_ValueHolder::from_boolean(int32_t* cell) { return of_cell<tk_boolean>(cell); }
_Cindral_ValueHolder _Cindral_ValueHolder::from_char(char* cell) { return of_cell<tk_char>(cell); }
_Cindral_ValueHolder _Cindral_ValueHolder::from_octet(uint8_t* cell) { return of_cell<tk_octet>(cell); }

_Cindral_ValueHolder _Cindral_ValueHolder::from_object(_Cindral_TxType* object) {
  return {nullptr, kObject, object};
}

// Makes a zeroed cell on the heap, to be freed with release_value(). The result is empty both for
// a kind without a cell and when memory runs out, so callers test is_empty().
_Cindral_ValueHolder _Cindral_ValueHolder::new_cell(int32_t kind) {
  if (!has_cell(kind)) return {};
  void* cell = ::operator new(cell_of(kind).size, std::nothrow);
  if (cell == nullptr) return {};
  std::memset(cell, 0, cell_of(kind).size);
  return of_cell(kind, cell);
}

// Only for a holder in the cell state: from_object() leaves representation_ null, and an empty
// holder has no kind either. The callers here check state_ first.
int32_t _Cindral_ValueHolder::cell_kind() const { return representation_->type().kind(); }

const _Cindral_Representation& _Cindral_ValueHolder::representation() const {
  switch (state_) {
    case kCell: return *representation_;
    case kObject: return object()->representation();
    default: return _Cindral_Representation::empty();
  }
}

// A cell is given out only under exactly its own representation, so a long is not handed out as an
// unsigned long. An object decides through its own narrow(). Null means that the value cannot be
// had as the type asked for.
void* _Cindral_ValueHolder::get(const _Cindral_Representation& asked) const {
  switch (state_) {
    case kCell: return has_cell(cell_kind()) && *representation_ == asked ? data_ : nullptr;
    case kObject: return object()->narrow(asked);
    default: return nullptr;
  }
}

void* _Cindral_ValueHolder::extract_simple(int32_t kind) const {
  // Uses the same arguments, kind and 1, as of_cell() does, so that the comparison in get()
  // matches for a cell of this kind.
  return get(_Cindral_Representation::simple(kind, 1));
}

void* _Cindral_ValueHolder::cast(_Cindral_ClassId id) const {
  return state_ == kObject ? object()->cast(id) : nullptr;
}

bool _Cindral_ValueHolder::marshal(_Cindral_Transport_OutStream& out) const {
  switch (state_) {
    case kEmpty: return true;
    case kObject: return out.put_object(*object());
    default: break;
  }
  const int32_t kind = cell_kind();
  // Null and void have no content on the wire, so there is nothing to write and that is success.
  // Other kinds without a cell fail.
  if (kind == tk_null || kind == tk_void) return true;
  return has_cell(kind) && cell_of(kind).put(out, data_);
}

// Reads into the storage the holder already points to and allocates no cell, so a cell has to
// exist before this is called.
bool _Cindral_ValueHolder::unmarshal(_Cindral_Transport_InStream& in) const {
  switch (state_) {
    case kEmpty: return true;
    case kObject: return in.get_object(*object());
    default: break;
  }
  const int32_t kind = cell_kind();
  if (kind == tk_null || kind == tk_void) return true;
  return has_cell(kind) && cell_of(kind).get(in, data_);
}

void _Cindral_ValueHolder::release_value() {
  // Pairs with the operator new in new_cell(). A holder that a from_ function wrapped around a
  // local variable must not come here. The holder ends up empty, so releasing it a second time
  // does nothing.
  if (state_ == kCell && has_cell(cell_kind())) ::operator delete(data_);
  if (state_ == kObject) _Cindral_TxType::destroy(object());
  *this = {};
}

// Copies a cell byte for byte into new storage, which the caller then has to release. A cell of
// kind null or void gives an empty holder, and so does a failed allocation.
_Cindral_ValueHolder _Cindral_ValueHolder::clone() const {
  if (state_ == kObject) return object()->clone();
  if (state_ != kCell || !has_cell(cell_kind())) return {};
  _Cindral_ValueHolder copy = new_cell(cell_kind());
  if (!copy.is_empty()) std::memcpy(copy.data_, data_, cell_of(cell_kind()).size);
  return copy;
}

// Compares identity, not content: two long cells that both hold 5 at different addresses are
// unequal. Null and void cells carry no content, so there the kind alone decides.
bool operator==(const _Cindral_ValueHolder& a, const _Cindral_ValueHolder& b) {
  if (a.state_ != b.state_) return false;
  switch (a.state_) {
    case _Cindral_ValueHolder::kEmpty: return true;
    case _Cindral_ValueHolder::kObject: return a.data_ == b.data_;
    default: break;
  }
  const int32_t kind = a.cell_kind();
  if (kind != b.cell_kind()) return false;
  if (kind == tk_null || kind == tk_void) return true;
  return has_cell(kind) && a.data_ == b.data_;
}
