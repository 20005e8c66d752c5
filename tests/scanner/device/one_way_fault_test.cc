// The scan flow's one-way calls that fail to go out, on a fake scan service
// (a real connection breaks under a send only by chance): the job they
// belonged to ends and its page goes, so the client is ready for a new job
// rather than refusing it as if a page were still under way.
#include "fake_scan_service.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kFirstJob = 5;

struct Generation {
  const char* name;
  DeviceCapabilities capabilities;
};

const Generation kGenerations[] = {
    {"Scan", ScanCapabilities()},
    {"Scan2", FakeDevice("Fake")},
};

// A client of a fake service of `generation`, with parameters to scan with.
FakeScanService* ConnectFake(CindralScan& client, const Generation& generation) {
  auto service = std::make_unique<FakeScanService>(generation.capabilities);
  service->OpensJobs(kFirstJob);
  FakeScanService* fake = service.get();
  EXPECT_EQ(client.Connect(std::move(service)), CINDRAL_SUCCESS);
  SCANNER_PARAMETERS p{};
  p.dwScanMode = 1;
  p.byBitsPerChannel = 8;
  EXPECT_EQ(client.SetScannerParameters(&p), CINDRAL_SUCCESS);
  return fake;
}

void ExpectNoJob(const CindralScan& client) {
  EXPECT_FALSE(client.PageInFlight());
  EXPECT_EQ(client.CurrentJob().state, CindralScan::JobState::kIdle);
  EXPECT_EQ(client.CurrentJob().id, 0u);
}

TEST(OneWayFaults, AStartPageThatFailsToGoOutLeavesNoJobOrPageBehind) {
  for (const Generation& generation : kGenerations) {
    SCOPED_TRACE(generation.name);
    CindralScan client("\\name:127.0.0.1", T_IP);
    FakeScanService* fake = ConnectFake(client, generation);
    fake->FailsToSend(true, false);
    EXPECT_EQ(client.StartScan(), CINDRAL_COMM_FAILURE);
    ExpectNoJob(client);
    // Nothing more goes out on a connection a send broke.
    EXPECT_EQ(fake->calls().cancelled, 0u);

    fake->FailsToSend(false, false);
    EXPECT_EQ(client.StartScan(), CINDRAL_SUCCESS);
    EXPECT_EQ(fake->calls().submitted, 2u);
    EXPECT_EQ(client.CurrentJob().id, kFirstJob + 1);
    EXPECT_TRUE(client.PageInFlight());
  }
}

TEST(OneWayFaults, AStopWhoseCancelFailsToGoOutEndsTheJobAndFreesThePage) {
  for (const Generation& generation : kGenerations) {
    SCOPED_TRACE(generation.name);
    CindralScan client("\\name:127.0.0.1", T_IP);
    FakeScanService* fake = ConnectFake(client, generation);
    ASSERT_EQ(client.StartScan(), CINDRAL_SUCCESS);
    ASSERT_TRUE(client.PageInFlight());
    fake->FailsToSend(false, true);
    EXPECT_EQ(client.StopScan(), CINDRAL_COMM_FAILURE);
    EXPECT_EQ(fake->calls().cancelled, 1u);
    ExpectNoJob(client);

    fake->FailsToSend(false, false);
    EXPECT_EQ(client.StartScan(), CINDRAL_SUCCESS);
    EXPECT_EQ(fake->calls().submitted, 2u);
    EXPECT_EQ(client.CurrentJob().id, kFirstJob + 1);
  }
}

}  // namespace
