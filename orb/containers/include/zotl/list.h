// The broker's list and its iterator. Elements are copies of the values put
// in (a handle element holds its own reference) and compare with the element
// type's ==, which for pointers and handles is identity.
#pragma once
#include <cstdint>
#include <iterator>
#include <list>
#include <new>

template <class T>
class ZOTL_ListIter;

template <class T>
class ZOTL_List {
 public:
  ZOTL_List() = default;
  ZOTL_List(const ZOTL_List&) = default;
  ZOTL_List& operator=(const ZOTL_List&) = default;
  virtual ~ZOTL_List() = default;

  // The additions are virtual: a list may refuse elements (the profile list
  // keeps each profile once). Each answers false, and leaves the list as it
  // was, when no memory can be had.
  // Inserts the other list's elements at the front, keeping their order.
  virtual bool prepend_all(const ZOTL_List& other) {
    std::list<T> copy;  // the other list may be this one
    if (!changed([&] { copy = other.items_; })) return false;
    items_.splice(items_.begin(), copy);
    return true;
  }
  virtual bool push_front(const T& value) {
    return changed([&] { items_.push_front(value); });
  }
  virtual bool append_all(const ZOTL_List& other) {
    std::list<T> copy;
    if (!changed([&] { copy = other.items_; })) return false;
    items_.splice(items_.end(), copy);
    return true;
  }
  virtual bool push_back(const T& value) {
    return changed([&] { items_.push_back(value); });
  }

  // Removes the first element, giving it when out is not null; false when empty.
  bool pop_front(T* out = nullptr) {
    if (items_.empty()) return false;
    if (out != nullptr) *out = items_.front();
    items_.pop_front();
    return true;
  }
  bool pop_back(T* out = nullptr) {
    if (items_.empty()) return false;
    if (out != nullptr) *out = items_.back();
    items_.pop_back();
    return true;
  }
  // Removes the first element equal to value.
  bool remove(const T& value) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (*it == value) {
        items_.erase(it);
        return true;
      }
    return false;
  }
  bool contains(const T& value) const {
    for (const T& item : items_)
      if (item == value) return true;
    return false;
  }
  // The first element, borrowed, or null when empty.
  const T* front() const { return items_.empty() ? nullptr : &items_.front(); }
  bool first(T* out) const {
    if (items_.empty()) return false;
    *out = items_.front();
    return true;
  }
  bool last(T* out) const {
    if (items_.empty()) return false;
    *out = items_.back();
    return true;
  }
  int32_t count() const { return int32_t(items_.size()); }

 private:
  friend class ZOTL_ListIter<T>;
  // Runs a change that allocates; false when the memory cannot be had (a
  // failed allocation leaves a std::list as it was).
  template <class Change>
  static bool changed(Change change) {
    try {
      change();
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  std::list<T> items_;
};

// The concrete list the broker instantiates.
template <class T>
using ZOTL_ListNC = ZOTL_List<T>;

// Walks a list in either direction. Past either end there is no current
// element; a step from there wraps to the other end. Removing other elements
// of the list does not disturb the iterator.
template <class T>
class ZOTL_ListIter {
 public:
  explicit ZOTL_ListIter(ZOTL_List<T>& list) : list_(&list.items_), current_(list_->begin()) {}

  bool address(T** out) {
    if (current_ == list_->end()) return false;
    *out = &*current_;
    return true;
  }
  bool current(T* out) const {
    if (current_ == list_->end()) return false;
    *out = *current_;
    return true;
  }
  // Moves back; true when there was a current element to move from.
  bool previous() {
    if (current_ == list_->end()) {
      if (!list_->empty()) current_ = std::prev(list_->end());
      return false;
    }
    current_ = current_ == list_->begin() ? list_->end() : std::prev(current_);
    return true;
  }
  // Moves on; true when there was a current element to move from.
  bool next() {
    if (current_ == list_->end()) {
      current_ = list_->begin();
      return false;
    }
    ++current_;
    return true;
  }

 private:
  std::list<T>* list_;
  typename std::list<T>::iterator current_;  // end() when there is none
};
