// JPEG bands for the data channel, made with libjpeg's encoder (never with
// the component's own decoder tables).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

enum class JpegColor { kGrey, kRgb };

struct JpegBandOptions {
  int quality = 75;
  // Sampling of the first component: 1x1 is 4:4:4, 2x1 4:2:2, 2x2 4:2:0.
  // Grey images always use 1x1.
  int h_sampling = 2;
  int v_sampling = 2;
  unsigned restart_interval = 0;  // in MCUs; 0 for none
};

// Encodes `height` rows of `width` pixels (one octet a pixel for grey, three
// for RGB, rows packed) as one JFIF stream. False, with libjpeg's message in
// `error`, when the input does not fit or the encoder fails.
bool EncodeJpegBand(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                    JpegColor color, const JpegBandOptions& options, std::vector<uint8_t>& out,
                    std::string* error = nullptr);

}  // namespace sim
