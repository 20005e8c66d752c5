// XformJpegDecode: the pipeline's entry points of the JPEG decoder. A band of
// MCU rows is decoded from the input, then handed out a row per call.
#include <new>

#include "jpeg/decoder.h"
#include "platform/debug_output.h"
#include "xforms.h"

namespace imaging::jpeg {
namespace {

Decoder* Instance(IP_XFORM_HANDLE h) {
  auto* d = static_cast<Decoder*>(h);
  return d != nullptr && d->magic == kJpegMagic ? d : nullptr;
}

WORD Open(IP_XFORM_HANDLE* instance) {
  if (instance == nullptr) return IP_FATAL_ERROR;
  auto* d = new (std::nothrow) Decoder;
  if (d == nullptr) return IP_FATAL_ERROR;
  *instance = d;
  return IP_DONE;
}

WORD SetInputTraits(IP_XFORM_HANDLE h, const IpTraits* traits) {
  Decoder* d = Instance(h);
  if (d == nullptr || traits == nullptr) return IP_FATAL_ERROR;
  d->traits = *traits;  // defaults until the header says otherwise
  return IP_DONE;
}

WORD SetArgs(IP_XFORM_HANDLE h, const intptr_t args[8], const BYTE* /*arg_data*/) {
  Decoder* d = Instance(h);
  if (d == nullptr || args == nullptr) return IP_FATAL_ERROR;
  d->layout = args[0];
  d->strict_blocks = args[1] != 0;
  return IP_DONE;
}

WORD HeaderSize(IP_XFORM_HANDLE h, DWORD* bytes) {
  if (Instance(h) == nullptr || bytes == nullptr) return IP_FATAL_ERROR;
  *bytes = kHeaderBytes;
  return IP_DONE;
}

WORD GetActualTraits(IP_XFORM_HANDLE h, DWORD in_avail, const BYTE* in, DWORD* in_used, DWORD* in_next,
                     IpTraits* in_traits, IpTraits* out_traits) {
  Decoder* d = Instance(h);
  if (d == nullptr || in_used == nullptr || in_next == nullptr || in_traits == nullptr || out_traits == nullptr)
    return IP_FATAL_ERROR;
  *in_used = 0;
  *in_next = d->in_pos;
  size_t used = 0;
  if (in == nullptr || ParseHeader(*d, in, in_avail, &used) != Error::kNone)
    return IP_FATAL_ERROR | IP_INPUT_ERROR;
  d->in_pos = static_cast<DWORD>(used);
  *in_used = d->in_pos;
  *in_next = d->in_pos;
  *in_traits = *out_traits = d->traits;
  return IP_DONE | IP_WANTS_INPUT;
}

WORD BufferSizes(IP_XFORM_HANDLE h, DWORD* min_in, DWORD* min_out) {
  Decoder* d = Instance(h);
  if (d == nullptr || min_in == nullptr || min_out == nullptr) return IP_FATAL_ERROR;
  *min_in = kMinInputBytes;
  *min_out = static_cast<DWORD>(OutputBytes(*d));
  return IP_DONE;
}

// Decodes MCUs until the band is complete, the image ends or the input runs
// short, so that asking for input without using any means it needs more than
// it was offered. `used` counts whole MCUs only.
WORD DecodeBand(Decoder& d, const BYTE* in, DWORD in_avail, DWORD* used) {
  d.br.Start(in, in_avail);
  const bool ended_before = d.end_of_image;
  if (DecodeMcuRow(d) == McuResult::kError) return IP_FATAL_ERROR | IP_INPUT_ERROR;
  if (d.mcu_col == d.mcus_per_row) {
    d.mcu_col = 0;
    d.band_ready = true;
    d.band_row = 0;
  }
  *used = static_cast<DWORD>(d.br.cur - in);
  return d.end_of_image && !ended_before ? IP_OUTPUT_PAGE : 0;
}

// The end of the data: the image is whole only once its end marker came
// after the frame's last row. An end before it (and no DNL that made the
// frame shorter) cuts the page as much as data that just stops.
bool EndedWhole(const Decoder& d) { return d.end_of_image && (d.lines == 0 || d.rows_delivered >= d.lines); }

// One call's rows of the ready band.
WORD DeliverBandRows(Decoder& d, DWORD out_avail, BYTE* out, DWORD* out_used, DWORD* out_pos) {
  if (d.lines != 0 && d.rows_delivered >= d.lines) {
    d.band_ready = false;  // past the known line count
    return IP_WANTS_INPUT;
  }
  const size_t bytes = OutputBytes(d);
  if (out == nullptr || out_avail < bytes) return IP_FATAL_ERROR;
  DeliverRows(d, out);
  const uint32_t rows = d.layout == 0 ? 1u : static_cast<uint32_t>(d.vmax);
  d.band_row += rows;
  d.rows_delivered += rows;
  if (d.lines != 0 && d.rows_delivered > d.lines) d.rows_delivered = d.lines;
  *out_used = static_cast<DWORD>(bytes);
  *out_pos = d.out_pos;
  d.out_pos += static_cast<DWORD>(bytes);
  WORD r = IP_ROW_CONSUMED | IP_ROW_PRODUCED;
  if ((d.lines != 0 && d.rows_delivered >= d.lines) || d.band_row >= static_cast<uint32_t>(d.mcu_height)) {
    d.band_ready = false;
    r |= IP_WANTS_INPUT;
  }
  return r;
}

WORD Convert(IP_XFORM_HANDLE h, DWORD in_avail, const BYTE* in, DWORD* in_used, DWORD* in_next, DWORD out_avail,
             BYTE* out, DWORD* out_used, DWORD* out_pos) {
  Decoder* d = Instance(h);
  if (d == nullptr || in_used == nullptr || in_next == nullptr || out_used == nullptr || out_pos == nullptr)
    return IP_FATAL_ERROR;
  *in_used = 0;
  *in_next = d->in_pos;
  *out_used = 0;
  *out_pos = d->out_pos;
  if (!d->frame_seen) return IP_FATAL_ERROR;
  if (d->error != Error::kNone) return IP_FATAL_ERROR | IP_INPUT_ERROR;  // bad data stays bad
  WORD r = 0;
  if (!d->band_ready) {
    if (in == nullptr) return EndedWhole(*d) ? IP_DONE : IP_DONE | IP_INPUT_ERROR;
    DWORD used = in_avail;  // after the end of the image, whatever follows is dropped
    if (!d->end_of_image) r = DecodeBand(*d, in, in_avail, &used);
    *in_used = used;
    d->in_pos += used;
    *in_next = d->in_pos;
    if (r & IP_FATAL_ERROR) {
      OutputDebugStringA("-->JPEG_DECOMPRESSION: jpgDecode_convert: got a syntax error\n");
      return r;
    }
    if (!d->band_ready) return r | IP_WANTS_INPUT;
  }
  return r | DeliverBandRows(*d, out_avail, out, out_used, out_pos);
}

WORD BeginPage(IP_XFORM_HANDLE h) { return Instance(h) != nullptr ? IP_DONE : IP_FATAL_ERROR; }

WORD Insert(IP_XFORM_HANDLE, DWORD, const BYTE*) { return IP_FATAL_ERROR; }

WORD Close(IP_XFORM_HANDLE h) {
  Decoder* d = Instance(h);
  if (d == nullptr) return IP_FATAL_ERROR;
  d->magic = 0;
  delete d;
  return IP_DONE;
}

}  // namespace
}  // namespace imaging::jpeg

const IpXformFuncs XformJpegDecode = {
    imaging::jpeg::Open,          imaging::jpeg::SetInputTraits, imaging::jpeg::SetArgs,
    imaging::jpeg::HeaderSize,    imaging::jpeg::GetActualTraits, imaging::jpeg::BufferSizes,
    imaging::jpeg::Convert,       imaging::jpeg::BeginPage,      imaging::jpeg::Insert,
    imaging::jpeg::Close,
};
