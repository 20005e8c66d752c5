#include "platform/net_device_store.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// A line of the table longer than any entry is cut, not kept whole: the
// entries on it and after it are still read.
TEST(NeighbourTable, OverlongLineIsCutAndTheTableStillRead) {
  test_support::TempFolder folder("scanlink-arp-long");
  std::ofstream(folder / "arp") << "IP address HW type Flags HW address Mask Device\n"
                                << "192.168.1.21 0x1 0x2 a0:b1:c2:d3:e4:f7 * " << std::string(1 << 20, 'x') << "\n"
                                << std::string(1 << 20, 'y') << "\n"
                                << "192.168.1.20 0x1 0x2 a0:b1:c2:d3:e4:f5 * wlan0\n";
  setenv("SCANLINK_NEIGHBOUR_TABLE", (folder / "arp").c_str(), 1);
  EXPECT_EQ(platform::NeighbourAddress("a0:b1:c2:d3:e4:f7"), "192.168.1.21");
  EXPECT_EQ(platform::NeighbourAddress("a0:b1:c2:d3:e4:f5"), "192.168.1.20");
  EXPECT_EQ(platform::NeighbourAddress("a0:b1:c2:d3:e4:f6"), std::nullopt);
  unsetenv("SCANLINK_NEIGHBOUR_TABLE");
}

}  // namespace
