// The broker's list and its iterator. Elements are copies of the values put
// in (a handle element holds its own reference) and compare with the element
// type's ==, which for pointers and handles is identity.
#pragma once
#include <cstdint>
#include <iterator>
#include <list>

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
  // keeps each profile once).
  // Inserts the other list's elements at the front, keeping their order.
  virtual void prepend_all(const ZOTL_List& other) {
    const std::list<T> copy = other.items_;  // the other list may be this one
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) push_front(*it);
  }
  virtual void push_front(const T& value) { items_.push_front(value); }
  virtual void append_all(const ZOTL_List& other) {
    const std::list<T> copy = other.items_;
    for (const T& value : copy) push_back(value);
  }
  virtual void push_back(const T& value) { items_.push_back(value); }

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
