// Running out of memory in the scanner object: each operation below runs
// once with each of its allocations failing in turn, against the simulated
// scanner. A failed operation leaves the session as its answer says: no
// lock without a device client, no job left open at the device.
#include "failing_allocation.h"
#include "scan_area.h"
#include "scanner_device_fixture.h"
#include "wait_until.h"

#include "os/timeouts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

class ScannerOutOfMemory : public ScannerDeviceTest {
 protected:
  // The session's device client, pinned for as long as the pin lives.
  static DeviceClientSlot::Pin Client(uint32_t handle) {
    SessionRef session = SessionFromHandle(handle);
    return session ? session->client.Use() : DeviceClientSlot::Pin();
  }
  size_t Requests(const std::string& operation) const {
    size_t count = 0;
    for (const sim::RecordedRequest& r : sim_->requests()) count += r.operation == operation ? 1 : 0;
    return count;
  }
  int32_t LockCount(uint32_t handle) {
    SessionRef session = SessionFromHandle(handle);
    return session ? session->lock.GetLockCount() : -1;
  }
};

TEST_F(ScannerOutOfMemory, LockingAndStartingAScan) {
  WriteMachine(LoopbackInstance("0000", "net-scanner", "ScanSim FB-ADF 1200"));
  Open(u"net-scanner", 5);
  const uint32_t handle = LastHandle();
  uint32_t error = 0;
  size_t cancels_before = 0, pages_before = 0;

  const test_support::OutOfMemoryRow rows[] = {
      {"locking the scanner",
       [&] { return Lock(handle, &error) == S_OK; },
       [&](bool ok) {
         EXPECT_EQ(HasClient(handle), ok);
         EXPECT_EQ(LockCount(handle), ok ? 1 : 0) << "TERR " << error;
         if (ok) {
           EXPECT_EQ(Unlock(handle, &error), S_OK);
         }
       }},
      {"starting a scan",
       [&] { return scanner_->StartScan(handle, &error) == S_OK; },
       [&](bool ok) {
         // A page started but given no Image cannot be read: its job is
         // cancelled at the device, and the client holds no job.
         if (!ok && error == TERR_OUT_OF_MEMORY && Requests("StartPage") > pages_before) {
           EXPECT_TRUE(test_support::WaitUntil([&] { return Requests("CancelJob") > cancels_before; }));
           DeviceClientSlot::Pin client = Client(handle);
           ASSERT_TRUE(client);
           EXPECT_EQ(client->CurrentJob().state, CindralScan::JobState::kIdle);
           EXPECT_EQ(client->CurrentJob().id, 0u);
         }
         EXPECT_EQ(Unlock(handle, &error), S_OK);
       },
       [&] {
         // A client of its own each time; a feeder job of three sheets,
         // which stays open at the device between pages.
         ASSERT_EQ(Lock(handle, &error), S_OK);
         SCANNER_PARAMETERS p = ScanArea(300, 150, 2, 75, 1);
         ASSERT_EQ(scanner_->SetScannerParameters(handle, &p, &error), S_OK);
         BUFFER_INFO info{};
         ASSERT_EQ(scanner_->GetBufferInfo(handle, &p, &info, &error), S_OK);
         cancels_before = Requests("CancelJob");
         pages_before = Requests("StartPage");
       }},
  };
  for (const test_support::OutOfMemoryRow& row : rows) test_support::RunWithEachAllocationFailing(row);
}

// A call that gives up waiting for its turn on the device client while
// memory runs out: the calls after it still get their turn, and the unlock
// that takes the client out is not kept waiting by a pin it left behind.
TEST(DeviceClientSlotOutOfMemory, ACallThatGivesUpItsTurnLeavesNothingBehind) {
  const uint32_t bound = qzTimeoutMs(qzTimeout::DeviceRead);
  qzSetTimeoutMs(qzTimeout::DeviceRead, 200);
  std::shared_ptr<void> restore(nullptr, [bound](void*) { qzSetTimeoutMs(qzTimeout::DeviceRead, bound); });
  // Shared with the thread that takes the client out, which a pin left
  // behind would keep waiting past the end of the test.
  auto slot = std::make_shared<DeviceClientSlot>();
  slot->Install(std::make_unique<CindralScan>("turns", T_IP));

  std::promise<void> holding, done;
  std::thread holder([&] {
    DeviceClientSlot::Pin pin = slot->Use();
    EXPECT_TRUE(pin);
    holding.set_value();
    done.get_future().wait();
  });
  holding.get_future().wait();
  test_support::FailEachAllocation("a call that gives up its turn", [&] { EXPECT_TRUE(slot->Use().busy()); });
  done.set_value();
  holder.join();

  EXPECT_TRUE(slot->Use()) << "the turn stayed with the call that gave up";
  std::promise<bool> taken;
  std::future<bool> taking = taken.get_future();
  std::thread([slot, taken = std::move(taken)]() mutable { taken.set_value(slot->Take() != nullptr); }).detach();
  ASSERT_EQ(taking.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "a pin was left behind";
  EXPECT_TRUE(taking.get());
}

}  // namespace
