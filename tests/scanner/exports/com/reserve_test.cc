// IReserve through the exports against the simulated scanner: a network
// scanner keeps the reservation and the user-ready state itself, any other
// scanner's session stands in for it; and a reservation held by one process
// keeps another process's job out until it is given back.
#include "device_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

class ReserveTest : public ModuleDeviceTest {
 protected:
  void Start(const sim::DeviceProfile& device, uint32_t io_type) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(device, io_type));
    handle_ = OpenLocked();
    reserve_ = Get<IReserve>(IID_IReserve);
    ASSERT_NE(reserve_, nullptr);
  }
  URS_STATE State() {
    URS_STATE state = static_cast<URS_STATE>(0x5A);
    uint32_t error = 99;
    EXPECT_EQ(reserve_->GetUserReadyToScanState(handle_, &state, &error), S_OK);
    EXPECT_EQ(error, TERR_NONE);
    return state;
  }
  // `error` is read only once the call has run.
  void Expect(HRESULT result, HRESULT expected, const uint32_t& error, uint32_t expected_error) {
    EXPECT_EQ(result, expected);
    EXPECT_EQ(error, expected_error);
  }
  IReserve* reserve_ = nullptr;
};

TEST_F(ReserveTest, AUsbScannersStateIsTheSessions) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::DefaultDevice(), kUsbIo));
  EXPECT_EQ(State(), 0);  // until first set
  uint32_t error = 99;
  Expect(reserve_->JobReserveHW(handle_, 1000, &error), S_OK, error, TERR_NONE);
  EXPECT_EQ(State(), T_URS_START);
  Expect(reserve_->JobReleaseHW(handle_, &error), S_OK, error, TERR_NONE);
  EXPECT_EQ(State(), T_URS_DEFAULT);
  Expect(reserve_->SetUserReadyToScanState(handle_, T_URS_WAIT, &error), S_OK, error, TERR_NONE);
  EXPECT_EQ(State(), T_URS_WAIT);
  // Nothing of it reached the device.
  for (const sim::RecordedRequest& request : sim_->requests()) {
    EXPECT_NE(request.operation, "Reserve");
    EXPECT_NE(request.operation, "_set_userReadyToScan");
  }
}

TEST_F(ReserveTest, ANetworkScannerKeepsItsOwnState) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::FullFeaturedDevice(), kNetworkIo));
  EXPECT_EQ(State(), T_URS_DEFAULT);
  uint32_t error = 99;
  Expect(reserve_->JobReserveHW(handle_, 0, &error), S_OK, error, TERR_NONE);
  EXPECT_EQ(State(), T_URS_WAIT);  // the device waits for its user once reserved
  Expect(reserve_->JobReserveHW(handle_, 0, &error), S_OK, error, TERR_NONE);  // already held
  Expect(reserve_->SetUserReadyToScanState(handle_, T_URS_START, &error), S_OK, error, TERR_NONE);
  EXPECT_EQ(State(), T_URS_START);
  Expect(reserve_->JobReleaseHW(handle_, &error), S_OK, error, TERR_NONE);
  EXPECT_EQ(State(), T_URS_DEFAULT);
  Expect(reserve_->JobReleaseHW(handle_, &error), S_OK, error, TERR_NONE);  // nothing left to give back
  size_t reserves = 0, releases = 0;
  for (const sim::RecordedRequest& request : sim_->requests()) {
    reserves += request.operation == "Reserve";
    releases += request.operation == "Unreserve";
  }
  EXPECT_EQ(reserves, 1u);
  EXPECT_EQ(releases, 1u);
}

TEST_F(ReserveTest, StatesOutsideOneToThreeAreRefused) {
  for (uint32_t io_type : {kUsbIo, kNetworkIo}) {
    SCOPED_TRACE(io_type);
    ASSERT_NO_FATAL_FAILURE(Start(sim::DefaultDevice(), io_type));
    for (int32_t state : {0, 4, -1}) {
      uint32_t error = 99;
      Expect(reserve_->SetUserReadyToScanState(handle_, static_cast<URS_STATE>(state), &error), E_FAIL, error,
             TERR_NONE);
    }
    EXPECT_EQ(State(), io_type == kUsbIo ? 0 : T_URS_DEFAULT);
    TearDown();
  }
}

TEST_F(ReserveTest, ALostDeviceFailsEachCallItsOwnWay) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::FullFeaturedDevice(), kNetworkIo));
  uint32_t error = 99;
  ASSERT_EQ(reserve_->JobReserveHW(handle_, 0, &error), S_OK);
  sim_->stop();
  Expect(reserve_->JobReleaseHW(handle_, &error), E_FAIL, error, TERR_SCANNER_COMMUNICATION_FAILED);
  uint32_t state_error = 99;
  URS_STATE state{};
  EXPECT_NE(reserve_->GetUserReadyToScanState(handle_, &state, &state_error), S_OK);
  EXPECT_NE(reserve_->SetUserReadyToScanState(handle_, T_URS_WAIT, &state_error), S_OK);
}

TEST_F(ReserveTest, ALostDeviceRefusesAReservation) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::FullFeaturedDevice(), kNetworkIo));
  sim_->stop();
  uint32_t error = 99;
  Expect(reserve_->JobReserveHW(handle_, 0, &error), E_FAIL, error, TERR_RESERVE_FAILED);
}

// The reservation peer run to its end within a bounded time: its report, the
// first line it writes (the broker's shutdown line follows).
std::string RunPeer(const std::string& device) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl(RESERVE_PEER_PATH, RESERVE_PEER_PATH, SCANLINK_MODULE_PATH, device.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      text += " (timed out)";
      break;
    }
    char buffer[256];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text.substr(0, text.find('\n'));
}

TEST_F(ReserveTest, AnotherProcessIsBusyUntilTheHolderGivesItBack) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::FullFeaturedDevice(), kNetworkIo));  // exclusive reservations
  const std::string device = "net-scanner";
  uint32_t error = 99;
  ASSERT_EQ(reserve_->JobReserveHW(handle_, 0, &error), S_OK);
  // Unlocked, the device is the other process's to lock; the reservation stays.
  ASSERT_EQ(scanner_->UnlockScanner(handle_, &error), S_OK);
  EXPECT_EQ(RunPeer(device), "reserve 0x80004005 400");
  // Locked again, this process still holds the reservation and can give it back.
  ASSERT_EQ(scanner_->LockScanner(handle_, 0, 5000, &error), S_OK);
  EXPECT_EQ(reserve_->JobReleaseHW(handle_, &error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
  ASSERT_EQ(scanner_->UnlockScanner(handle_, &error), S_OK);
  EXPECT_EQ(RunPeer(device), "reserve 0x00000000 0");
}

}  // namespace
