// Arbitrary data-channel octets read by a page's Image. The first byte picks
// the page: pass-through, JPEG, JPEG with the colour transform, realignment,
// the host's read size and the page's size; packets themselves pick the
// orientation (and so the mirror). Every output byte is read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "page/image.h"

namespace {

// The fuzzer's octets as a channel that ends where they end.
class InputChannel : public DataChannel {
 public:
  InputChannel(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  Arrival Receive(uint8_t* into, uint32_t count, Clock::time_point) override {
    const size_t n = std::min<size_t>(count, size_ - at_);
    std::copy_n(data_ + at_, n, into);
    at_ += n;
    return {static_cast<uint32_t>(n), false};
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Host buffers: under a row of the smallest page, a few rows, pages.
constexpr uint32_t kReads[] = {13, 333, 4096, 65536};
constexpr uint32_t kMaxReads = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  InputChannel channel(data + 1, size - 1);
  const bool jpeg = (mode & 3) != 0;
  ScanSettings2 ticket;
  ticket.compression(jpeg ? 2 : 1);
  ticket.colorMode((mode & 3) == 2 ? 4 : 1);
  ticket.bitDepth((mode & 4) ? 8 : 24);
  ticket.xResolution(300);
  ticket.yResolution(300);
  ticket.transportType(2);
  BUFFER_INFO info{};
  info.dwPixelWidth = (mode & 0x40) ? 37 : 16;  // a small page keeps the work bounded
  info.dwPixelHeight = (mode & 0x40) ? 23 : 16;
  info.dwBytesPerLine = info.dwPixelWidth * ((mode & 4) ? 1 : 3);
  RealignmentInfo realignment;
  std::vector<uint16_t> columns(info.dwPixelWidth, 1), channels = {0, 1, 2};
  ImageRealignment realign{};
  if (mode & 8) {
    realignment.needsRealignment(1);
    realignment.lColumns(info.dwPixelWidth);
    realignment.lMaxOffset(2);
    realignment.lChannels(3);
    realign = {&realignment, columns, channels};
  }
  Image image(ticket, info, realign, {&channel, 10});
  std::vector<uint8_t> out(kReads[(mode >> 4) & 3]);
  uint32_t eop = 0, eoj = 0, cancelled = 0;
  volatile uint8_t sink = 0;
  for (uint32_t reads = 0; reads < kMaxReads; ++reads) {
    uint32_t read = 0;
    const CINDRAL_STATUS status =
        image.GetUncompressedBuffer(out.data(), static_cast<uint32_t>(out.size()), &read, &eop, &eoj, &cancelled);
    for (uint32_t i = 0; i < read; ++i) sink = sink + out[i];
    if (status != 0 || eop || eoj || cancelled) break;
  }
  return 0;
}
