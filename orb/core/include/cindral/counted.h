// A counted handle: null, or one reference on an object that counts its own
// references (add_ref or retain, and release). The broker's shared things
// are held so: object records, octet-sequence and string bodies, heap type
// objects, servant records, clients and connections. Copies add a reference
// and moves take one over; assignment takes the new reference before it lets
// go of the old one, so assigning a handle to itself, or to another handle on
// the same object, never frees what it holds.
//
// T may be incomplete where a handle is declared: the counting functions are
// instantiated only where they are used, and there T must be complete.
#pragma once
#include <cstddef>
#include <utility>

template <class T>
class _Cindral_Counted {
 public:
  _Cindral_Counted() = default;
  // Adds a reference of its own.
  explicit _Cindral_Counted(T* object) : object_(object) {
    if (object_ != nullptr) retain(object_);
  }
  // Takes over a reference the caller holds (one a maker handed out).
  static _Cindral_Counted adopt(T* object) {
    _Cindral_Counted handle;
    handle.object_ = object;
    return handle;
  }
  _Cindral_Counted(const _Cindral_Counted& other) : _Cindral_Counted(other.object_) {}
  _Cindral_Counted(_Cindral_Counted&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // `other` is a copy (or the moved handle): the old object goes with it.
  _Cindral_Counted& operator=(_Cindral_Counted other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~_Cindral_Counted() {
    if (object_ != nullptr) object_->release();
  }

  // Lets go of the object; the handle is null.
  void reset() { *this = _Cindral_Counted(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  bool is_null() const { return object_ == nullptr; }

  // Identity: the same object, or none.
  friend bool operator==(const _Cindral_Counted& a, const _Cindral_Counted& b) { return a.object_ == b.object_; }
  friend bool operator==(const _Cindral_Counted& a, const T* b) { return a.object_ == b; }
  friend bool operator==(const _Cindral_Counted& a, std::nullptr_t) { return a.object_ == nullptr; }

 private:
  static void retain(T* object) {
    if constexpr (requires { object->add_ref(); }) {
      object->add_ref();
    } else {
      object->retain();
    }
  }

  T* object_ = nullptr;
};

class _Cindral_Transport_RPC_Client;
class _Cindral_Transport_ListeningPoint;
using _Cindral_ClientRef = _Cindral_Counted<_Cindral_Transport_RPC_Client>;
using _Cindral_ConnectionRef = _Cindral_Counted<_Cindral_Transport_ListeningPoint>;
