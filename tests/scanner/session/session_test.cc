// Sessions and their handles: counting, never-reused handles, pinned
// references, waiting for a first open, and the order of the last close.
#include "device/device_settings.h"
#include "scanner_fixture.h"
#include "session/session.h"

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(SessionMap, OpenCountsAndCloseErasesAtZero) {
  OpenedSession first = OpenSession("count");
  ASSERT_TRUE(first.session);
  EXPECT_EQ(first.count, 1);
  PublishSession(*first.session);
  OpenedSession second = OpenSession("count");
  EXPECT_EQ(second.session, first.session);
  EXPECT_EQ(second.count, 2);
  EXPECT_EQ(SessionFromHandle(first.session->handle), first.session);

  int32_t count = -1;
  EXPECT_TRUE(CloseSession(*first.session, &count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(SessionFromHandle(first.session->handle), first.session);
  EXPECT_TRUE(CloseSession(*first.session, &count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(SessionFromHandle(first.session->handle), nullptr);
  // A second close through a reference pinned before the last one (two
  // threads closing one handle) must not tear the session down twice.
  EXPECT_FALSE(CloseSession(*first.session, &count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(first.session->nSessionReferenceCount, 0);

  // A new session of the name gets a new handle.
  OpenedSession again = OpenSession("count");
  EXPECT_NE(again.session, first.session);
  EXPECT_NE(again.session->handle, first.session->handle);
  EXPECT_EQ(again.count, 1);
  PublishSession(*again.session);
  EXPECT_TRUE(CloseSession(*again.session, nullptr));
}

TEST(SessionMap, APinnedSessionOutlivesItsLastClose) {
  OpenedSession opened = OpenSession("pinned");
  PublishSession(*opened.session);
  SessionRef pinned = SessionFromHandle(opened.session->handle);
  std::weak_ptr<CScannerSession> watch = opened.session;
  SessionRef closer = opened.session;
  opened.session.reset();

  ASSERT_TRUE(CloseSession(*closer, nullptr));
  EXPECT_TRUE(DeleteIfUnreferenced(closer));
  EXPECT_FALSE(watch.expired());  // a call in flight still uses it
  EXPECT_EQ(pinned->magic, kSessionMagic);
  pinned.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(SessionMap, KeysAreWholeStringsComparedWithCase) {
  std::string long_name(5000, 'x');
  OpenedSession a = OpenSession(long_name);
  OpenedSession b = OpenSession(long_name + "y");
  OpenedSession c = OpenSession("Dev");
  OpenedSession d = OpenSession("dev");
  for (auto* opened : {&a, &b, &c, &d}) {
    ASSERT_TRUE(opened->session);
    EXPECT_EQ(opened->count, 1);
    PublishSession(*opened->session);
  }
  EXPECT_EQ(a.session->key, long_name);
  for (auto* opened : {&a, &b, &c, &d}) EXPECT_TRUE(CloseSession(*opened->session, nullptr));
  EXPECT_EQ(OpenSession(long_name).count, 1);  // erased by its full key
}

TEST_F(ScannerTest, HandlesRunOutRatherThanRepeat) {
  uint64_t previous = SetNextSessionHandleForTesting(0xFFFFFFFFu);
  uint32_t last = Open(u"last handle");
  EXPECT_EQ(last, 0xFFFFFFFFu);
  uint32_t handle = 7, error = 0;
  EXPECT_EQ(scanner_->OpenScannerSession(const_cast<char16_t*>(u"one more"), 1, &handle, &error), E_FAIL);
  EXPECT_EQ(error, TERR_OUT_OF_MEMORY);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(Open(u"last handle"), last);  // an existing session still opens
  EXPECT_EQ(Close(last, &error), S_OK);
  EXPECT_EQ(Close(last, &error), S_OK);
  SetNextSessionHandleForTesting(previous);  // below the spent ones: none repeats
}

TEST_F(ScannerTest, FirstOpenStoresTheNameAsAddressAndTheIOType) {
  // An installed local scanner whose device path begins with the name.
  const std::string instance = std::string(kImagingClassPath) + "\\0042";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, instance.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char path[] = "usb\\scanner7\\pipe0";
  RegSetValueExA(key, "CreateFileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof(path));
  RegCloseKey(key);
  uint32_t handle = 0, error = 0;
  ASSERT_EQ(scanner_->OpenScannerSession(const_cast<char16_t*>(u"usb\\scanner7"), 4, &handle, &error), S_OK);
  ASSERT_EQ(scanner_->OpenScannerSession(const_cast<char16_t*>(u"usb\\scanner7"), 5, &handle, &error), S_OK);
  SessionRef session = SessionFromHandle(handle);
  ASSERT_TRUE(session);
  const SessionState::DeviceIdentity identity = session->state.Identity();
  EXPECT_EQ(identity.IODevName, "usb\\scanner7");
  EXPECT_EQ(identity.dwDevIOType, 4u);  // the later open's type changes nothing
  EXPECT_EQ(session->nSessionReferenceCount, 2);
  EXPECT_EQ(session->lock.SemaphoreName(), "Global\\scanner7");
  EXPECT_EQ(identity.InstanceKey, "0042");
  session.reset();
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, instance.c_str());
  EXPECT_EQ(Close(handle, &error), S_OK);
  EXPECT_EQ(Close(handle, &error), S_OK);
}

TEST_F(ScannerTest, LaterOpenWaitsUntilTheFirstOpenHasFinished) {
  OpenedSession first = OpenSession("slow first open");
  ASSERT_EQ(first.count, 1);
  std::atomic<bool> returned{false};
  auto later = std::async(std::launch::async, [&] {
    uint32_t handle = 0, error = 0;
    HRESULT result = scanner_->OpenScannerSession(const_cast<char16_t*>(u"slow first open"), 1, &handle, &error);
    returned = true;
    return result == S_OK && handle == first.session->handle;
  });
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(returned);
  PublishSession(*first.session);
  EXPECT_TRUE(later.get());
  EXPECT_EQ(first.session->nSessionReferenceCount, 2);
  uint32_t error = 0;
  EXPECT_EQ(Close(first.session->handle, &error), S_OK);
  EXPECT_EQ(Close(first.session->handle, &error), S_OK);
}

// A device client that records what the scanner lock looked like when it
// was disconnected.
class WatchedClient : public CindralScan {
 public:
  explicit WatchedClient(CScannerLock* lock, std::atomic<int>* seen)
      : CindralScan("closing", T_IP), lock_(lock), seen_(seen) {}
  CINDRAL_STATUS Disconnect() override {
    *seen_ = lock_->GetLockCount();
    return 0xF0000001u;  // a failing disconnect is only logged
  }

 private:
  CScannerLock* lock_;
  std::atomic<int>* seen_;
};

TEST_F(ScannerTest, LastCloseDisconnectsBeforeItReleasesTheLock) {
  uint32_t handle = Open(u"net\\closing");
  SessionRef session = SessionFromHandle(handle);
  ASSERT_TRUE(session->Lock(CScannerLock::PROCESS, 0));
  ASSERT_TRUE(session->Lock(CScannerLock::PROCESS, 0));
  std::atomic<int> seen{-1};
  session->client.Install(std::make_unique<WatchedClient>(&session->lock, &seen));
  std::weak_ptr<CScannerSession> watch = session;
  session.reset();

  uint32_t error = 99;
  EXPECT_EQ(Close(handle, &error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
  EXPECT_EQ(seen, 2);  // still held when the client went
  EXPECT_TRUE(watch.expired());
  CScannerLock probe("closing");
  EXPECT_TRUE(probe.Lock(CScannerLock::PROCESS, 0));  // every count was given back
  probe.Unlock();
  EXPECT_EQ(Close(handle, &error), E_FAIL);
  EXPECT_EQ(error, TERR_INVALID_SESSION);
}

// A device client that counts its disconnects, and whether the device was
// already free for another holder when one came.
class CountedClient : public CindralScan {
 public:
  CountedClient(const char* name, std::atomic<int>* disconnects, std::atomic<int>* while_free)
      : CindralScan(name, T_IP), name_(name), disconnects_(disconnects), while_free_(while_free) {}
  CINDRAL_STATUS Disconnect() override {
    ++*disconnects_;
    CScannerLock other(name_);
    if (other.Lock(CScannerLock::PROCESS, 0)) {
      ++*while_free_;
      other.Unlock();
    }
    return CINDRAL_SUCCESS;
  }

 private:
  const char* name_;
  std::atomic<int>* disconnects_;
  std::atomic<int>* while_free_;
};

class HostThreadsOnOneSession : public ScannerTest {};

// Two threads of the holding process give back the last two levels of a
// PROCESS lock at the same moment: one of them is the last, so the device
// client is disconnected, once, while the device is still held, and the
// lock ends free. Many rounds, so that the two unlocks overlap.
TEST_F(HostThreadsOnOneSession, TwoThreadsReleasingTheLastTwoLevelsDisconnectTheDevice) {
  constexpr int kRounds = 400;
  const uint32_t handle = Open(u"net\\unlocking");
  SessionRef session = SessionFromHandle(handle);
  ASSERT_TRUE(session);
  std::atomic<int> disconnects{0}, while_free{0};
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(session->Lock(CScannerLock::PROCESS, 0));
    ASSERT_TRUE(session->Lock(CScannerLock::PROCESS, 0));
    session->client.Install(std::make_unique<CountedClient>("unlocking", &disconnects, &while_free));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    HRESULT results[2] = {E_UNEXPECTED, E_UNEXPECTED};
    uint32_t errors[2] = {99, 99};
    auto unlock = [&](int i) {
      ++ready;
      while (!go) std::this_thread::yield();
      results[i] = scanner_->UnlockScanner(handle, &errors[i]);
    };
    std::thread first(unlock, 0), second(unlock, 1);
    while (ready < 2) std::this_thread::yield();
    go = true;
    first.join();
    second.join();
    SCOPED_TRACE(round);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(results[i], S_OK);
      EXPECT_EQ(errors[i], TERR_NONE);
    }
    EXPECT_EQ(session->lock.GetLockCount(), 0);
    const bool connected = session->client.Take() != nullptr;
    EXPECT_FALSE(connected) << "the device stayed connected with the lock given back";
    ASSERT_EQ(disconnects, round + 1);
  }
  EXPECT_EQ(while_free, 0);
  session.reset();
  uint32_t error = 99;
  EXPECT_EQ(Close(handle, &error), S_OK);
}

TEST_F(ScannerTest, ConcurrentOpensAndClosesKeepCountsAndHandlesSound) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  const std::u16string names[] = {u"race-a", u"race-b", u"race-c"};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::u16string& name = names[(t + i) % 3];
        uint32_t handle = 0, error = 0;
        if (scanner_->OpenScannerSession(const_cast<char16_t*>(name.c_str()), 1, &handle, &error) != S_OK) ++failures;
        SessionRef session = SessionFromHandle(handle);
        if (!session || session->state.IOType() != 1) ++failures;
        uint8_t lamp = 0;
        if (scanner_->GetLampStatus(handle, &lamp, &error) != E_FAIL || error != TERR_SCANNER_NOT_LOCKED) ++failures;
        session.reset();
        if (Close(handle, &error) != S_OK) ++failures;
        // Stale handles never reach a live session.
        scanner_->GetLampStatus(handle, &lamp, &error);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  for (const auto& name : names) {
    OpenedSession opened = OpenSession(std::string(name.begin(), name.end()));
    EXPECT_EQ(opened.count, 1) << "a session was left behind";
    PublishSession(*opened.session);
    CloseSession(*opened.session, nullptr);
  }
}

}  // namespace
