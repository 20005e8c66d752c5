/*
 * Exercises a list, its iterator, a hash table and a reference-counted body through their public
 * calls. Lists are built by list_of and compared through items, which drains a copy, so a check
 * leaves the list under test as it was. The table's identity hash makes the bucket of a key
 * predictable, and the body reports its deletion to a counter outside itself. The cases share no
 * state.
 */
#include "zotl/body.h"
#include "zotl/hash_table.h"
#include "zotl/list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> items(const ZOTL_ListNC<int>& list) {
  // Popping empties a list, so it runs on a copy; this relies on a copied list having elements of
  // its own.
  ZOTL_ListNC<int> copy = list;
  std::vector<int> out;
  int value = 0;
  while (copy.pop_front(&value)) out.push_back(value);
  return out;
}

ZOTL_ListNC<int> list_of(std::initializer_list<int> values) {
  ZOTL_ListNC<int> list;
  for (int v : values) list.push_back(v);
  return list;
}

TEST(ZotlList, EndsCountAndRemoval) {
  ZOTL_ListNC<int> list;
  int value = -1;
  EXPECT_FALSE(list.pop_front(&value));
  EXPECT_FALSE(list.pop_back(nullptr));
  EXPECT_FALSE(list.first(&value));
  EXPECT_EQ(value, -1);

  list.push_back(2);
  list.push_front(1);
  list.push_back(3);
  list.push_back(2);
  EXPECT_EQ(items(list), (std::vector<int>{1, 2, 3, 2}));
  EXPECT_TRUE(list.remove(2));  // the first equal element only
  EXPECT_EQ(items(list), (std::vector<int>{1, 3, 2}));
  EXPECT_FALSE(list.remove(9));
  EXPECT_TRUE(list.contains(3));
  EXPECT_TRUE(list.last(&value));
  EXPECT_EQ(value, 2);
  EXPECT_TRUE(list.pop_back(&value));
  EXPECT_EQ(value, 2);

  // Removing the only element has to clear both ends, so first and last must fail as well.
  ZOTL_ListNC<int> one = list_of({7});
  EXPECT_TRUE(one.remove(7));
  EXPECT_EQ(one.count(), 0);
  EXPECT_FALSE(one.first(&value));
  EXPECT_FALSE(one.last(&value));
}

TEST(ZotlList, PrependAndAppendAllKeepTheOtherListsOrder) {
  ZOTL_ListNC<int> front = list_of({3});
  front.prepend_all(list_of({1, 2}));
  EXPECT_EQ(items(front), (std::vector<int>{1, 2, 3}));

  ZOTL_ListNC<int> back = list_of({3});
  back.append_all(list_of({1, 2}));
  EXPECT_EQ(items(back), (std::vector<int>{3, 1, 2}));

  back.append_all(back);  // with itself: doubles once, never loops
  EXPECT_EQ(items(back), (std::vector<int>{3, 1, 2, 3, 1, 2}));
}

// The iterator moves round a ring with one extra position, nowhere, between the last element and
// the first. next and previous tell whether there was a current element before the move, not after
// it: from 3, next returns true and lands nowhere; from nowhere it returns false and lands on the
// first.
TEST(ZotlListIter, WalksBothWaysAndWrapsPastTheEnds) {
  ZOTL_ListNC<int> empty;
  ZOTL_ListIter<int> none(empty);
  int value = 0;
  EXPECT_FALSE(none.current(&value));
  EXPECT_FALSE(none.next());
  EXPECT_FALSE(none.previous());
  EXPECT_FALSE(none.current(&value));

  ZOTL_ListNC<int> list = list_of({1, 2, 3});
  ZOTL_ListIter<int> it(list);
  ASSERT_TRUE(it.current(&value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(it.previous());  // from the first: no current element
  EXPECT_FALSE(it.current(&value));
  EXPECT_FALSE(it.previous());  // from nowhere: to the last
  ASSERT_TRUE(it.current(&value));
  EXPECT_EQ(value, 3);
  EXPECT_TRUE(it.next());
  EXPECT_FALSE(it.current(&value));
  EXPECT_FALSE(it.next());  // from nowhere: to the first
  int* address = nullptr;
  ASSERT_TRUE(it.address(&address));
  *address = 10;
  EXPECT_EQ(items(list), (std::vector<int>{10, 2, 3}));

  it.next();
  list.remove(10);  // another element goes; the iterator stays on 2
  ASSERT_TRUE(it.current(&value));
  EXPECT_EQ(value, 2);
}

uint32_t identity_hash(const uint32_t& key) { return key; }
int32_t compare_keys(const uint32_t& a, const uint32_t& b) { return a == b ? 0 : 1; }

TEST(ZotlHashTable, InsertSetRemoveAndSharedBuckets) {
  // With 101 buckets and the identity hash, 5 and 106 both fall in bucket 5, since 106 - 101 = 5.
  ZOTL_HashTableNC<uint32_t, int> table(101, identity_hash, compare_keys);
  EXPECT_TRUE(table.insert(5, 50));
  EXPECT_TRUE(table.insert(106, 1060));  // same bucket as 5
  EXPECT_FALSE(table.insert(5, 99));
  int value = 0;
  ASSERT_TRUE(table.find(5, &value));
  EXPECT_EQ(value, 50) << "a refused insert keeps the old value";
  ASSERT_TRUE(table.find(106, &value));
  EXPECT_EQ(value, 1060);
  table.set(5, 55);
  table.set(7, 70);
  EXPECT_EQ(table.count(), 3);
  ASSERT_TRUE(table.find(5, &value));
  EXPECT_EQ(value, 55);

  // Bucket order, then the bucket's own order (newest first).
  std::vector<uint32_t> keys;
  // Bucket 5 gives 106 before 5, as 106 was inserted later and set(5, 55) replaced the value in
  // place; 7 follows from bucket 7.
  ZOTL_ListNC<ZOTL_HashNode<uint32_t, int>> nodes = table.nodes();
  ZOTL_HashNode<uint32_t, int> node{};
  while (nodes.pop_front(&node)) keys.push_back(node.key);
  EXPECT_EQ(keys, (std::vector<uint32_t>{106, 5, 7}));

  EXPECT_TRUE(table.remove(5, &value));
  EXPECT_EQ(value, 55);
  EXPECT_FALSE(table.remove(5));
  EXPECT_TRUE(table.find(106));
  table.clear();
  EXPECT_EQ(table.count(), 0);
  EXPECT_FALSE(table.find(106));
}

struct CountedBody : ZOTL_Body {
  explicit CountedBody(int* deaths) : deaths_(deaths) {}
  ~CountedBody() override { ++*deaths_; }
  int* deaths_;
};

TEST(ZotlBody, TheLastReleaseDeletes) {
  int deaths = 0;
  auto* body = new CountedBody(&deaths);
  body->retain();
  body->retain();
  body->release();
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(body->count(), 1);
  // Two retains and one release left a count of 1, so this call deletes the body; from here on
  // only deaths may be read.
  body->release();
  EXPECT_EQ(deaths, 1);
}

}  // namespace
