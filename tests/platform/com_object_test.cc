/*
 * Checks the COM rules that platform::ComObject keeps for a class built on it: QueryInterface,
 * reference counts, aggregation and the event hook. The parameterised tests run on a plain counter
 * and on one inside a COuter, and reach it through `unknown_`, because a client must not notice
 * the difference. When aggregated, the inner's interfaces pass their IUnknown calls to the outer,
 * while the inner's own unknown, held by the outer, controls the inner's lifetime.
 * `g_live_counters` must be back at 0 after each test, which shows that the last Release freed the
 * object.
 */
#include "com_test_objects.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The object as a client sees it: plain, or aggregated inside a COuter.
class ComObjectRules : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      outer_ = COuter::Create();
      ASSERT_NE(outer_, nullptr);
      // Two names for the same object with one reference between them, so only `unknown_` is
      // released.
      unknown_ = outer_;
    } else {
      ASSERT_EQ(platform::CreateComObject<CTestCounter>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown_)),
                S_OK);
    }
    ASSERT_EQ(g_live_counters, 1);
  }
  void TearDown() override {
    if (unknown_) {
      // 0 in both modes: for the aggregate it is the outer's count, and the outer releases the
      // inner before it deletes itself.
      EXPECT_EQ(unknown_->Release(), 0u);
    }
    EXPECT_EQ(g_live_counters, 0);
  }

  COuter* outer_ = nullptr;
  IUnknown* unknown_ = nullptr;
};

TEST_P(ComObjectRules, QueryInterfaceIsReflexiveSymmetricTransitiveAndKeepsIdentity) {
  const IID* iids[] = {&IID_IUnknown, &IID_ICounter, &IID_INamed};
  // The pointer each IID yields from the object's own unknown.
  std::vector<IUnknown*> canonical;
  for (const IID* iid : iids) {
    IUnknown* p = nullptr;
    ASSERT_EQ(Query(unknown_, *iid, &p), S_OK);
    // These references are kept through the loops below, so the pointers stay valid while they are
    // compared.
    canonical.push_back(p);
  }
  EXPECT_EQ(canonical[0], unknown_) << "IUnknown from the object must be the object's identity";

  // From every interface, every IID succeeds and gives the same pointer:
  // reflexive (i == j), symmetric (i -> j -> i), transitive (i -> j -> k),
  // and IUnknown is the same from everywhere.
  for (size_t i = 0; i < std::size(iids); ++i) {
    for (size_t j = 0; j < std::size(iids); ++j) {
      SCOPED_TRACE(testing::Message() << "from " << platform::GuidToString(*iids[i]) << " to "
                                      << platform::GuidToString(*iids[j]));
      IUnknown* p = nullptr;
      ASSERT_EQ(Query(canonical[i], *iids[j], &p), S_OK);
      EXPECT_EQ(p, canonical[j]);
      p->Release();
    }
  }
  for (IUnknown* p : canonical) p->Release();
}

TEST_P(ComObjectRules, UnknownIidAndNullOutPointerAreRefused) {
  ICounter* counter = nullptr;
  ASSERT_EQ(Query(unknown_, IID_ICounter, &counter), S_OK);

  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(counter->QueryInterface(IID_IAbsent, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(counter->QueryInterface(IID_INamed, nullptr), E_POINTER);
  // The object's first reference and the one in `counter` make 2, so 1 must remain; a leak would
  // leave more.
  EXPECT_EQ(counter->Release(), 1u) << "failed queries must not leave references behind";
}

TEST_P(ComObjectRules, InterfacesShareOneObjectAndOneCount) {
  ICounter* counter = nullptr;
  INamed* named = nullptr;
  ASSERT_EQ(Query(unknown_, IID_ICounter, &counter), S_OK);
  ASSERT_EQ(Query(counter, IID_INamed, &named), S_OK);
  counter->Add(5);
  EXPECT_STREQ(named->Name(), "counter");
  EXPECT_EQ(named->AddRef(), 4u);  // the object, counter, named and this one
  EXPECT_EQ(counter->Release(), 3u);
  EXPECT_EQ(named->Release(), 2u);
  // Leaves the reference of `unknown_`, which the teardown releases.
  EXPECT_EQ(named->Release(), 1u);
  EXPECT_EQ(g_live_counters, 1);
}

INSTANTIATE_TEST_SUITE_P(PlainAndAggregated, ComObjectRules, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                           return row.param ? "Aggregated" : "Plain";
                         });

TEST(ComAggregation, InnerInterfacesDelegateToTheOuterUnknown) {
  COuter* outer = COuter::Create();
  ASSERT_NE(outer, nullptr);

  ICounter* counter = nullptr;
  ASSERT_EQ(Query(outer, IID_ICounter, &counter), S_OK);
  EXPECT_EQ(outer->count, 2u) << "the inner's interface counts on the outer";
  counter->AddRef();
  EXPECT_EQ(outer->count, 3u);
  counter->Release();

  IUnknown* identity = nullptr;
  ASSERT_EQ(Query(counter, IID_IUnknown, &identity), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
  identity->Release();

  // The inner unknown does not delegate: it answers for itself.
  IUnknown* inner = nullptr;
  // This query counts on the inner itself, from 1 to 2 and back to 1, so the outer's count stays
  // at 2.
  ASSERT_EQ(Query(outer->inner, IID_IUnknown, &inner), S_OK);
  EXPECT_EQ(inner, outer->inner);
  EXPECT_EQ(inner->Release(), 1u);
  EXPECT_EQ(outer->count, 2u);

  // Takes the outer from 2 to 1. It must come before the outer's last Release, after which
  // `counter` would dangle.
  counter->Release();
  EXPECT_EQ(outer->Release(), 0u);
  EXPECT_EQ(g_live_counters, 0) << "releasing the outer frees the inner";
}

TEST(ComAggregation, OuterWithAnyOtherIidIsRefused) {
  COuter probe;  // never released: only its address is used
  // The first two are interfaces the class has, yet they are refused: an outer may only ask for
  // IID_IUnknown, since it needs the inner's non-delegating unknown.
  for (const IID* iid : {&IID_ICounter, &IID_INamed, &IID_IAbsent}) {
    SCOPED_TRACE(platform::GuidToString(*iid));
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(platform::CreateComObject<CTestCounter>(&probe, *iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(g_live_counters, 0);
  EXPECT_EQ(probe.count, 1u) << "the inner must never count on the outer by itself";
  EXPECT_EQ(platform::CreateComObject<CTestCounter>(nullptr, IID_ICounter, nullptr), E_POINTER);
}

TEST(ComAggregation, UnsupportedIidAtCreationFreesTheObject) {
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(platform::CreateComObject<CTestCounter>(nullptr, IID_IAbsent, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_live_counters, 0);
}

struct SeenEvent {
  platform::ComEvent event;
  ULONG count;
  bool has_iid;
};

// Global because the hook lambda captures nothing and so can reach no local of the test.
std::vector<SeenEvent> g_events;

TEST(ComObjectEvents, HookSeesEachNewCountAndTheMissingIid) {
  CTestCounter::hook = [](const char* name, const void*, platform::ComEvent event, ULONG count, const IID* iid) {
    EXPECT_STREQ(name, "CTestCounter");
    if (iid) {
      EXPECT_EQ(*iid, IID_IAbsent);
    }
    g_events.push_back({event, count, iid != nullptr});
  };
  ICounter* counter = nullptr;
  ASSERT_EQ(platform::CreateComObject<CTestCounter>(nullptr, IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
  void* out = nullptr;
  counter->QueryInterface(IID_IAbsent, &out);
  counter->Release();
  // The hook is shared by all CTestCounters, so it is cleared before other tests create theirs.
  CTestCounter::hook = nullptr;

  using platform::ComEvent;
  // Creation: AddRef by the query to 2, the creator's Release to 1.
  const std::vector<std::pair<ComEvent, ULONG>> expected = {
      {ComEvent::kAddRef, 2}, {ComEvent::kRelease, 1}, {ComEvent::kNoInterface, 0}, {ComEvent::kRelease, 0}};
  // The 0 expected with kNoInterface is no reference count: the object still has one reference,
  // which the last Release takes to 0.
  ASSERT_EQ(g_events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_events[i].event, expected[i].first);
    EXPECT_EQ(g_events[i].count, expected[i].second);
    EXPECT_EQ(g_events[i].has_iid, expected[i].first == ComEvent::kNoInterface);
  }
  EXPECT_EQ(g_live_counters, 0);
}

}  // namespace
