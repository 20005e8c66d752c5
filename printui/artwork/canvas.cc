/*
 * Rasterises filled shapes into a row-major pixel array. Every shape reaches the pixels through
 * set(), which drops points outside the canvas, so shapes may run over the edges. A new colour
 * replaces the old one, alpha included; nothing is blended.
 */
#include "canvas.h"

#include <algorithm>

namespace artwork {

Canvas::Canvas(int width, int height, Rgba background)
    : width_(width), height_(height), pixels_(size_t(width) * size_t(height), background)
{
}

void Canvas::set(int x, int y, Rgba c)
{
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
        pixels_[size_t(y) * size_t(width_) + size_t(x)] = c;
}

void Canvas::fill(int x0, int y0, int x1, int y1, Rgba c)
{
    for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x)
            set(x, y, c);
}

void Canvas::frame(int x0, int y0, int x1, int y1, Rgba c)
{
    // The far edges are at x1 - 1 and y1 - 1, keeping the outline inside the half-open box.
    fill(x0, y0, x1, y0 + 1, c);
    fill(x0, y1 - 1, x1, y1, c);
    fill(x0, y0, x0 + 1, y1, c);
    fill(x1 - 1, y0, x1, y1, c);
}

void Canvas::ellipse(int cx, int cy, int rx, int ry, Rgba c)
{
    if (rx <= 0 || ry <= 0)
        return;
    for (int y = cy - ry; y <= cy + ry; ++y)
        for (int x = cx - rx; x <= cx + rx; ++x) {
            const long dx = x - cx, dy = y - cy;
            // The ellipse equation multiplied through by rx² * ry², which avoids division. Both
            // ends count: rx = 3 spans 7 columns.
            if (dx * dx * ry * ry + dy * dy * rx * rx <= long(rx) * rx * ry * ry)
                set(x, y, c);
        }
}

void Canvas::triangle(int ax, int ay, int bx, int by, int cx, int cy, Rgba c)
{
    auto edge = [](long px, long py, long qx, long qy, long x, long y) {
        // A cross product whose sign tells the side of the line p-q; it is 0 on the line, so
        // border pixels are drawn.
        return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    const int x0 = std::min({ax, bx, cx}), x1 = std::max({ax, bx, cx});
    const int y0 = std::min({ay, by, cy}), y1 = std::max({ay, by, cy});
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const long e0 = edge(ax, ay, bx, by, x, y);
            const long e1 = edge(bx, by, cx, cy, x, y);
            const long e2 = edge(cx, cy, ax, ay, x, y);
            // Either winding counts as inside.
            if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0))
                set(x, y, c);
        }
}

void Canvas::gradient(int x0, int y0, int x1, int y1, Rgba top, Rgba bottom)
{
    // Counts steps, not rows: 5 rows give 4, so the last row is exactly `bottom`. The minimum of 1
    // prevents division by zero for a single row.
    const int span = std::max(1, y1 - y0 - 1);
    for (int y = y0; y < y1; ++y) {
        const int t = y - y0;
        auto mix = [&](uint8_t a, uint8_t b) { return uint8_t((a * (span - t) + b * t) / span); };
        fill(x0, y, x1, y + 1,
             {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), mix(top.a, bottom.a)});
    }
}

}  // namespace artwork
