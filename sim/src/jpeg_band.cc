/*
 * Compresses one band of grey or RGB rows into a complete JPEG stream in memory, using libjpeg.
 * EncodeJpegBand checks the arguments and copies the result out, while Compress makes the library
 * calls in the order libjpeg demands. An error inside the library lands in OnError, which stores
 * the text in the trap and jumps back into Compress, so the caller sees a plain false. The output
 * vector is changed only on success.
 */
#include "sim/jpeg_band.h"

// clang-format off
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
// clang-format on

namespace sim {
namespace {

constexpr uint32_t kMaxDimension = 65500;  // libjpeg's own limit

// The manager has to stay the first member: libjpeg hands back a pointer to it, and OnError casts
// that pointer to the whole trap.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, trap->message);
  // libjpeg requires that its error_exit does not return, hence the jump.
  std::longjmp(trap->jump, 1);
}

struct Input {
  const uint8_t* pixels;
  uint32_t width;
  uint32_t height;
  int components;
  const JpegBandOptions* options;
};

// libjpeg's errors jump back into this function and nowhere else; its frame
// holds nothing that needs destroying, and the caller owns no C++ object
// that a jump could skip.
bool Compress(const Input& in, unsigned char** data, unsigned long* size, ErrorTrap* trap) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&trap->manager);
  trap->manager.error_exit = OnError;
  // Set before jpeg_create_compress, since that call can already report an error.
  if (setjmp(trap->jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, data, size);
  cinfo.image_width = in.width;
  cinfo.image_height = in.height;
  cinfo.input_components = in.components;
  cinfo.in_color_space = in.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, in.options->quality, TRUE);
  if (in.components == 3) {
    // Must follow jpeg_set_defaults, which sets the factors itself. Only the first component, the
    // luminance, is changed; the two chroma components keep 1x1, so a factor of 2 halves the
    // chroma in that direction.
    cinfo.comp_info[0].h_samp_factor = in.options->h_sampling;
    cinfo.comp_info[0].v_samp_factor = in.options->v_sampling;
  }
  cinfo.restart_interval = in.options->restart_interval;
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(in.width) * static_cast<size_t>(in.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(in.pixels + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool EncodeJpegBand(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                    JpegColor color, const JpegBandOptions& options, std::vector<uint8_t>& out,
                    std::string* error) {
  const int components = color == JpegColor::kGrey ? 1 : 3;
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension ||
      pixels.size() / components / width < height) {
    if (error) *error = "pixels do not fill the band";
    return false;
  }
  const Input in{pixels.data(), width, height, components, &options};
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ErrorTrap trap{};
  const bool ok = Compress(in, &data, &size, &trap);
  if (ok) out.assign(data, data + size);
  if (!ok && error) *error = trap.message;
  // Given a null pointer, jpeg_mem_dest allocates the buffer with malloc, so it is released with
  // free and not delete.
  std::free(data);
  return ok;
}

}  // namespace sim
