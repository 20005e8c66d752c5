// A small RGBA canvas the artwork is drawn on before it is written at the
// depth each bitmap needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace artwork {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

constexpr Rgba rgb(uint32_t hex, uint8_t alpha = 255)
{
    return {uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex), alpha};
}

class Canvas {
public:
    Canvas(int width, int height, Rgba background);

    int width() const { return width_; }
    int height() const { return height_; }
    // Row 0 is the top row.
    Rgba at(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }

    void set(int x, int y, Rgba c);
    // Half-open boxes: [x0, x1) x [y0, y1), clipped to the canvas.
    void fill(int x0, int y0, int x1, int y1, Rgba c);
    void frame(int x0, int y0, int x1, int y1, Rgba c);
    void ellipse(int cx, int cy, int rx, int ry, Rgba c);
    void triangle(int ax, int ay, int bx, int by, int cx, int cy, Rgba c);
    // A vertical blend from top to bottom inside the box.
    void gradient(int x0, int y0, int x1, int y1, Rgba top, Rgba bottom);

private:
    int width_, height_;
    std::vector<Rgba> pixels_;
};

}  // namespace artwork
