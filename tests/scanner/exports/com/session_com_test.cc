// Sessions as a host sees them through IScanner.
#include "loaded_module.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// These tests drive sessions only through the interface a host uses, so a session is observed by
// its handle and by the error code of later calls. Opening a name counts up and closing counts
// down, and the session ends when the count reaches zero. GetLampStatus on a handle that was never
// locked serves as a probe: TERR_SCANNER_NOT_LOCKED means the session exists, TERR_INVALID_SESSION
// that it does not. Sessions belong to no single object, so each test closes what it opens.
class SessionComTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    scanner_ = module_.Create<IScanner>(IID_IScanner);
    ASSERT_NE(scanner_, nullptr);
  }
  // GoogleTest runs TearDown even when an assertion in SetUp failed, so the pointer may still be
  // null here.
  void TearDown() override {
    if (scanner_ != nullptr) scanner_->Release();
  }
  // The interface takes a non-const string, while the tests pass literals, so the callee must not
  // write to the name.
  HRESULT Open(const char16_t* name, uint32_t type, uint32_t* handle, uint32_t* error) {
    return scanner_->OpenScannerSession(const_cast<LPWSTR>(name), type, handle, error);
  }
  IScanner* scanner_ = nullptr;
};

TEST_F(SessionComTest, TwoOpensShareAHandleAndTwoClosesEndIt) {
  uint32_t first = 0, second = 0, error = 9;
  ASSERT_EQ(Open(u"\\\\.\\Usbscan0", 1, &first, &error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
  ASSERT_EQ(Open(u"\\\\.\\Usbscan0", 1, &second, &error), S_OK);
  EXPECT_EQ(first, second);

  EXPECT_EQ(scanner_->CloseScannerSession(first, &error), S_OK);
  uint8_t lamp = 0;
  // Both a missing lock and a missing session give E_FAIL; only the error code shows that one
  // close of two left the session alive.
  EXPECT_EQ(scanner_->GetLampStatus(first, &lamp, &error), E_FAIL);
  EXPECT_EQ(error, TERR_SCANNER_NOT_LOCKED);  // still a session
  EXPECT_EQ(scanner_->CloseScannerSession(first, &error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
  EXPECT_EQ(scanner_->CloseScannerSession(first, &error), E_FAIL);
  EXPECT_EQ(error, TERR_INVALID_SESSION);

  uint32_t again = 0;
  ASSERT_EQ(Open(u"\\\\.\\Usbscan0", 1, &again, &error), S_OK);
  EXPECT_NE(again, first);  // handles are never reused
  EXPECT_EQ(scanner_->CloseScannerSession(again, &error), S_OK);
}

TEST_F(SessionComTest, StaleAndMadeUpHandlesAreInvalidSessions) {
  uint32_t live = 0, error = 0;
  ASSERT_EQ(Open(u"live", 1, &live, &error), S_OK);
  // The last value differs from the live handle in its top bit alone, so a lookup that dropped
  // high bits would wrongly accept it.
  for (uint32_t handle : {0u, 0xFFFFFFFFu, live + 1, live + 1000, live ^ 0x80000000u}) {
    SCOPED_TRACE(handle);
    error = 0;
    EXPECT_EQ(scanner_->CloseScannerSession(handle, &error), E_FAIL);
    EXPECT_EQ(error, TERR_INVALID_SESSION);
    EXPECT_EQ(scanner_->LockScanner(handle, 0, 0, &error), E_FAIL);
    EXPECT_EQ(error, TERR_INVALID_SESSION);
  }
  EXPECT_EQ(scanner_->CloseScannerSession(live, &error), S_OK);
}

TEST_F(SessionComTest, NullOrEmptyNameOpensVtScl) {
  uint32_t by_null = 0, by_empty = 0, by_name = 0, other_case = 0, error = 0;
  // The I/O types differ on purpose: 1, 4 and 5 still yield one handle, so the type is not part of
  // a session's identity. The name is, and its case matters.
  ASSERT_EQ(Open(nullptr, 1, &by_null, &error), S_OK);
  ASSERT_EQ(Open(u"", 4, &by_empty, &error), S_OK);
  ASSERT_EQ(Open(u"VT_SCL", 5, &by_name, &error), S_OK);
  ASSERT_EQ(Open(u"vt_scl", 1, &other_case, &error), S_OK);
  EXPECT_EQ(by_null, by_empty);
  EXPECT_EQ(by_null, by_name);
  EXPECT_NE(by_null, other_case);
  // Null, empty and exact name made three opens of one session, so three closes succeed and the
  // fourth fails.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scanner_->CloseScannerSession(by_null, &error), S_OK);
  EXPECT_EQ(scanner_->CloseScannerSession(by_null, &error), E_FAIL);
  EXPECT_EQ(scanner_->CloseScannerSession(other_case, &error), S_OK);
}

TEST_F(SessionComTest, UnknownIOTypeFailsButTheOpenCounts) {
  for (uint32_t type : {0u, 2u, 3u, 6u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(type);
    uint32_t handle = 0, error = 0;
    EXPECT_EQ(Open(u"odd type", type, &handle, &error), E_FAIL);
    EXPECT_EQ(error, TERR_INVALID_PARAMETER);
    // The handle started at 0, so a nonzero value proves it was written despite E_FAIL. The caller
    // must still close it once.
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(scanner_->CloseScannerSession(handle, &error), S_OK);
    EXPECT_EQ(scanner_->CloseScannerSession(handle, &error), E_FAIL);
  }
}

TEST_F(SessionComTest, SessionsAreSharedByAllObjects) {
  IScanner* other = module_.Create<IScanner>(IID_IScanner);
  uint32_t mine = 0, theirs = 0, error = 0;
  ASSERT_EQ(Open(u"shared", 1, &mine, &error), S_OK);
  ASSERT_EQ(other->OpenScannerSession(const_cast<LPWSTR>(u"shared"), 1, &theirs, &error), S_OK);
  EXPECT_EQ(mine, theirs);
  // Releasing the object does not undo its open: both closes below still succeed, through the
  // remaining object.
  other->Release();
  EXPECT_EQ(scanner_->CloseScannerSession(theirs, &error), S_OK);
  EXPECT_EQ(scanner_->CloseScannerSession(mine, &error), S_OK);
}

TEST_F(SessionComTest, ConcurrentOpenAndCloseFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 400;
  std::atomic<int> failures{0};
  std::atomic<uint32_t> last_handle{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const char16_t* name = t % 2 == 0 ? u"race" : u"race-other";
      for (int i = 0; i < kRounds; ++i) {
        uint32_t handle = 0, error = 0;
        if (Open(name, 1, &handle, &error) != S_OK || handle == 0) ++failures;
        // Published before this thread closes it, so other threads may probe the handle while it
        // is live, closing or gone.
        last_handle = handle;
        uint8_t ready = 0;
        // This thread's own open keeps the count above zero, so closes by the three other threads
        // using the same name cannot end the session here.
        if (scanner_->GetLampStatus(handle, &ready, &error) != E_FAIL || error != TERR_SCANNER_NOT_LOCKED) ++failures;
        if (scanner_->CloseScannerSession(handle, &error) != S_OK) ++failures;
        // Another thread's handle, perhaps just closed: never a crash.
        scanner_->GetLampStatus(last_handle, &ready, &error);
      }
    });
  }
  // The threads use locals of this test by reference, so they must all finish before the total is
  // read and the locals go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
