#include "platform/usb_file.h"

#include "failing_allocation.h"
#include "test_support.h"
#include "usb_bulk.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <utility>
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

// A read given a deadline ends at the deadline or the time-out, whichever
// comes first, including past the socket's receive slices; a deadline
// already past fails without taking what is there.
TEST_F(UsbSocketTest, AReadUntilADeadlineEndsAtItOrAtTheTimeOut) {
  struct Case {
    const char* name;
    std::chrono::milliseconds deadline_in;
    uint32_t timeout_ms;
    std::chrono::milliseconds at_least;
  };
  // The bound that should not end the read is far away: a read that waited
  // for it stands out from any delay a loaded machine adds.
  constexpr uint32_t kFarMs = 30000;
  const Case cases[] = {
      {"deadline first", 40ms, kFarMs, 40ms},
      {"time-out first", std::chrono::milliseconds(kFarMs), kShortMs, std::chrono::milliseconds(kShortMs)},
      {"past several receive slices", 600ms, kFarMs, 600ms},
  };
  char buffer[4];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device_.Read(buffer, sizeof buffer, start + c.deadline_in, c.timeout_ms), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, std::chrono::milliseconds(kFarMs / 2));
  }

  ASSERT_EQ(write(peer_, "abc", 3), 3);
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(device_.Read(buffer, sizeof buffer, now - 1ms, 5000), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(device_.Read(buffer, sizeof buffer, now + 5s, 5000), 3);  // the octets waited
  EXPECT_EQ(std::string(buffer, 3), "abc");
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
// The controlling side of a raw pseudo-terminal; -1 when none can be had.
int OpenRawTerminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  termios raw{};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || tcgetattr(master, &raw) != 0) return -1;
  cfmakeraw(&raw);
  return tcsetattr(master, TCSANOW, &raw) == 0 ? master : -1;
}

TEST(UsbFile, CharacterDeviceCarriesBytesBothWays) {
  const int master = OpenRawTerminal();
  ASSERT_GE(master, 0);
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

// A close from another thread shuts the device down first: a read waiting
// on a silent character device ends then, not at its time-out, as one on a
// socket does.
TEST(UsbFile, ShutDownWakesAReadWaitingOnACharacterDevice) {
  const int master = OpenRawTerminal();
  ASSERT_GE(master, 0);
  UsbFile device;
  constexpr uint32_t kSilenceMs = 20000;
  device.SetTimeouts(kSilenceMs, kSilenceMs);
  ASSERT_TRUE(device.Open(ptsname(master))) << std::strerror(errno);
  std::promise<void> reading;
  auto read = std::async(std::launch::async, [&] {
    char buffer[8];
    reading.set_value();
    const ssize_t got = device.Read(buffer, sizeof buffer);
    return std::pair(got, errno);
  });
  reading.get_future().wait();
  std::this_thread::sleep_for(50ms);  // most likely inside the wait by now; either way it must end
  device.ShutDown();
  ASSERT_EQ(read.wait_for(std::chrono::milliseconds(kSilenceMs / 2)), std::future_status::ready)
      << "the read waited for its time-out";
  EXPECT_EQ(read.get(), std::pair(ssize_t(-1), ESHUTDOWN));
  char octet = 'x';
  EXPECT_EQ(device.Write(&octet, 1), -1);
  EXPECT_EQ(errno, ESHUTDOWN);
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

// A real device's bulk-in side, with a script in place of libusb: one
// transfer of whole packets is pending at a time, its octets wait for the
// reads that take them, and only then may the next one start; the buffer's
// descriptor polls readable exactly while something is held.
TEST(UsbBulkIn, OneTransferOfWholePacketsAtATimeAndNothingTakenTwiceOrLost) {
  struct Sent {
    std::vector<uint8_t> octets;  // empty: a zero-length transfer
    int error = 0;
  };
  const auto readable = [](const platform::BulkInBuffer& in) {
    pollfd entry{in.descriptor(), POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
  };
  // The transfer's size: as many whole packets as fit in 64 KiB.
  for (const auto& [packet, size] : {std::pair<size_t, size_t>{64, 65536}, {512, 65536}, {1023, 64 * 1023},
                                     {1024, 65536}, {0, 65536}}) {
    SCOPED_TRACE("packets of " + std::to_string(packet));
    platform::BulkInBuffer in(packet);
    ASSERT_TRUE(in.usable());
    EXPECT_EQ(in.capacity(), size);
  }

  platform::BulkInBuffer in(64);
  ASSERT_TRUE(in.usable());
  // What the device sends, one transfer at a time, as libusb would end it.
  const auto send = [&](const Sent& sent) {
    uint8_t* into = in.start_transfer();
    ASSERT_NE(into, nullptr);
    EXPECT_TRUE(in.pending());
    EXPECT_EQ(in.start_transfer(), nullptr) << "one transfer at a time";
    EXPECT_FALSE(readable(in)) << "nothing held while the transfer is pending";
    if (!sent.octets.empty()) std::memcpy(into, sent.octets.data(), sent.octets.size());
    in.complete(sent.octets.size(), sent.error);
    EXPECT_FALSE(in.pending());
    EXPECT_TRUE(in.holding());
    EXPECT_TRUE(readable(in));
  };
  uint8_t into[100] = {};
  EXPECT_EQ(in.take(into, 3), -1);
  EXPECT_EQ(errno, EAGAIN) << "nothing held";

  // Ten octets taken three at a time: no new transfer until all are taken.
  const std::vector<uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  send({ten});
  std::vector<uint8_t> read;
  for (const ssize_t expected : {3, 3, 3, 1}) {
    EXPECT_EQ(in.start_transfer(), nullptr) << "octets are still held";
    ASSERT_EQ(in.take(into, 3), expected);
    read.insert(read.end(), into, into + expected);
  }
  EXPECT_EQ(read, ten);
  EXPECT_FALSE(in.holding());
  EXPECT_FALSE(readable(in));

  // A zero-length transfer is told from a failure; octets that came with a
  // failure are handed out, the failure only when nothing came.
  send({{}});
  EXPECT_EQ(in.take(into, 8), 0);
  send({{7, 8}, ETIMEDOUT});
  EXPECT_EQ(in.take(into, 8), 2);
  EXPECT_EQ(into[0], 7);
  send({{}, EIO});
  EXPECT_EQ(in.take(into, 8), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(readable(in));

  // A completion with no transfer pending (a late call back) changes nothing.
  in.complete(5, 0);
  EXPECT_FALSE(in.holding());
  // A transfer never writes past the buffer: a length beyond it is cut.
  uint8_t* whole = in.start_transfer();
  ASSERT_NE(whole, nullptr);
  in.complete(in.capacity() + 100, 0);
  std::vector<uint8_t> all(in.capacity() + 100);
  EXPECT_EQ(in.take(all.data(), all.size()), ssize_t(in.capacity()));
}

// Running out of memory while a "usb:" path is looked up is a failure to
// open, never an exception, and leaves nothing of libusb's behind (the
// device list above all).
TEST(UsbFile, OpeningAUsbPathWithoutMemoryFailsCleanly) {
  for (const char* path : {"usb:ffff:fffe", "usb:255:127"}) {
    test_support::FailEachAllocation(path, [&] {
      UsbFile device;
      EXPECT_FALSE(device.Open(path));
      EXPECT_TRUE(errno == ENODEV || errno == ENOMEM) << std::strerror(errno);
      EXPECT_FALSE(device.IsOpen());
    });
  }
}

// A device's writes go out in bulk transfers of at most 64 KiB within the
// write time-out. A transfer that a signal interrupted goes on with what it
// had not sent; a zero-length write is one zero-length transfer.
TEST(UsbBulkOut, WritesEverythingInTransfersAndGoesOnAfterASignal) {
  struct Step {
    int error;
    int sent;  // -1: all that was asked
  };
  struct Case {
    const char* name;
    size_t count;
    std::vector<Step> script;
    ssize_t result;
    int error;
    std::vector<int> asked;  // the size of each transfer
  };
  const Case cases[] = {
      {"one transfer", 100, {{0, -1}}, 100, 0, {100}},
      {"in 64 KiB transfers", 150000, {{0, -1}, {0, -1}, {0, -1}}, 150000, 0, {65536, 65536, 18928}},
      {"a short transfer", 100, {{0, 40}, {0, -1}}, 100, 0, {100, 60}},
      {"interrupted part way", 100, {{LIBUSB_ERROR_INTERRUPTED, 30}, {0, -1}}, 100, 0, {100, 70}},
      {"interrupted before any", 100, {{LIBUSB_ERROR_INTERRUPTED, 0}, {LIBUSB_ERROR_INTERRUPTED, 0}, {0, -1}}, 100, 0,
       {100, 100, 100}},
      {"zero length, interrupted", 0, {{LIBUSB_ERROR_INTERRUPTED, 0}, {0, 0}}, 0, 0, {0, 0}},
      {"timed out", 100, {{LIBUSB_ERROR_TIMEOUT, 10}}, -1, ETIMEDOUT, {100}},
      {"device gone", 100, {{0, 50}, {LIBUSB_ERROR_NO_DEVICE, 0}}, -1, EIO, {100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(c.count);
    std::vector<int> asked;
    size_t next = 0;
    const ssize_t result = platform::WriteInTransfers(
        bytes.data(), bytes.size(), 5000, [&](const uint8_t*, int count, int* sent, uint32_t timeout_ms) {
          EXPECT_GT(timeout_ms, 0u);
          asked.push_back(count);
          if (next == c.script.size()) {
            ADD_FAILURE() << "a transfer more than the script";
            return int(LIBUSB_ERROR_IO);
          }
          const Step step = c.script[next++];
          *sent = step.sent < 0 ? count : step.sent;
          return step.error;
        });
    EXPECT_EQ(result, c.result);
    if (c.result < 0) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(next, c.script.size());
  }
}

// Without waiting, whether a read would return at once: data or the end,
// not silence; a device that could not be opened has nothing to wait on.
TEST_F(UsbSocketTest, ReadyTellsWhetherAReadWouldReturnAtOnce) {
  EXPECT_GE(device_.Descriptor(), 0);
  EXPECT_FALSE(device_.Ready());
  ASSERT_EQ(write(peer_, "G", 1), 1);
  EXPECT_TRUE(device_.Ready());
  char octet = 0;
  EXPECT_EQ(device_.Read(&octet, 1), 1);
  EXPECT_FALSE(device_.Ready());
  close(peer_);
  peer_ = -1;
  EXPECT_TRUE(device_.Ready()) << "the end is read at once";

  for (const char* path : {"usb:ffff:fffe", "usb:255:127"}) {
    SCOPED_TRACE(path);
    UsbFile none;
    EXPECT_FALSE(none.Open(path));
    EXPECT_EQ(none.Descriptor(), -1);
    EXPECT_FALSE(none.Ready());
    char buffer[4];
    EXPECT_EQ(none.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EBADF);
  }
}

}  // namespace
