// Draws the bitmaps and the icon of printface.dll into a folder, with the
// resource script lines that name them (artwork.rc, written last).
//   printface_artwork <folder>
#include "dib.h"
#include "pictures.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using artwork::Canvas;
using artwork::rgb;

// Bitmaps of one size and depth drawn by one picture function; `index` is
// the bitmap's place in its group, so each one looks different.
struct Group {
    // The order matters: an id's position is the index passed to `draw`, so inserting an id
    // changes the pictures of those after it.
    std::vector<int> ids;
    int width, height, bits;
    std::function<void(Canvas&, int index)> draw;
};

constexpr uint32_t kAccents[] = {0x1F4E9A, 0x2E7D32, 0xB23A48, 0x6A1B9A};

void shortcut(Canvas& c, int index)
{
    // Eight pictures per accent: index 16 is picture 0 again, in the third accent.
    artwork::shortcut_icon(c, index % 8, rgb(kAccents[(index / 8) % 4]));
}

void alpha_shortcut(Canvas& c, int index)
{
    // The accents start two places further on, so these differ from the opaque icons at the same
    // index. shortcut_icon reduces the index modulo 8 itself: index 8 draws picture 0 in the
    // fourth accent.
    artwork::shortcut_icon(c, index, rgb(kAccents[(index / 8 + 2) % 4]));
}

std::function<void(Canvas&, int)> ink(uint32_t colour)
{
    // The colour is captured by value because the returned function outlives this call.
    return [=](Canvas& c, int) { artwork::ink_swatch(c, rgb(colour)); };
}

const std::vector<Group>& groups()
{
    // Some entries shift the index to reach other illustrations: the 4-bit group draws variants 3
    // to 5, and the last group draws 0, 1, 2 and then 6.
    static const std::vector<Group> table = {
        {{109}, 160, 120, 24, [](Canvas& c, int) { artwork::sample_photo(c); }},
        {{115, 116, 117, 118, 119, 120, 121}, 24, 24, 4, artwork::layout_icon},
        {{129}, 37, 22, 4, [](Canvas& c, int) { artwork::brand_leaf(c, true); }},
        {{164}, 68, 58, 4, [](Canvas& c, int) { artwork::brand_leaf(c, false); }},
        {{142}, 28, 28, 4, ink(0x00FFFF)},
        {{143}, 28, 27, 4, ink(0xFF00FF)},
        {{144}, 28, 28, 4, ink(0xFFFF00)},
        {{145}, 27, 28, 4, ink(0x000000)},
        {{150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 182, 183, 184, 234, 235, 990, 997},
         48, 48, 24, shortcut},
        {{160, 161, 188, 989, 991, 992, 993, 994, 996}, 48, 48, 32, alpha_shortcut},
        {{232, 233, 242}, 155, 100, 8, artwork::illustration},
        {{244, 251, 252}, 155, 100, 4, [](Canvas& c, int i) { artwork::illustration(c, 3 + i); }},
        {{500, 501, 502, 504}, 155, 100, 24,
         [](Canvas& c, int i) { artwork::illustration(c, i == 3 ? 6 : i); }},
    };
    return table;
}

bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the check below also catches a write that fails only at that
    // point.
    out.close();
    if (!out) {
        std::fprintf(stderr, "printface_artwork: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

std::string as_string(const std::vector<uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit codes: 2 for wrong usage, 1 for a failed write, 0 on success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: printface_artwork <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Collects one line per picture, such as 109 BITMAP "bitmap_109.bmp". Any failed write returns
    // before the script is saved, so a new script is only written after all its pictures.
    std::string script = "/* Written by printface_artwork. */\n";
    for (const Group& g : groups())
        for (size_t i = 0; i < g.ids.size(); ++i) {
            // 32-bit pictures start transparent; the others on white paper.
            Canvas canvas(g.width, g.height, g.bits == 32 ? rgb(0xFFFFFF, 0) : rgb(0xFFFFFF));
            g.draw(canvas, int(i));
            const std::string name = "bitmap_" + std::to_string(g.ids[i]) + ".bmp";
            if (!write_file(folder + "/" + name, as_string(artwork::bmp_file(canvas, g.bits))))
                return 1;
            script += std::to_string(g.ids[i]) + " BITMAP \"" + name + "\"\n";
        }
    // Starts transparent so that pixels the drawing leaves untouched end up in the icon's mask.
    Canvas icon(32, 32, rgb(0xFFFFFF, 0));
    artwork::printer_icon(icon);
    if (!write_file(folder + "/icon_127.ico", as_string(artwork::ico_file(icon))))
        return 1;
    script += "127 ICON \"icon_127.ico\"\n";
    return write_file(folder + "/artwork.rc", script) ? 0 : 1;
}
