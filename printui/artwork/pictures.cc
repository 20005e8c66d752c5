/*
 * Paints the pictures from fractions of the canvas size plus a few fixed insets, so one function
 * can serve several sizes. Small helpers for sheets, arrows and grids of sheets are combined into
 * the layout, shortcut and illustration pictures. Depth comes from painting order alone: later
 * shapes cover earlier ones, so reordering calls changes the result. Nothing here clears the
 * canvas, and the caller's background shows wherever no shape lands.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>

namespace artwork {
namespace {

constexpr Rgba kWhite = rgb(0xFFFFFF);
constexpr Rgba kBlack = rgb(0x000000);
constexpr Rgba kGrey = rgb(0x808080);
constexpr Rgba kSilver = rgb(0xC0C0C0);
constexpr Rgba kNavy = rgb(0x000080);
constexpr Rgba kGreen = rgb(0x008000);
constexpr Rgba kLime = rgb(0x00FF00);
constexpr Rgba kMaroon = rgb(0x800000);
constexpr Rgba kRed = rgb(0xFF0000);
constexpr Rgba kTeal = rgb(0x008080);

// A sheet of paper with a folded corner and a few lines of text.
void page(Canvas& c, int x0, int y0, int x1, int y1, Rgba ink)
{
    c.fill(x0, y0, x1, y1, kWhite);
    c.frame(x0, y0, x1, y1, kGrey);
    // The minimum of 2 keeps the fold visible on tiny sheets, where a fifth of the width would
    // round to almost nothing.
    const int fold = std::max(2, (x1 - x0) / 5);
    c.triangle(x1 - fold, y0, x1 - 1, y0 + fold, x1 - fold, y0 + fold, kSilver);
    const int margin = std::max(2, (x1 - x0) / 6);
    // y advances by 3, so y / 3 grows by one per line and every third line is cut short like the
    // end of a paragraph. Passing white as the ink makes the lines vanish, which callers use to
    // get a blank sheet.
    for (int y = y0 + fold + 2; y + 1 < y1 - margin / 2; y += 3)
        c.fill(x0 + margin, y, x1 - margin - ((y / 3) % 3 == 2 ? margin : 0), y + 1, ink);
}

void arrow_right(Canvas& c, int x0, int x1, int y, Rgba col)
{
    // The head is a third of the length, held between 2 and 6 pixels. The shaft stops where the
    // head begins, and the tip lands on x1 itself, since triangle() includes its corners.
    const int head = std::clamp((x1 - x0) / 3, 2, 6);
    c.fill(x0, y - 1, x1 - head, y + 1, col);
    c.triangle(x1 - head, y - head, x1, y, x1 - head, y + head, col);
}

void arrow_down(Canvas& c, int x, int y0, int y1, Rgba col)
{
    // Same proportions as arrow_right, turned to point at y1.
    const int head = std::clamp((y1 - y0) / 3, 2, 6);
    c.fill(x - 1, y0, x + 1, y1 - head, col);
    c.triangle(x - head, y1 - head, x, y1, x + head, y1 - head, col);
}

void mini_pages(Canvas& c, int x0, int y0, int x1, int y1, int cols, int rows, Rgba ink)
{
    // Cells are rounded down, so leftover pixels stay empty at the right and bottom. Each sheet is
    // inset by one pixel, leaving two between neighbours. In the 24-pixel 2x2 layout icon the
    // sheets are only 2 pixels wide; their text boxes come out empty and fill() draws nothing.
    const int w = (x1 - x0) / cols, h = (y1 - y0) / rows;
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k)
            page(c, x0 + k * w + 1, y0 + r * h + 1, x0 + (k + 1) * w - 1, y0 + (r + 1) * h - 1, ink);
}

}  // namespace

void sample_photo(Canvas& c)
{
    const int w = c.width(), h = c.height();
    // Painted from back to front: sky, sun, hills, then the tree and the clouds.
    c.gradient(0, 0, w, h * 3 / 5, rgb(0x2060C0), rgb(0xB0D8F8));
    c.ellipse(w * 3 / 4, h / 4, h / 10, h / 10, rgb(0xFFE070));
    // Rolling hills, lighter towards the horizon.
    for (int x = 0; x < w; ++x) {
        // The far crest stays between 0.49 and 0.61 of the height and the near one between 0.62
        // and 0.78, so the near hill never rises above the far one.
        const int far = int(h * 0.55 + std::sin(x * 0.05) * h * 0.06);
        const int near = int(h * 0.70 + std::sin(x * 0.03 + 1.3) * h * 0.08);
        // A box one column wide starts the blend at the crest of that column, so the shading
        // follows the curve.
        c.gradient(x, far, x + 1, h, rgb(0x78A850), rgb(0x406828));
        c.gradient(x, near, x + 1, h, rgb(0x50902C), rgb(0x204810));
    }
    c.fill(w / 5 - 1, h * 2 / 5, w / 5 + 2, h * 7 / 10, rgb(0x5A3A1A));
    c.ellipse(w / 5, h * 2 / 5, w / 14, h / 8, rgb(0x2E6B22));
    c.ellipse(w / 2, h / 6, w / 10, h / 20, rgb(0xF4F8FC));
    c.ellipse(w / 2 + w / 12, h / 6 + 2, w / 12, h / 24, rgb(0xF4F8FC));
}

void layout_icon(Canvas& c, int variant)
{
    const int w = c.width(), h = c.height();
    switch (variant) {
    case 0:
        page(c, w / 4, 1, w * 3 / 4 + 1, h - 1, kNavy);
        break;
    case 1:
        page(c, 1, h / 4, w - 1, h * 3 / 4 + 1, kNavy);
        break;
    case 2:
        // White ink leaves this sheet blank, so only the small pages inside it show.
        page(c, w / 4, 1, w * 3 / 4 + 1, h - 1, kWhite);
        mini_pages(c, w / 4 + 2, 3, w * 3 / 4 - 1, h - 3, 1, 2, kNavy);
        break;
    case 3:
        page(c, w / 4, 1, w * 3 / 4 + 1, h - 1, kWhite);
        mini_pages(c, w / 4 + 2, 3, w * 3 / 4 - 1, h - 3, 2, 2, kNavy);
        break;
    case 4:
        page(c, 1, h / 4, w / 2, h * 3 / 4 + 1, kNavy);
        page(c, w / 2, h / 4, w - 1, h * 3 / 4 + 1, kNavy);
        // Drawn after both pages to cover the seam between them.
        c.fill(w / 2 - 1, h / 4 - 1, w / 2 + 1, h * 3 / 4 + 2, kMaroon);
        break;
    case 5:
        page(c, 1, 1, w * 2 / 3, h * 3 / 4, kSilver);
        // Overlaps the first sheet, whose silver text makes it look further back.
        page(c, w / 3, h / 4, w - 1, h - 1, kNavy);
        arrow_right(c, 2, w / 3, h * 7 / 8, kRed);
        break;
    default:
        page(c, 1, 1, w * 2 / 3, h * 3 / 4, kSilver);
        page(c, w / 3, h / 4, w - 1, h - 1, kNavy);
        arrow_down(c, w * 5 / 6, 1, h / 4, kRed);
        break;
    }
}

void brand_leaf(Canvas& c, bool with_wordmark)
{
    const int h = c.height();
    // With the wordmark the leaf gets a square as wide as the canvas is high: on 37x22 it takes 22
    // columns and leaves 15 for the bars.
    const int leaf_w = with_wordmark ? h : c.width();
    // An arrow-shaped sorrel leaf: a pointed blade with two lobes at its base.
    const int cx = leaf_w / 2, top = 1, base = h * 3 / 4;
    c.ellipse(cx, (top + base) / 2, leaf_w / 4, (base - top) / 2, kGreen);
    c.triangle(cx - leaf_w / 4, base - h / 8, cx - leaf_w / 2 + 1, base + h / 10, cx, base, kGreen);
    c.triangle(cx + leaf_w / 4, base - h / 8, cx + leaf_w / 2 - 1, base + h / 10, cx, base, kGreen);
    // The vein and the stem must follow the green shapes, which would otherwise cover them.
    c.fill(cx, top + 2, cx + 1, base, kLime);
    c.fill(cx - 1, base, cx + 1, h, kMaroon);
    if (with_wordmark) {
        // Three bars standing for the name beside the leaf.
        for (int i = 0; i < 3; ++i)
            c.fill(leaf_w + 2, h / 4 + i * h / 5, c.width() - 2 - i * 3, h / 4 + i * h / 5 + 2,
                   i == 0 ? kMaroon : kGreen);
    }
}

void ink_swatch(Canvas& c, Rgba ink)
{
    const int w = c.width(), h = c.height();
    // A drop: a round belly under a pointed top, outlined so yellow shows on white.
    const int r = std::min(w, h) / 3;
    // The grey drop goes first and a slightly smaller one in ink covers its middle. On 28x28 the
    // radii are 9 and 8, which leaves a thin grey rim.
    c.triangle(w / 2, 1, w / 2 - r + 1, h - r - 2, w / 2 + r - 1, h - r - 2, kGrey);
    c.ellipse(w / 2, h - r - 2, r, r, kGrey);
    c.triangle(w / 2, 3, w / 2 - r + 2, h - r - 2, w / 2 + r - 2, h - r - 2, ink);
    c.ellipse(w / 2, h - r - 2, r - 1, r - 1, ink);
}

void shortcut_icon(Canvas& c, int variant, Rgba accent)
{
    const int w = c.width(), h = c.height();
    // The corner pixel tells which background the caller chose; only a fully transparent one gets
    // the shadow.
    const bool transparent = c.at(0, 0).a == 0;
    if (transparent)
        for (int i = 0; i < 4; ++i)
            c.fill(w / 6 + 3 + i, 5 + i, w * 5 / 6 + 3 - i, h - 1 - i, rgb(0x000000, uint8_t(24 + i * 20)));
    page(c, w / 6, 2, w * 5 / 6, h - 4, kSilver);
    // The picture area within the sheet; on a 48-pixel icon it runs from (13, 16) to (35, 39), end
    // excluded.
    const int x0 = w / 6 + 5, x1 = w * 5 / 6 - 5, y0 = h / 3, y1 = h - 9;
    switch (variant % 8) {
    case 0:  // everyday printing
        c.fill(x0, y0, x1, y0 + 3, accent);
        break;
    case 1: {  // photo
        // sample_photo scales to a whole canvas, so it draws on one of the picture's size and the
        // result is copied in.
        Canvas photo(x1 - x0, y1 - y0, kWhite);
        sample_photo(photo);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                c.set(x0 + x, y0 + y, photo.at(x, y));
        c.frame(x0, y0, x1, y1, accent);
        break;
    }
    case 2:  // envelope
        c.fill(x0, y0, x1, y1, kWhite);
        c.frame(x0, y0, x1, y1, accent);
        c.triangle(x0, y0, x1 - 1, y0, (x0 + x1) / 2, (y0 + y1) / 2, accent);
        break;
    case 3:  // two-sided
        mini_pages(c, x0, y0, x1, y1, 2, 1, accent);
        arrow_right(c, x0, x1, y1 - 2, accent);
        break;
    case 4:  // presentation chart
        // Bars rise in quarters of the height, the last reaching y0, with a gap between them.
        for (int i = 0; i < 4; ++i)
            c.fill(x0 + i * (x1 - x0) / 4 + 1, y1 - (i + 1) * (y1 - y0) / 4, x0 + (i + 1) * (x1 - x0) / 4 - 1, y1, accent);
        break;
    case 5:  // fast draft
        c.fill(x0, y0, x1, y0 + 1, accent);
        c.fill(x0, y0 + 6, x1 - 6, y0 + 7, accent);
        break;
    case 6:  // booklet
        mini_pages(c, x0, y0, x1, y1, 2, 1, kGrey);
        c.fill((x0 + x1) / 2 - 1, y0, (x0 + x1) / 2 + 1, y1, accent);
        break;
    default:  // grey scale
        // Greys 40, 100, 160 and 220. Multiplying before dividing makes the strips meet without
        // gaps: a width of 22 splits at 0, 5, 11, 16 and 22.
        for (int i = 0; i < 4; ++i) {
            const auto v = uint8_t(40 + i * 60);
            c.fill(x0 + i * (x1 - x0) / 4, y0, x0 + (i + 1) * (x1 - x0) / 4, y1, {v, v, v, 255});
        }
        c.frame(x0, y0, x1, y1, accent);
        break;
    }
}

void illustration(Canvas& c, int variant)
{
    const int w = c.width(), h = c.height();
    // On 155x100 a sheet is 51x80 and starts at row 10, centred vertically.
    const int pw = w / 3, ph = h * 4 / 5;
    const int top = (h - ph) / 2;
    switch (variant) {
    case 0:
    case 1: {
        page(c, w / 8, top, w / 8 + pw, top + ph, kNavy);
        page(c, w - w / 8 - pw, top, w - w / 8, top + ph, kTeal);
        if (variant == 0)
            arrow_right(c, w / 8 + pw + 4, w - w / 8 - pw - 4, h / 2, kRed);
        else
            arrow_down(c, w / 2, top, top + ph / 2, kRed);
        break;
    }
    case 2:
        page(c, w / 2 - pw, top, w / 2, top + ph, kNavy);
        page(c, w / 2, top, w / 2 + pw, top + ph, kNavy);
        c.fill(w / 2 - 1, top - 2, w / 2 + 1, top + ph + 2, kMaroon);
        break;
    case 3:
        page(c, w / 2 - pw / 2, top, w / 2 + pw / 2, top + ph, kWhite);
        // Starts 8 rows down to leave room for the folded corner of the outer sheet.
        mini_pages(c, w / 2 - pw / 2 + 3, top + 8, w / 2 + pw / 2 - 3, top + ph - 4, 1, 2, kNavy);
        break;
    case 4:
        page(c, w / 2 - pw / 2, top, w / 2 + pw / 2, top + ph, kWhite);
        mini_pages(c, w / 2 - pw / 2 + 3, top + 8, w / 2 + pw / 2 - 3, top + ph - 4, 2, 2, kNavy);
        break;
    case 5:
        mini_pages(c, w / 4, top, w * 3 / 4, top + ph, 3, 3, kTeal);
        break;
    default:
        // Counts down so that the leftmost, highest sheet is painted last and lies on top of the
        // stack.
        for (int i = 3; i >= 0; --i)
            page(c, w / 6 + i * w / 8, top + i * 4, w / 6 + i * w / 8 + pw, top + ph - 12 + i * 4, kNavy);
        arrow_right(c, w / 8, w * 7 / 8, h - 4, kRed);
        break;
    }
}

void printer_icon(Canvas& c)
{
    const int w = c.width(), h = c.height();
    // The body drawn next hides the lower part of this sheet, so it appears to feed in from
    // behind. The printed sheet comes after the body and lies in front of it.
    page(c, w / 4, 1, w * 3 / 4, h / 2, kNavy);
    c.fill(2, h * 3 / 8, w - 2, h * 3 / 4, kSilver);
    c.frame(2, h * 3 / 8, w - 2, h * 3 / 4, kBlack);
    c.fill(w / 4, h * 5 / 8, w * 3 / 4, h - 2, kWhite);
    c.frame(w / 4, h * 5 / 8, w * 3 / 4, h - 2, kGrey);
    c.fill(w - 7, h / 2, w - 4, h / 2 + 2, kLime);
}

}  // namespace artwork
