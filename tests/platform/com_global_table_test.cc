/*
 * Checks the global interface table, which keeps an interface alive under a cookie so that other
 * threads can fetch it. The fixture gets the table through CoCreateInstance and makes one counter;
 * the tests register a counter, fetch it by cookie and revoke it. Registering adds a reference
 * that belongs to the table and fetching adds one that belongs to the caller, so no counter may be
 * left alive once both are given back.
 */
#include "com_test_objects.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class GlobalTable : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                               reinterpret_cast<void**>(&git_)),
              S_OK);
    ASSERT_EQ(platform::CreateComObject<CTestCounter>(nullptr, IID_ICounter, reinterpret_cast<void**>(&counter_)), S_OK);
  }
  void TearDown() override {
    // Null when the test has already given up the fixture's reference.
    if (counter_) {
      counter_->Release();
    }
    git_->Release();
    EXPECT_EQ(g_live_counters, 0);
  }

  IGlobalInterfaceTable* git_ = nullptr;
  ICounter* counter_ = nullptr;
};

TEST_F(GlobalTable, IsOneTableReachedOnlyByItsOwnIids) {
  IGlobalInterfaceTable* again = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable,
                             reinterpret_cast<void**>(&again)),
            S_OK);
  EXPECT_EQ(again, git_);
  again->Release();

  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_ICounter, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  COuter probe;
  // Refused even for IID_IUnknown, which an aggregatable class accepts: the one shared table
  // cannot become part of an outer object.
  EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, &probe, CLSCTX_ALL, IID_IUnknown, &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(probe.count, 1u);
}

TEST_F(GlobalTable, HoldsTheInterfaceUntilRevokedAndServesOtherThreads) {
  DWORD cookie = 0;
  ASSERT_EQ(git_->RegisterInterfaceInGlobal(counter_, IID_ICounter, &cookie), S_OK);
  ASSERT_NE(cookie, 0u);
  counter_->Add(41);
  EXPECT_EQ(counter_->Release(), 1u) << "the table keeps its own reference";
  counter_ = nullptr;
  EXPECT_EQ(g_live_counters, 1);

  ULONG seen = 0;
  // The thread is joined at once, so `seen` can be read without a lock, and by then the table's
  // reference is again the only one. The value is 41 + 1 = 42.
  std::thread([&] {
    ICounter* counter = nullptr;
    ASSERT_EQ(git_->GetInterfaceFromGlobal(cookie, IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    counter->Add(1);
    seen = counter->Value();
    INamed* named = nullptr;
    // The cookie was registered for ICounter, yet another interface of the same object can be
    // fetched with it.
    ASSERT_EQ(git_->GetInterfaceFromGlobal(cookie, IID_INamed, reinterpret_cast<void**>(&named)), S_OK);
    EXPECT_STREQ(named->Name(), "counter");
    named->Release();
    counter->Release();
  }).join();
  EXPECT_EQ(seen, 42u);

  EXPECT_EQ(git_->RevokeInterfaceFromGlobal(cookie), S_OK);
  EXPECT_EQ(g_live_counters, 0) << "revoking drops the table's reference";

  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(git_->GetInterfaceFromGlobal(cookie, IID_ICounter, &out), E_INVALIDARG) << "stale cookie";
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(git_->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
  EXPECT_EQ(git_->RevokeInterfaceFromGlobal(0), E_INVALIDARG);
}

TEST_F(GlobalTable, RefusesBadArguments) {
  DWORD cookie = 7;
  EXPECT_EQ(git_->RegisterInterfaceInGlobal(counter_, IID_IAbsent, &cookie), E_NOINTERFACE);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(git_->RegisterInterfaceInGlobal(nullptr, IID_ICounter, &cookie), E_INVALIDARG);
  EXPECT_EQ(git_->RegisterInterfaceInGlobal(counter_, IID_ICounter, nullptr), E_INVALIDARG);
  // AddRef's result reveals the count: 1 for the fixture plus this one makes 2, and a reference
  // leaked above would make it higher.
  EXPECT_EQ(counter_->AddRef(), 2u) << "failed registrations hold nothing";
  counter_->Release();

  ASSERT_EQ(git_->RegisterInterfaceInGlobal(counter_, IID_ICounter, &cookie), S_OK);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(git_->GetInterfaceFromGlobal(cookie, IID_IAbsent, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // A null out pointer is E_INVALIDARG here, where CoCreateInstance gives E_POINTER.
  EXPECT_EQ(git_->GetInterfaceFromGlobal(cookie, IID_ICounter, nullptr), E_INVALIDARG);
  EXPECT_EQ(git_->RevokeInterfaceFromGlobal(cookie), S_OK);
}

TEST_F(GlobalTable, SlotsAreInWindowsOrder) {
  // As an outside host calls it: through the vtable, `this` first.
  using Register = HRESULT (*)(IGlobalInterfaceTable*, IUnknown*, const IID*, DWORD*);
  using Revoke = HRESULT (*)(IGlobalInterfaceTable*, DWORD);
  using Get = HRESULT (*)(IGlobalInterfaceTable*, DWORD, const IID*, void**);
  // The object's first word points to its vtable. Slots 0 to 2 are IUnknown's QueryInterface,
  // AddRef and Release, so the table's own methods follow as 3 register, 4 revoke and 5 get;
  // declaring them in another order would break such callers.
  void** slots = *reinterpret_cast<void***>(git_);

  DWORD cookie = 0;
  ASSERT_EQ(reinterpret_cast<Register>(slots[3])(git_, counter_, &IID_ICounter, &cookie), S_OK);
  void* out = nullptr;
  ASSERT_EQ(reinterpret_cast<Get>(slots[5])(git_, cookie, &IID_ICounter, &out), S_OK);
  EXPECT_EQ(out, counter_);
  static_cast<ICounter*>(out)->Release();
  EXPECT_EQ(reinterpret_cast<Revoke>(slots[4])(git_, cookie), S_OK);
}

TEST_F(GlobalTable, GetAndRevokeRaceSafely) {
  // Readers start with cookie 0 and may later use one already revoked; both make the fetch fail,
  // and they just try again.
  std::atomic<DWORD> cookie{0};
  RaceFetchesAgainst([&](void** out) { return git_->GetInterfaceFromGlobal(cookie, IID_ICounter, out); },
                     [&] {
                       // Each round registers a fresh object and gives up our
                       // reference, so the revoke may be what frees it while
                       // readers still use it.
                       for (int i = 0; i < 2000; ++i) {
                         ICounter* fresh = nullptr;
                         ASSERT_EQ(platform::CreateComObject<CTestCounter>(nullptr, IID_ICounter,
                                                                           reinterpret_cast<void**>(&fresh)),
                                   S_OK);
                         DWORD c = 0;
                         ASSERT_EQ(git_->RegisterInterfaceInGlobal(fresh, IID_ICounter, &c), S_OK);
                         fresh->Release();
                         // Published after our release and before the revoke, so for a short time
                         // readers can fetch an object that the table alone keeps alive.
                         cookie = c;
                         ASSERT_EQ(git_->RevokeInterfaceFromGlobal(c), S_OK);
                       }
                     });
}

}  // namespace
