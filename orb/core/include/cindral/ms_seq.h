// Chunked storage for sequences: a list of chunks that never move, so an
// element's address stays valid while the sequence grows. A chunk made for m
// elements holds max(m, 512 / sizeof(T)) of them, except the first chunk of a
// sequence sized at once, which holds exactly what was asked. Elements are
// value-initialised when their chunk is made. Access walks from a cursor, so
// ascending access costs one step per element; the writing form moves the
// cursor, the reading form does not (so several readers may share a sequence).
#pragma once
#include "cindral/limits.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

template <class T>
class MS_Seq {
 public:
  struct Chunk {
    Chunk* next = nullptr;
    std::unique_ptr<T[]> elements;
    uint32_t capacity = 0;
    uint32_t first_used = 0;
    uint32_t last_used = 0;  // inclusive
    bool owns_elements = true;

    uint32_t used() const { return last_used + 1 - first_used; }
  };

  // The fewest elements a chunk is made for.
  static constexpr uint32_t kSmallestChunk = sizeof(T) < 512 ? uint32_t(512 / sizeof(T)) : 1;

  MS_Seq() = default;
  MS_Seq(const MS_Seq&) = delete;
  MS_Seq& operator=(const MS_Seq&) = delete;
  virtual ~MS_Seq() { free_from(first_); }

  uint32_t length() const { return length_; }

  // Grows (new elements are value-initialised, or keep the values they had
  // when a shrink left them in their chunk) or shrinks to n elements. false,
  // with nothing changed, when the storage cannot be had.
  bool set_length(uint32_t n);
  // Appends a copy of `value`; its index, or -1 when there is no room.
  int64_t append(const T& value);

  // Element i; callers keep i below the length.
  T& operator[](uint32_t i);
  const T& operator[](uint32_t i) const;

  const Chunk* first_chunk() const { return first_; }

 private:
  static Chunk* new_chunk(uint32_t capacity, uint32_t used);
  static void free_from(Chunk* chunk);
  bool grow(uint32_t more);
  void shrink(uint32_t n);
  // The chunk holding element i, starting the walk at `from` (whose first
  // element has index `base`).
  static const Chunk* find(const Chunk* from, uint32_t base, uint32_t i, uint32_t& chunk_base);

  Chunk* first_ = nullptr;
  Chunk* last_ = nullptr;
  Chunk* cursor_ = nullptr;
  uint32_t cursor_base_ = 0;
  uint32_t length_ = 0;
};

template <class T>
typename MS_Seq<T>::Chunk* MS_Seq<T>::new_chunk(uint32_t capacity, uint32_t used) {
  if (size_t(capacity) > CINDRAL_MAX_SEQUENCE_STORAGE / sizeof(T)) return nullptr;
  std::unique_ptr<Chunk> chunk(new (std::nothrow) Chunk);
  if (chunk == nullptr) return nullptr;
  chunk->elements.reset(new (std::nothrow) T[capacity]());
  if (chunk->elements == nullptr) return nullptr;
  chunk->capacity = capacity;
  chunk->last_used = used - 1;
  return chunk.release();
}

template <class T>
void MS_Seq<T>::free_from(Chunk* chunk) {
  while (chunk != nullptr) {
    Chunk* next = chunk->next;
    if (!chunk->owns_elements) chunk->elements.release();
    delete chunk;
    chunk = next;
  }
}

template <class T>
bool MS_Seq<T>::set_length(uint32_t n) {
  if (n == length_) return true;
  if (n == 0) {
    free_from(first_);
    first_ = last_ = cursor_ = nullptr;
    cursor_base_ = length_ = 0;
    return true;
  }
  if (first_ == nullptr) {
    Chunk* chunk = new_chunk(n == 1 ? kSmallestChunk : n, n);
    if (chunk == nullptr) return false;
    first_ = last_ = chunk;
  } else if (n > length_) {
    if (!grow(n - length_)) return false;
  } else {
    shrink(n);
  }
  length_ = n;
  cursor_ = last_;
  cursor_base_ = length_ - last_->used();
  return true;
}

// Fills the last chunk, then links one more for what is left over.
template <class T>
bool MS_Seq<T>::grow(uint32_t more) {
  const uint32_t room = last_->capacity - 1 - last_->last_used;
  if (more <= room) {
    last_->last_used += more;
    return true;
  }
  const uint32_t rest = more - room;
  Chunk* chunk = new_chunk(rest > kSmallestChunk ? rest : kSmallestChunk, rest);
  if (chunk == nullptr) return false;
  last_->last_used = last_->capacity - 1;
  last_->next = chunk;
  last_ = chunk;
  return true;
}

template <class T>
void MS_Seq<T>::shrink(uint32_t n) {
  uint32_t base = 0;
  Chunk* chunk = first_;
  while (base + chunk->used() < n) {
    base += chunk->used();
    chunk = chunk->next;
  }
  chunk->last_used = chunk->first_used + (n - 1 - base);
  free_from(chunk->next);
  chunk->next = nullptr;
  last_ = chunk;
}

template <class T>
int64_t MS_Seq<T>::append(const T& value) {
  if (length_ == UINT32_MAX || !set_length(length_ + 1)) return -1;
  (*this)[length_ - 1] = value;
  return length_ - 1;
}

template <class T>
const typename MS_Seq<T>::Chunk* MS_Seq<T>::find(const Chunk* from, uint32_t base, uint32_t i, uint32_t& chunk_base) {
  while (i >= base + from->used()) {
    base += from->used();
    from = from->next;
  }
  chunk_base = base;
  return from;
}

template <class T>
T& MS_Seq<T>::operator[](uint32_t i) {
  const bool ahead = cursor_ != nullptr && i >= cursor_base_;
  uint32_t base = 0;
  cursor_ = const_cast<Chunk*>(find(ahead ? cursor_ : first_, ahead ? cursor_base_ : 0, i, base));
  cursor_base_ = base;
  return cursor_->elements[cursor_->first_used + (i - base)];
}

template <class T>
const T& MS_Seq<T>::operator[](uint32_t i) const {
  const uint32_t last_base = length_ - last_->used();
  uint32_t base = last_base;
  const Chunk* chunk = last_;
  if (i < last_base) {
    const bool ahead = cursor_ != nullptr && i >= cursor_base_;
    chunk = find(ahead ? cursor_ : first_, ahead ? cursor_base_ : 0, i, base);
  }
  return chunk->elements[chunk->first_used + (i - base)];
}
