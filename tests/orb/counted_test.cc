// The counted handle every shared broker object is held through (object
// records, string and octet bodies, type objects, servant records, clients,
// connections): copies, moves and assignment to itself.
#include "cindral/counted.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Counts as the broker's bodies do (retain), or as clients and connections
// do (add_ref); either way the last release frees.
struct Body {
  int count = 0;
  int frees = 0;
  void retain() { ++count; }
  void release() {
    if (--count == 0) ++frees;
  }
};

struct Client : Body {
  void add_ref() { retain(); }
};

template <class T>
void CopiesMovesAndSelfAssignment() {
  T object;
  {
    _Cindral_Counted<T> a(&object);
    EXPECT_EQ(object.count, 1);
    _Cindral_Counted<T>& same = a;
    a = same;
    EXPECT_EQ(object.count, 1) << "assigned to itself";
    EXPECT_EQ(a.get(), &object);
    a = std::move(same);
    EXPECT_EQ(object.count, 1) << "moved into itself";
    EXPECT_EQ(a.get(), &object);

    _Cindral_Counted<T> b(a);
    EXPECT_EQ(object.count, 2);
    a = b;
    EXPECT_EQ(object.count, 2) << "another handle on the same object";
    _Cindral_Counted<T> c(std::move(b));
    EXPECT_TRUE(b.is_null());
    EXPECT_EQ(object.count, 2) << "a move takes the reference over";
    b = std::move(c);
    EXPECT_TRUE(c.is_null());
    EXPECT_EQ(b, a);
    EXPECT_EQ(object.count, 2);
    b.reset();
    EXPECT_EQ(object.count, 1);
    EXPECT_EQ(object.frees, 0);

    object.retain();  // a maker's reference, handed over
    const _Cindral_Counted<T> adopted = _Cindral_Counted<T>::adopt(&object);
    EXPECT_EQ(object.count, 2);
  }
  EXPECT_EQ(object.count, 0);
  EXPECT_EQ(object.frees, 1) << "freed once, by the last handle";
}

TEST(CountedHandle, CopiesMovesAndSelfAssignment) {
  CopiesMovesAndSelfAssignment<Body>();
  CopiesMovesAndSelfAssignment<Client>();
}

}  // namespace
