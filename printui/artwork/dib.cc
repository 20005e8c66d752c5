/*
 * Builds .bmp and .ico files in memory, with multi-byte numbers written low byte first. The
 * headers state sizes and offsets before any pixel is written, so bmp_file and ico_file work these
 * out first and pass them to put_dib, which appends header, palette and rows. Row padding comes
 * from row_bytes in both the size sums and the writing, which keeps the two in agreement.
 */
#include "dib.h"

#include <limits>
#include <stdexcept>

namespace artwork {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

const std::vector<Rgba>& cube256()
{
    // Built once, on first use. The cube gives 216 entries in steps of 51 (0 to 255); the other 40
    // are greys from 8 to 8 + 39 * 6 = 242.
    static const std::vector<Rgba> palette = [] {
        std::vector<Rgba> p;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51), 255});
        for (int i = 0; p.size() < 256; ++i) {
            const auto v = uint8_t(8 + i * 6);
            p.push_back({v, v, v, 255});
        }
        return p;
    }();
    return palette;
}

// Compares squared RGB distance and ignores alpha. On a tie the lower index wins, because only a
// strictly smaller distance replaces the best.
uint8_t nearest(const std::vector<Rgba>& palette, Rgba c)
{
    int best = 0;
    int best_distance = std::numeric_limits<int>::max();
    for (size_t i = 0; i < palette.size(); ++i) {
        const int dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best_distance) {
            best_distance = d;
            best = int(i);
        }
    }
    return uint8_t(best);
}

size_t row_bytes(int width, int bits_per_pixel)
{
    // Rows are padded to whole 32-bit units: 37 pixels at 4 bits are 148 bits, which round up to 5
    // units, or 20 bytes.
    return (size_t(width) * size_t(bits_per_pixel) + 31) / 32 * 4;
}

// BITMAPINFOHEADER, then the palette, then the rows bottom-up. An icon image
// states twice its height: the colour rows and the mask rows.
void put_dib(std::vector<uint8_t>& out, const Canvas& canvas, int bits, int stated_height,
             size_t image_bytes)
{
    // Null for the depths that store colours directly, so neither a colour count nor a table is
    // written for them.
    const std::vector<Rgba>* palette = bits == 4 ? &standard16() : bits == 8 ? &cube256() : nullptr;
    put32(out, 40);
    put32(out, uint32_t(canvas.width()));
    put32(out, uint32_t(stated_height));
    put16(out, 1);
    put16(out, uint32_t(bits));
    put32(out, 0);  // BI_RGB
    put32(out, uint32_t(image_bytes));
    put32(out, 3780);  // 96 dpi
    put32(out, 3780);
    put32(out, palette ? uint32_t(palette->size()) : 0);
    put32(out, 0);
    if (palette)
        for (Rgba c : *palette) {
            // Palette entries are stored blue, green, red and a reserved zero.
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
            out.push_back(0);
        }
    const size_t stride = row_bytes(canvas.width(), bits);
    for (int y = canvas.height() - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < canvas.width(); ++x) {
            const Rgba c = canvas.at(x, y);
            switch (bits) {
            case 4:
                // Two pixels share a byte, the left one in the high half. The OR relies on the row
                // starting as zeros.
                row[size_t(x) / 2] |= uint8_t(nearest(*palette, c) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[size_t(x)] = nearest(*palette, c);
                break;
            case 24:
                row[size_t(x) * 3] = c.b;
                row[size_t(x) * 3 + 1] = c.g;
                row[size_t(x) * 3 + 2] = c.r;
                break;
            case 32:
                // Colour is scaled by alpha and rounded down: 200 at alpha 128 becomes 100.
                row[size_t(x) * 4] = uint8_t(c.b * c.a / 255);
                row[size_t(x) * 4 + 1] = uint8_t(c.g * c.a / 255);
                row[size_t(x) * 4 + 2] = uint8_t(c.r * c.a / 255);
                row[size_t(x) * 4 + 3] = c.a;
                break;
            default:
                throw std::invalid_argument("unsupported depth");
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
}

}  // namespace

const std::vector<Rgba>& standard16()
{
    static const std::vector<Rgba> palette = {
        rgb(0x000000), rgb(0x800000), rgb(0x008000), rgb(0x808000),
        rgb(0x000080), rgb(0x800080), rgb(0x008080), rgb(0xC0C0C0),
        rgb(0x808080), rgb(0xFF0000), rgb(0x00FF00), rgb(0xFFFF00),
        rgb(0x0000FF), rgb(0xFF00FF), rgb(0x00FFFF), rgb(0xFFFFFF),
    };
    return palette;
}

std::vector<uint8_t> bmp_file(const Canvas& canvas, int bits_per_pixel)
{
    // Four bytes per palette entry, 16 or 256 entries. This must match what put_dib writes, or the
    // pixel offset in the header points to the wrong place.
    const size_t palette_bytes = bits_per_pixel == 4 ? 64 : bits_per_pixel == 8 ? 1024 : 0;
    const size_t image_bytes = row_bytes(canvas.width(), bits_per_pixel) * size_t(canvas.height());
    const size_t offset = 14 + 40 + palette_bytes;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, uint32_t(offset + image_bytes));
    // Two reserved 16-bit fields, written as one.
    put32(out, 0);
    put32(out, uint32_t(offset));
    put_dib(out, canvas, bits_per_pixel, canvas.height(), image_bytes);
    return out;
}

std::vector<uint8_t> ico_file(const Canvas& canvas)
{
    const size_t colour_bytes = row_bytes(canvas.width(), 4) * size_t(canvas.height());
    const size_t mask_stride = row_bytes(canvas.width(), 1);
    const size_t image_bytes = colour_bytes + mask_stride * size_t(canvas.height());
    std::vector<uint8_t> image;
    // Transparent pixels are black in the colour rows and set in the mask.
    Canvas colour = canvas;
    // Windows ANDs the screen with the mask and then XORs in the colour, so only black leaves the
    // background unchanged under a transparent pixel.
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.at(x, y).a < 128)
                colour.set(x, y, rgb(0x000000));
    // A 32-row icon states 64 here, while image_bytes covers the colour and mask rows at their
    // different strides.
    put_dib(image, colour, 4, canvas.height() * 2, image_bytes);
    for (int y = canvas.height() - 1; y >= 0; --y) {
        std::vector<uint8_t> row(mask_stride, 0);
        // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.at(x, y).a < 128)
                row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        image.insert(image.end(), row.begin(), row.end());
    }

    std::vector<uint8_t> out;
    put16(out, 0);  // ICONDIR
    put16(out, 1);
    put16(out, 1);
    // A side of 256 wraps to 0, which is how the format writes 256.
    out.push_back(uint8_t(canvas.width()));  // ICONDIRENTRY
    out.push_back(uint8_t(canvas.height()));
    out.push_back(16);
    out.push_back(0);
    put16(out, 1);
    put16(out, 4);
    put32(out, uint32_t(image.size()));
    // The image starts right after the 6-byte directory and its single 16-byte entry.
    put32(out, 6 + 16);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

}  // namespace artwork
