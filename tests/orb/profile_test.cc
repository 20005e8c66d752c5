// Profiles: default profiles interned by tag and body, the factory
// registry, profile lists and their iterators.
#include "iop/profile.h"

#include "cindral/transport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

_IOP_OctetSeq octets(std::initializer_list<uint8_t> list) {
  const std::vector<uint8_t> v(list);
  return _IOP_OctetSeq(uint32_t(v.size()), v.data());
}

TEST(DefaultProfile, OneObjectPerTagAndBody) {
  const _IOP_Profile first = make_profile(7, octets({1, 2, 3}));
  ASSERT_FALSE(first.is_null());
  EXPECT_NE(first->cast(_IOP_DefaultProfile::class_id()), nullptr);
  EXPECT_EQ(first->body(), octets({1, 2, 3}));
  EXPECT_EQ(first->tag(), 7u);
  EXPECT_EQ(first->client().get(), nullptr);
  EXPECT_TRUE(first->key_a().is_null());

  const _IOP_Profile same = make_profile(7, octets({1, 2, 3}));
  EXPECT_EQ(same, first);
  // Each handle counts once, and the lookup that finds an interned profile adds nothing of its
  // own, so two handles make two. A third count would mean that the table keeps profiles alive.
  EXPECT_EQ(first->references(), 2);
  const _IOP_Profile other_body = make_profile(7, octets({1, 2, 4}));
  const _IOP_Profile other_tag = make_profile(8, octets({1, 2, 3}));
  const _IOP_Profile empty_body = make_profile(7, _IOP_OctetSeq());
  EXPECT_FALSE(other_body == first);
  EXPECT_FALSE(other_tag == first);
  EXPECT_FALSE(empty_body == first);
  EXPECT_EQ(other_body->references(), 1);
}

TEST(DefaultProfile, ReleasedProfilesAreMadeAfresh) {
  { const _IOP_Profile gone = make_profile(9, octets({5})); }
  // The handle above was the last one, so its profile must have left the table. A count of 1 rules
  // out an object kept alive by a leftover reference.
  const _IOP_Profile again = make_profile(9, octets({5}));
  EXPECT_EQ(again->references(), 1);
}

// Interning and releasing on several threads at once: the count, the lookup
// and the removal at destruction never interleave.
TEST(DefaultProfile, SharedAcrossThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        // With i % 3 there are only three bodies for four threads, so the threads meet on the same
        // few profiles, and a count can drop to zero in one thread while another looks that
        // profile up.
        const _IOP_Profile a = make_profile(11, octets({uint8_t(i % 3)}));
        const _IOP_Profile b = a;
        EXPECT_EQ(a->body().data()[0], uint8_t(i % 3));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // After the joins every handle made above is gone, so the temporary here must be the sole
  // holder. A reference lost track of in the loops would show as a higher count.
  EXPECT_EQ(make_profile(11, octets({0}))->references(), 1);
}

class OneByteProfile : public _IOP_ProfileBase {
 public:
  explicit OneByteProfile(uint32_t tag) : _IOP_ProfileBase(tag) {}
  _IOP_OctetSeq body() const override { return octets({0x01}); }
};

class CountingFactory : public _IOP_ProfileFactory {
 public:
  _IOP_ProfileBase* create(uint32_t tag, const _IOP_OctetSeq& body) override {
    // Counted before the body is looked at, so a refused body counts as well: one accepted and one
    // refused make 2 in the test below.
    ++made;
    return body.length() > 0 ? new OneByteProfile(tag) : nullptr;
  }
  int made = 0;
};

TEST(ProfileFactories, TheLatestRegistrationServesTheTag) {
  // The registry hands back these very addresses, so both factories must be out of it before they
  // go out of scope. The second registration displaces the first, and the last unregister takes
  // out the second.
  CountingFactory first, second;
  register_profile_factory(0x51, &first);
  register_profile_factory(0x51, &second);
  EXPECT_EQ(find_profile_factory(0x51), &second);
  EXPECT_FALSE(make_profile(0x51, octets({1})).is_null());
  EXPECT_TRUE(make_profile(0x51, _IOP_OctetSeq()).is_null()) << "a body the factory cannot read";
  EXPECT_EQ(first.made, 0);
  EXPECT_EQ(second.made, 2);
  unregister_profile_factory(0x51, &first);
  EXPECT_EQ(find_profile_factory(0x51), &second) << "only a factory's own entry goes";
  unregister_profile_factory(0x51, &second);
  EXPECT_EQ(find_profile_factory(0x51), nullptr);
  // With no factory left for the tag, make_profile falls back to a default profile instead of
  // giving null.
  EXPECT_NE(make_profile(0x51, octets({1}))->cast(_IOP_DefaultProfile::class_id()), nullptr);
}

// A profile that holds another: its destructor runs under the profile mutex
// and lets go of the inner one there.
class NestingProfile : public _IOP_ProfileBase {
 public:
  // The handle is taken by value and moved on, so a caller that moves its own handle in leaves the
  // inner profile's count unchanged.
  explicit NestingProfile(_IOP_Profile inner) : _IOP_ProfileBase(0x4E), inner_(std::move(inner)) {}
  _IOP_OctetSeq body() const override { return inner_->body(); }

 private:
  _IOP_Profile inner_;
};

TEST(ProfileHandle, ADyingProfileMayReleaseNestedHandles) {
  _IOP_Profile inner = make_profile(0x4F, octets({1, 4}));
  // A plain pointer adds no count. It may be read only while the outer profile holds the inner
  // one, so not after the reset below.
  _IOP_ProfileBase* watched = inner.get();
  _IOP_Profile outer = _IOP_Profile::adopt(new NestingProfile(std::move(inner)));
  EXPECT_EQ(watched->references(), 1);
  outer.reset();  // would hang on a mutex that cannot be taken twice
  EXPECT_EQ(make_profile(0x4F, octets({1, 4}))->references(), 1) << "the inner profile went too";
}

TEST(ProfileList, EachProfileOnceAndIterationByTag) {
  const _IOP_Profile a = make_profile(1, octets({1}));
  const _IOP_Profile b = make_profile(2, octets({2}));
  const _IOP_Profile c = make_profile(1, octets({3}));
  _IOP_ProfileList list;
  list.push_back(a);
  list.push_back(b);
  // Both a and b are present already, so this line and the next add nothing and b stays behind a.
  // c shares a's tag but has another body, so it is a profile of its own: the order is a, b, c.
  list.push_back(a);
  list.push_front(b);
  list.push_back(c);
  list.append_all(list);
  EXPECT_EQ(list.count(), 3);

  auto walk = [&](bool all, uint32_t tag, bool backwards) {
    std::vector<_IOP_ProfileBase*> seen;
    _IOP_ProfileIter it(list, all, tag);
    if (backwards) {
      for (_IOP_Profile p; it.current(&p);) it.next();  // past the end
      // One step back from past the end lands on the last match: for tag 1 that is c, and the next
      // step back skips b and reaches a.
      it.previous();
    }
    for (_IOP_Profile p; it.current(&p); backwards ? it.previous() : it.next()) seen.push_back(p.get());
    return seen;
  };
  EXPECT_EQ(walk(true, 0, false), (std::vector<_IOP_ProfileBase*>{a.get(), b.get(), c.get()}));
  EXPECT_EQ(walk(false, 1, false), (std::vector<_IOP_ProfileBase*>{a.get(), c.get()}));
  EXPECT_EQ(walk(false, 1, true), (std::vector<_IOP_ProfileBase*>{c.get(), a.get()}));
  EXPECT_TRUE(walk(false, 5, false).empty());

  _IOP_ProfileList reordered;
  reordered.push_back(c);
  reordered.push_back(b);
  reordered.push_back(a);
  // Equality ignores the order. Once a is dropped, c and b stand against three profiles and the
  // lists differ.
  EXPECT_TRUE(_IOP_ProfileList::equal(list, reordered));
  reordered.pop_back();
  EXPECT_FALSE(_IOP_ProfileList::equal(list, reordered));
}

}  // namespace
