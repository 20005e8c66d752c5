// The common method pattern, through methods of a real scanner object.
#include "com/method_pattern.h"
#include "scanner_fixture.h"

#include <cstring>
#include <future>
#include <new>

namespace {

// The 0xAB fill, 77 and 5 are sentinels. Each must survive the call, which shows that the pointers
// are checked before any output is written, whichever of them is null.
TEST_F(ScannerTest, NullErrorCodeGivesEPointerAndTouchesNothing) {
  SCANNER_CAPABILITIES caps;
  std::memset(&caps, 0xAB, sizeof caps);
  EXPECT_EQ(scanner_->GetScannerCapabilities(1, &caps, nullptr), E_POINTER);
  EXPECT_EQ(caps.byModelNumber[0], 0xAB);
  uint32_t error = 77;
  EXPECT_EQ(scanner_->GetScannerCapabilities(1, nullptr, &error), E_POINTER);
  EXPECT_EQ(error, 77u);
  uint32_t handle = 5;
  EXPECT_EQ(scanner_->OpenScannerSession(nullptr, 1, &handle, nullptr), E_POINTER);
  EXPECT_EQ(handle, 5u);
}

// The handle 0xBAD belongs to no session, and the record starts as 0xAB, so zero bytes can only
// come from the call: the record is cleared before the session check fails.
TEST_F(ScannerTest, CapabilityRecordIsZeroedEvenForABadHandle) {
  ADF3_CAPABILITIES caps;
  std::memset(&caps, 0xAB, sizeof caps);
  uint32_t error = 0;
  EXPECT_EQ(static_cast<IADF3*>(static_cast<CScanner*>(scanner_))->GetADF3Capabilities(0xBAD, &caps, &error), E_FAIL);
  EXPECT_EQ(error, TERR_INVALID_SESSION);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&caps);
  for (size_t i = 0; i < sizeof caps; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(ScannerTest, LockIsCheckedPerCallingThread) {
  uint32_t handle = Open(u"pattern-lock");
  SessionRef session = SessionFromHandle(handle);
  uint32_t error = 0;
  uint8_t lamp = 9;
  EXPECT_EQ(scanner_->GetLampStatus(handle, &lamp, &error), E_FAIL);
  EXPECT_EQ(error, TERR_SCANNER_NOT_LOCKED);

  // A THREAD lock held by another thread does not count for this one.
  std::promise<void> locked, release;
  // The two promises fix the order: this thread checks the lamp only after the holder has its
  // lock, and the holder keeps it until that check is done.
  auto holder = std::async(std::launch::async, [&] {
    session->Lock(CScannerLock::THREAD, 0);
    locked.set_value();
    release.get_future().wait();
    session->lock.Unlock();
  });
  locked.get_future().wait();
  EXPECT_EQ(scanner_->GetLampStatus(handle, &lamp, &error), E_FAIL);
  EXPECT_EQ(error, TERR_SCANNER_NOT_LOCKED);
  // Must come before holder.get(), which otherwise waits for ever on a thread that is itself
  // waiting for this promise.
  release.set_value();
  holder.get();

  // Past every check the method answers: the lamp is always on.
  ASSERT_TRUE(session->Lock(CScannerLock::THREAD, 0));
  EXPECT_EQ(scanner_->GetLampStatus(handle, &lamp, &error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
  EXPECT_EQ(lamp, 1);
  // Open and close take no lock.
  EXPECT_EQ(Close(handle, &error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
}

// Handle 0 will do because the method asks for SessionNeed::kNone, so the work runs and its
// bad_alloc reaches RunMethod.
TEST(MethodPattern, AllocationFailureInTheWorkIsReportedNotThrown) {
  uint32_t error = 0;
  HRESULT result = RunMethod({"zembrix::Test", 2, SessionNeed::kNone}, 0, &error, {}, {},
                             [](SessionRef&, uint32_t*) -> HRESULT { throw std::bad_alloc(); });
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(error, TERR_OUT_OF_MEMORY);
}

TEST_F(ScannerTest, SessionNamesFollowTheHostsRules) {
  uint32_t handle = 0, error = 0;
  ASSERT_EQ(scanner_->OpenScannerSession(nullptr, 1, &handle, &error), S_OK);
  // A null name, an empty one and "VT_SCL" all lead to one session, while names differing only in
  // case get separate ones.
  EXPECT_EQ(SessionFromHandle(handle)->key, "VT_SCL");
  EXPECT_EQ(Open(u""), handle);
  EXPECT_EQ(Open(u"VT_SCL"), handle);
  EXPECT_NE(Open(u"vt_scl"), handle);
  EXPECT_EQ(Open(u"caf\u00e9 \U0001F600"), Open(u"caf\u00e9 \U0001F600"));
  EXPECT_EQ(SessionFromHandle(Open(u"caf\u00e9 \U0001F600"))->key, "caf\xc3\xa9 \xf0\x9f\x98\x80");

  std::u16string too_long(40000, u'a');
  // Set to nonzero so that the 0 below must be written by the failed call, unlike the null error
  // pointer case, where the handle is left alone.
  handle = 3;
  EXPECT_EQ(scanner_->OpenScannerSession(too_long.data(), 1, &handle, &error), E_FAIL);
  EXPECT_EQ(error, TERR_INVALID_PARAMETER);
  EXPECT_EQ(handle, 0u);  // no session: the host gets no stale handle back
}

}  // namespace
