// The broker's chained hash table: a key's bucket is hash(key) mod the bucket
// count, and a new key goes to the front of its bucket.
#pragma once
#include "zotl/list.h"

#include <cstdint>
#include <list>
#include <new>
#include <vector>

template <class K, class V>
struct ZOTL_HashNode {
  K key;
  V value;
};

template <class K, class V>
class ZOTL_HashTable {
 public:
  using Node = ZOTL_HashNode<K, V>;
  using HashFunction = uint32_t (*)(const K& key);
  using CompareFunction = int32_t (*)(const K& a, const K& b);  // 0 when equal

  ZOTL_HashTable(uint32_t buckets, HashFunction hash, CompareFunction compare)
      : buckets_(buckets > 0 ? buckets : 1), hash_(hash), compare_(compare) {}

  // False, and no change, when the key is present or no memory can be had.
  bool insert(const K& key, const V& value) {
    auto& bucket = bucket_of(key);
    if (find_in(bucket, key) != bucket.end()) return false;
    try {
      bucket.push_front(Node{key, value});
    } catch (const std::bad_alloc&) {
      return false;
    }
    ++count_;
    return true;
  }
  // Removes the key, giving its value when out is not null; false when absent.
  bool remove(const K& key, V* out = nullptr) {
    auto& bucket = bucket_of(key);
    const auto it = find_in(bucket, key);
    if (it == bucket.end()) return false;
    if (out != nullptr) *out = it->value;
    bucket.erase(it);
    --count_;
    return true;
  }
  // Replaces the value of a present key, else inserts it; false when it
  // cannot be inserted.
  bool set(const K& key, const V& value) {
    auto& bucket = bucket_of(key);
    const auto it = find_in(bucket, key);
    if (it == bucket.end()) return insert(key, value);
    it->value = value;
    return true;
  }
  bool find(const K& key, V* out = nullptr) const {
    const auto& bucket = bucket_of(key);
    const auto it = find_in(bucket, key);
    if (it == bucket.end()) return false;
    if (out != nullptr) *out = it->value;
    return true;
  }
  int32_t count() const { return count_; }
  void clear() {
    for (auto& bucket : buckets_) bucket.clear();
    count_ = 0;
  }
  // Every node, in bucket order and then in each bucket's order.
  ZOTL_ListNC<Node> nodes() const {
    ZOTL_ListNC<Node> all;
    for (const auto& bucket : buckets_)
      for (const Node& node : bucket) all.push_back(node);
    return all;
  }

 private:
  using Bucket = std::list<Node>;

  Bucket& bucket_of(const K& key) { return buckets_[hash_(key) % buckets_.size()]; }
  const Bucket& bucket_of(const K& key) const { return buckets_[hash_(key) % buckets_.size()]; }
  template <class B>
  auto find_in(B& bucket, const K& key) const {
    auto it = bucket.begin();
    while (it != bucket.end() && compare_(it->key, key) != 0) ++it;
    return it;
  }

  std::vector<Bucket> buckets_;
  HashFunction hash_;
  CompareFunction compare_;
  int32_t count_ = 0;
};

// The concrete table the broker instantiates.
template <class K, class V>
using ZOTL_HashTableNC = ZOTL_HashTable<K, V>;
