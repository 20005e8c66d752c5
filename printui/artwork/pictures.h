// The pictures of the print-settings pages, one function a kind, each drawn
// to fill the canvas it is given.
#pragma once

#include "canvas.h"

namespace artwork {

void sample_photo(Canvas& c);
// variant: 0 portrait, 1 landscape, 2 two per sheet, 3 four per sheet,
// 4 booklet, 5 two-sided long edge, 6 two-sided short edge.
void layout_icon(Canvas& c, int variant);
void brand_leaf(Canvas& c, bool with_wordmark);
void ink_swatch(Canvas& c, Rgba ink);
// A printing shortcut: a page with a motif picked by variant, tinted by accent.
// On a transparent canvas the page also casts a soft shadow.
void shortcut_icon(Canvas& c, int variant, Rgba accent);
// variant: 0 long-edge duplex, 1 short-edge duplex, 2 booklet, 3 two per
// sheet, 4 four per sheet, 5 poster tiles, 6 back-to-front order.
void illustration(Canvas& c, int variant);
void printer_icon(Canvas& c);

}  // namespace artwork
