// A counted handle: null, or one reference on an object that counts its
// own references through add_ref and release. Clients and connections are
// handed out so, and may be kept on any thread for as long as needed.
#pragma once
#include <cstddef>
#include <utility>

template <class T>
class _Cindral_Counted {
 public:
  _Cindral_Counted() = default;
  // Adds a reference of its own.
  explicit _Cindral_Counted(T* object) : object_(object) {
    if (object_ != nullptr) object_->add_ref();
  }
  _Cindral_Counted(const _Cindral_Counted& other) : _Cindral_Counted(other.object_) {}
  _Cindral_Counted(_Cindral_Counted&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  _Cindral_Counted& operator=(_Cindral_Counted other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~_Cindral_Counted() {
    if (object_ != nullptr) object_->release();
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  bool is_null() const { return object_ == nullptr; }

  // Identity: the same object, or none.
  friend bool operator==(const _Cindral_Counted& a, const _Cindral_Counted& b) { return a.object_ == b.object_; }
  friend bool operator==(const _Cindral_Counted& a, const T* b) { return a.object_ == b; }
  friend bool operator==(const _Cindral_Counted& a, std::nullptr_t) { return a.object_ == nullptr; }

 private:
  T* object_ = nullptr;
};

class _Cindral_Transport_RPC_Client;
class _Cindral_Transport_ListeningPoint;
using _Cindral_ClientRef = _Cindral_Counted<_Cindral_Transport_RPC_Client>;
using _Cindral_ConnectionRef = _Cindral_Counted<_Cindral_Transport_ListeningPoint>;
