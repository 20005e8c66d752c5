/*
 * Checks the table of class objects: registering a factory under a class id, creating objects
 * through it and revoking it by cookie. The fixture registers one factory before a test and
 * revokes it afterwards, and the factory's reference count shows what the table holds: 2 while
 * registered, 1 once revoked. A test that revokes the fixture's cookie must set it to 0 or
 * register again, or the teardown's own revoke fails.
 */
#include "com_test_objects.h"

#include <gtest/gtest.h>

namespace {

// Registers a factory for the test class and revokes it when done.
class ClassTable : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestCounter, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
    ASSERT_NE(cookie_, 0u);
  }
  void TearDown() override {
    if (cookie_) {
      EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
    }
    EXPECT_EQ(factory_.count, 1u) << "the table must give back every reference it took";
    EXPECT_EQ(g_live_counters, 0);
  }

  CTestCounterFactory factory_;
  DWORD cookie_ = 0;
};

TEST_F(ClassTable, CreatesRegisteredClassesInMatchingContexts) {
  EXPECT_EQ(factory_.count, 2u) << "registered class objects are held";
  // Each of these masks includes the in-process server bit the factory was registered with;
  // CLSCTX_LOCAL_SERVER below does not, so the class is then not found.
  for (DWORD context : {CLSCTX_INPROC_SERVER, CLSCTX_INPROC, CLSCTX_SERVER, CLSCTX_ALL}) {
    SCOPED_TRACE(context);
    ICounter* counter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, context, IID_ICounter, reinterpret_cast<void**>(&counter)),
              S_OK);
    counter->Add(2);
    EXPECT_EQ(counter->Value(), 2u);
    EXPECT_EQ(counter->Release(), 0u);
  }
  // A non-null start value shows that the failing call itself clears the pointer.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_LOCAL_SERVER, IID_ICounter, &out),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ClassTable, RevokedAndUnknownClassesAreNotRegistered) {
  const CLSID unknown = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);

  EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
  EXPECT_EQ(factory_.count, 1u) << "revoking releases the class object";
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_ICounter, &out), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoRevokeClassObject(cookie_), CO_E_OBJNOTREG) << "a cookie is good once";
  EXPECT_EQ(CoRevokeClassObject(0), CO_E_OBJNOTREG);
  cookie_ = 0;
}

TEST_F(ClassTable, RefusesBadArgumentsAndAggregationWithAnotherIid) {
  DWORD cookie = 7;
  EXPECT_EQ(CoRegisterClassObject(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(CoRegisterClassObject(CLSID_TestCounter, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_ICounter, nullptr), E_POINTER);

  COuter probe;  // only its address is passed
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, &probe, CLSCTX_ALL, IID_ICounter, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  // With IID_IUnknown aggregation is allowed, and `out` is the inner object's own unknown:
  // releasing it frees the inner and leaves the probe's count alone. That count must stay at 1,
  // since at 0 the probe would delete itself on the stack.
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, &probe, CLSCTX_ALL, IID_IUnknown, &out), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
  EXPECT_EQ(probe.count, 1u);
}

// A class object that is not a factory.
class CNotAFactory final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return S_OK;
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
  std::atomic<ULONG> count{1};
};

TEST_F(ClassTable, NewestRegistrationAnswersUntilRevoked) {
  CNotAFactory newer;
  DWORD newer_cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestCounter, &newer, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &newer_cookie),
            S_OK);
  EXPECT_NE(newer_cookie, cookie_);
  void* out = nullptr;
  // E_NOINTERFACE comes from CNotAFactory refusing IID_IClassFactory: the newest entry is asked,
  // with no fall back to the older factory, which would have given S_OK.
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_ICounter, &out), E_NOINTERFACE);
  // `newer` is on this test's stack, so the table must let go of it before the test returns.
  EXPECT_EQ(CoRevokeClassObject(newer_cookie), S_OK);
  EXPECT_EQ(newer.count, 1u);
  ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_ICounter, &out), S_OK);
  static_cast<ICounter*>(out)->Release();
}

TEST_F(ClassTable, RegisterCreateAndRevokeRaceSafely) {
  // A creator may find the class missing, which counts as a failed fetch and is simply tried
  // again. The loop ends with the class registered, so the teardown can revoke `cookie_` and check
  // that no reference was lost.
  RaceFetchesAgainst(
      [](void** out) { return CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_ICounter, out); },
      [&] {
        // Revoke the only registration under the creators' feet, again and again.
        for (int i = 0; i < 2000; ++i) {
          ASSERT_EQ(CoRevokeClassObject(cookie_), S_OK);
          ASSERT_EQ(CoRegisterClassObject(CLSID_TestCounter, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                          &cookie_),
                    S_OK);
        }
      });
}

TEST(ComApartments, InitialisationIsAHarmlessNoOp) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // On Windows a repeated call gives S_FALSE and a change of threading model gives
  // RPC_E_CHANGED_MODE; here both give S_OK.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();
}

}  // namespace
