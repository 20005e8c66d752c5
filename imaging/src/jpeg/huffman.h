// Huffman tables and the bit reader of the entropy-coded data.
//
// The reader is bounded by the bytes it was offered: at the end of them, or at
// a marker, it feeds zero bits and counts them, so a decoder that ran short
// finds out afterwards (Overran) and retries the whole MCU with more input.
#pragma once
#include <cstddef>
#include <cstdint>

namespace imaging::jpeg {

inline constexpr int kDcFastBits = 9;
inline constexpr int kAcFastBits = 12;
// Bits a whole coefficient is looked up by: its code and its value bits.
// The tables are kept small enough to stay in the cache side by side; a DC
// table, looked up once a block, smaller still.
inline constexpr int kCoefBits = 11;
inline constexpr int kDcCoefBits = 9;
static_assert(kDcCoefBits <= kCoefBits, "DC entries live in the same array");

// How far a coefficient entry moves along the zigzag order, for the entries
// that are no coefficient: the end of the block, and a code no block may
// hold (a run of zeros without a value, other than sixteen of them).
inline constexpr int kStepEndOfBlock = 0x80;
inline constexpr int kStepBadRun = 0x40;

// How far a symbol moves along the zigzag order (see HuffmanTable::coef).
inline int CoefStep(int symbol, bool dc) {
  if (dc) return 0;
  const int run = symbol >> 4;
  if ((symbol & 15) != 0 || run == 15) return run + 1;
  return run == 0 ? kStepEndOfBlock : kStepBadRun;
}

struct HuffmanTable {
  bool defined = false;
  int fast_bits = 0;
  // Indexed by the next fast_bits bits: (code length << 8) | symbol, or 0 when
  // the code is longer (or absent).
  uint16_t fast[1 << kAcFastBits];
  // Indexed by the next kCoefBits bits (kDcCoefBits for a DC table), where a
  // code and its value bits fit in them: (value << 16) | (step << 8) | bits
  // used. A DC table's value is the difference and its step 0; an AC table's
  // step is run + 1 past the coefficient before, 16 for sixteen zeros (value
  // 0), or one of the steps above. Where only the code fits: (symbol << 16) |
  // (code length << 8), its low byte 0. 0 when the code is longer.
  int32_t coef[1 << kCoefBits];
  // Codes longer than fast_bits, sorted by their left-justified 16-bit form.
  int long_count = 0;
  uint16_t long_code[256];
  uint8_t long_length[256];
  uint8_t long_symbol[256];
};

// Builds a table from the 16 code-length counts and their symbols. False when
// the counts total more than 256, the code space is over-full, or a DC symbol
// is above 15.
bool BuildHuffman(HuffmanTable& table, const uint8_t counts[16], const uint8_t* symbols, bool dc);

struct BitReader {
  const uint8_t* cur = nullptr;
  const uint8_t* end = nullptr;
  uint64_t acc = 0;  // left-justified
  int bits = 0;      // valid bits in acc, fed zeros included
  int fed = 0;       // zero bits fed past the data since Start
  bool at_marker = false;

  // Continues on a new piece of input; the bits already taken stay.
  void Start(const uint8_t* data, size_t size) {
    bits -= fed;
    fed = 0;
    at_marker = false;
    cur = data;
    end = data + size;
  }
  // Drops the buffered bits and continues past `skip` bytes at cur.
  void Restart(size_t skip) {
    cur += skip;
    acc = 0;
    bits = fed = 0;
    at_marker = false;
  }
  bool Overran() const { return bits < fed; }
  int RealBits() const { return bits - fed; }
  // Only one-bits (at most 7) are left before the marker or the end: the fill
  // an encoder puts before a marker.
  bool OnlyFillLeft() const {
    const int n = RealBits();
    return n <= 7 && (n <= 0 || (acc >> (64 - n)) == (1u << n) - 1);
  }
  uint32_t Peek(int n) const { return static_cast<uint32_t>(acc >> (64 - n)); }
  void Skip(int n) {
    acc <<= n;
    bits -= n;
  }

  // Tops the buffer up to at least 56 bits; cheap enough to call where it
  // may have nothing to do, so that the decoder need not branch on the bits
  // left. Eight bytes at once where none of them is 0xFF: the whole ones
  // that fit are taken, and the bits of the rest lie below the buffered
  // ones, where a later fill puts the same bits again. Fed zeros never meet
  // such bits: they start at a marker or at the end, which no eight bytes
  // taken at once reach. Below 64 bits but when zeros are fed, for the same
  // reason.
  void Fill() {
    if (end - cur >= 8) {
      uint64_t w = 0;
      for (int i = 0; i < 8; ++i) w = (w << 8) | cur[i];
      const uint64_t x = ~w;  // a 0xFF byte becomes zero
      if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
        acc |= w >> bits;
        cur += (63 - bits) >> 3;
        bits |= 56;  // bits + 8 × the bytes taken
        return;
      }
    }
    if (bits > 55) return;
    // On a copy: a reader whose address never escapes can live in registers.
    BitReader copy = *this;
    copy.FillSlow();
    *this = copy;
  }

 private:
  void FillSlow();
};

// The next symbol, or -1 when no code matches. Needs at least 16 bits buffered.
int DecodeSlow(BitReader& br, const HuffmanTable& table);

inline int DecodeSymbol(BitReader& br, const HuffmanTable& table) {
  const uint16_t e = table.fast[br.Peek(table.fast_bits)];
  if (e != 0) {
    br.Skip(e >> 8);
    return e & 0xFF;
  }
  BitReader copy = br;  // as in Fill
  const int symbol = DecodeSlow(copy, table);
  br = copy;
  return symbol;
}

// JPEG's EXTEND: the s-bit value v as a signed difference.
inline int32_t Extend(uint32_t v, int s) {
  return v < (1u << (s - 1)) ? static_cast<int32_t>(v) - ((1 << s) - 1) : static_cast<int32_t>(v);
}

}  // namespace imaging::jpeg
