#include "platform/usb_file.h"

#include "test_support.h"
#include "usb_bulk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <tuple>
#include <vector>

namespace {

using platform::UsbFile;
using platform_test::TempDir;
using namespace std::chrono_literals;

constexpr uint32_t kShortMs = 60;

// A Unix-domain socket standing in for the simulated scanner's device path.
class UsbSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path_.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path_.c_str(), path_.size());
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener_, 4), 0);
    device_.SetTimeouts(kShortMs, kShortMs);
    ASSERT_TRUE(device_.Open(path_)) << std::strerror(errno);
    peer_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
    if (listener_ >= 0) close(listener_);
  }

  TempDir temp_;
  std::string path_ = temp_ / "usb-scanner";
  int listener_ = -1;
  int peer_ = -1;
  UsbFile device_;
};

TEST_F(UsbSocketTest, ReadsWhatArrivesAndWritesEverything) {
  ASSERT_EQ(write(peer_, "GIOP", 4), 4);
  char buffer[16] = {};
  EXPECT_EQ(device_.Read(buffer, sizeof(buffer)), 4);  // what is there, not the whole buffer
  EXPECT_STREQ(buffer, "GIOP");
  EXPECT_EQ(device_.Read(buffer, 0), 0);

  // More than the socket buffers hold: the writer must loop through short writes.
  std::vector<char> big(4 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  device_.SetTimeouts(kShortMs, 10000);
  auto reader = std::async(std::launch::async, [&] {
    std::vector<char> got;
    char chunk[65536];
    while (got.size() < big.size()) {
      const ssize_t n = read(peer_, chunk, sizeof(chunk));
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  });
  EXPECT_EQ(device_.Write(big.data(), big.size()), ssize_t(big.size()));
  EXPECT_TRUE(reader.get() == big);
  EXPECT_EQ(device_.Write(nullptr, 0), 0);
}

TEST_F(UsbSocketTest, SilenceTimesOut) {
  char buffer[4];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(device_.Read(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kShortMs));

  // A peer that never reads: the write cannot finish.
  std::vector<char> big(16 << 20);
  EXPECT_EQ(device_.Write(big.data(), big.size()), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
}

TEST_F(UsbSocketTest, EndOfFileAndAClosedPeerAreFailures) {
  close(peer_);
  peer_ = -1;
  char buffer[4];
  EXPECT_EQ(device_.Read(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(errno, EIO);
  // No SIGPIPE: the test process survives and sees EPIPE.
  EXPECT_EQ(device_.Write("x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
}

// A pseudo-terminal in raw mode is a character device that carries bytes
// both ways, as a scanner's device node does.
TEST(UsbFile, CharacterDeviceCarriesBytesBothWays) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(master, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(master, TCSANOW, &raw), 0);
  UsbFile device;
  device.SetTimeouts(kShortMs, kShortMs);
  ASSERT_TRUE(device.Open(ptsname(master))) << std::strerror(errno);
  EXPECT_EQ(device.Write("abc", 3), 3);
  char buffer[8] = {};
  ASSERT_EQ(read(master, buffer, sizeof(buffer)), 3);
  EXPECT_STREQ(buffer, "abc");
  ASSERT_EQ(write(master, "xyz", 3), 3);
  std::memset(buffer, 0, sizeof(buffer));
  EXPECT_EQ(device.Read(buffer, sizeof(buffer)), 3);
  EXPECT_STREQ(buffer, "xyz");
  EXPECT_EQ(device.Read(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(errno, ETIMEDOUT);

  UsbFile moved = std::move(device);
  EXPECT_FALSE(device.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  moved.Close();
  EXPECT_EQ(moved.Read(buffer, 1), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(moved.Write("x", 1), -1);
  EXPECT_EQ(errno, EBADF);
  close(master);
}

TEST(UsbFile, NeverCreatesAPathAndRefusesWhatItCannotOpen) {
  TempDir temp;
  struct Row {
    const char* what;
    std::string path;
    int error;
  };
  const Row rows[] = {
      {"missing path", temp / "missing", ENOENT},
      {"directory", temp.path(), EISDIR},
      {"socket nobody listens on", temp / "stale-socket", ECONNREFUSED},
      {"regular file", temp / "file", ENODEV},
      {"fifo", temp / "fifo", ENODEV},
      {"usb: path with no such device", "usb:ffff:fffe", ENODEV},
      {"usb: bus and address with no device", "usb:255:127", ENODEV},
      {"usb: path of one field", "usb:04b8", EINVAL},
      {"usb: ids that are not hex", "usb:04g8:0142", EINVAL},
      {"usb: match number 0", "usb:04b8:0142:0", EINVAL},
      {"usb: too many fields", "usb:04b8:0142:1:2", EINVAL},
      {"usb: address too long", "usb:1:2345", EINVAL},
  };
  ASSERT_TRUE(platform_test::write_file(temp / "file", "hello"));
  ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);
  {
    // A socket file whose listener is gone.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (temp / "stale-socket").c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    UsbFile device;
    EXPECT_FALSE(device.Open(row.path));
    EXPECT_EQ(errno, row.error);
    EXPECT_FALSE(device.IsOpen());
  }
  EXPECT_FALSE(std::filesystem::exists(temp / "missing"));
  EXPECT_EQ(platform_test::read_file(temp / "file"), "hello");
}

// A real device's bulk-in side, with a script in place of libusb: each
// transfer asks for whole packets, and octets a caller did not take wait for
// its next read.
TEST(UsbBulkIn, TransfersWholePacketsAndKeepsWhatTheCallerDidNotTake) {
  struct Sent {
    std::vector<uint8_t> octets;  // empty: a zero-length transfer
    int error = 0;
  };
  std::deque<Sent> device;
  std::vector<size_t> asked;  // the size of each transfer
  const platform::BulkInBuffer::Transfer transfer = [&](uint8_t* into, size_t size, size_t& got) {
    asked.push_back(size);
    if (device.empty()) return EIO;
    const Sent sent = device.front();
    device.pop_front();
    got = std::min(size, sent.octets.size());
    if (got > 0) std::memcpy(into, sent.octets.data(), got);
    return sent.error;
  };
  const std::vector<uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  platform::BulkInBuffer in;
  uint8_t into[100000];

  // Three octets asked of a 64-octet endpoint: one packet is asked for, and
  // the ten that came are handed out over four reads with no new transfer.
  device = {{ten}};
  std::vector<uint8_t> read;
  for (const ssize_t expected : {3, 3, 3, 1}) {
    ASSERT_EQ(in.Read(into, 3, 64, transfer), expected);
    read.insert(read.end(), into, into + expected);
  }
  EXPECT_EQ(read, ten);
  EXPECT_EQ(asked, std::vector<size_t>{64});

  // Larger reads: whole packets enough for the count, at most 64 KiB.
  for (const auto& [count, packet, size] : {std::tuple<size_t, size_t, size_t>{1000, 512, 1024},
                                            {512, 512, 512},
                                            {100000, 512, 65536},
                                            {100000, 1023, 64 * 1023}}) {
    SCOPED_TRACE(std::to_string(count) + " octets, packets of " + std::to_string(packet));
    asked.clear();
    device = {{ten}};
    EXPECT_EQ(in.Read(into, count, packet, transfer), 10);
    EXPECT_EQ(asked, std::vector<size_t>{size});
  }

  // A zero-length transfer is told from a failure; octets that came with a
  // failure are handed out, the failure only when nothing came.
  device = {{{}}, {{7, 8}, ETIMEDOUT}, {{}, ETIMEDOUT}};
  EXPECT_EQ(in.Read(into, 8, 64, transfer), 0);
  EXPECT_EQ(in.Read(into, 8, 64, transfer), 2);
  EXPECT_EQ(into[0], 7);
  EXPECT_EQ(in.Read(into, 8, 64, transfer), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(in.Read(into, 8, 64, transfer), -1);  // the device is gone
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(in.Read(into, 0, 64, transfer), 0);
}

}  // namespace
