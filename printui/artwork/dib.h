// Device-independent bitmap files: a canvas written as a .bmp at 4, 8, 24 or
// 32 bits per pixel, or as a one-image 16-colour .ico.
#pragma once

#include "canvas.h"

#include <cstdint>
#include <vector>

namespace artwork {

// 4- and 8-bit bitmaps use fixed palettes (the 16 standard colours; a 6x6x6
// cube plus a grey ramp) and map each pixel to the nearest entry. 32-bit
// bitmaps carry premultiplied alpha, as alpha blending expects.
std::vector<uint8_t> bmp_file(const Canvas& canvas, int bits_per_pixel);

// A 4-bit icon; pixels with alpha below one half are transparent in its mask.
std::vector<uint8_t> ico_file(const Canvas& canvas);

const std::vector<Rgba>& standard16();

}  // namespace artwork
