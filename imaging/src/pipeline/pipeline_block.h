// The pipeline block behind an IP_HANDLE, shared by the handle functions and
// the driver loop.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "imaging/pipeline.h"

namespace imaging {

inline constexpr uint32_t kPipelineMagic = 0xACEC0DE4;
inline constexpr int kMaxXforms = 8;
// Every buffer the driver allocates has this much room past its capacity, for
// transforms that work in fixed-size groups past a row's end.
inline constexpr uint32_t kBufferSlack = 12;
inline constexpr uint32_t kMinBufferBytes = 1000;
inline constexpr WORD kResultMask = IP_DONE | IP_FATAL_ERROR | IP_INPUT_ERROR;

enum class SlotState : uint8_t {
  kNotOpened = 0,
  kReadingHeader = 1,
  kReady = 2,      // ready for input
  kHasOutput = 3,  // has output to give before it takes input
  kFlushing = 4,   // the input has ended
  kDone = 5,
};

// A driver buffer: capacity plus slack, zeroed when allocated.
struct Buffer {
  std::unique_ptr<BYTE[]> data;
  uint32_t capacity = 0;

  // Replaces the buffer with one of `capacity` bytes that starts with the
  // `keep` bytes at `from` (which may lie in the old buffer). False, with the
  // old buffer untouched, when memory runs out.
  bool Resize(uint32_t new_capacity, const BYTE* from = nullptr, uint32_t keep = 0);
};

struct IpXformSlot {
  SlotState state = SlotState::kNotOpened;
  const IpXformFuncs* funcs = nullptr;
  IpPeekFunc input_peek = nullptr;
  IpPeekFunc output_peek = nullptr;
  void* peek_context = nullptr;
  intptr_t args[8] = {};
  BYTE arg_data[8] = {};
  IP_XFORM_HANDLE instance = nullptr;
  IpTraits input_traits = {};
  IpTraits output_traits = {};
  uint32_t min_input = 0;  // the header size until the traits are known
  uint32_t min_output = 0;
};

}  // namespace imaging

struct IpPipeline {
  // Input buffer of the first transform.
  imaging::Buffer in;
  uint32_t in_read = 0;
  uint32_t in_held = 0;
  uint32_t in_pos = 0;  // stream position of the byte at in_read
  // Output buffer of the last transform.
  imaging::Buffer out;
  uint32_t out_read = 0;
  uint32_t out_pending = 0;
  uint32_t out_pos = 0;  // stream position of the next pending byte
  // Inter-transform buffers: A holds what the transform a_for must consume.
  imaging::Buffer a, b;
  uint32_t ab_capacity = 0;
  uint32_t a_bytes = 0;
  uint32_t a_pos = 0;  // stream position of A's first byte
  int a_for = -1;

  std::array<imaging::IpXformSlot, imaging::kMaxXforms> slots;
  uint16_t count = 0;
  uint32_t magic = imaging::kPipelineMagic;
  int32_t x_res_override = 0;  // for the last transform's input; 0 = none
  int32_t y_res_override = 0;
  WORD result_mask = imaging::kResultMask;
  uint32_t rows_consumed = 0;  // by the first transform
  uint32_t rows_produced = 0;  // by the last transform
  uint32_t pages_in = 0;
  uint32_t pages_out = 0;
  bool latch = false;
  bool failed = false;  // a fatal error ended the pipeline; only ipClose is left
  // The first transform asked for more input than it held (this many bytes):
  // it runs again only with more, or is flushed at the end of the input.
  bool first_starved = false;
  uint32_t starved_at = 0;

  std::unique_ptr<BYTE[]> client_data;
};

namespace imaging {
// The live pipeline behind a handle, or null when the handle is not one
// (closed, never opened, or corrupted).
IpPipeline* LivePipeline(IP_HANDLE handle);
}  // namespace imaging
