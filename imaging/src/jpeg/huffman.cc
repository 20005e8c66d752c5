#include "jpeg/huffman.h"

#include <algorithm>
#include <cstring>

namespace imaging::jpeg {

namespace {

// The coefficient entries of one code: every kCoefBits-bit index that starts
// with it, wherever its value bits follow within the index; or the code alone
// where they do not fit.
void AddCoefficients(HuffmanTable& t, uint32_t code, int len, uint8_t symbol, bool dc) {
  const int size = symbol & 15;
  const int bits = dc ? kDcCoefBits : kCoefBits;
  if (len > bits) return;
  const int shift = bits - len;
  for (uint32_t j = code << shift; j < (code + 1) << shift; ++j) {
    if (len + size > bits) {
      t.coef[j] = static_cast<int32_t>(uint32_t{symbol} << 16 | static_cast<uint32_t>(len) << 8);
      continue;
    }
    const uint32_t v = (j >> (shift - size)) & ((1u << size) - 1);
    const int32_t value = size == 0 ? 0 : Extend(v, size);
    t.coef[j] = static_cast<int32_t>(static_cast<uint32_t>(value) << 16 |
                                     static_cast<uint32_t>(CoefStep(symbol, dc) << 8 | (len + size)));
  }
}

}  // namespace

bool BuildHuffman(HuffmanTable& t, const uint8_t counts[16], const uint8_t* symbols, bool dc) {
  int total = 0;
  for (int i = 0; i < 16; ++i) total += counts[i];
  if (total > 256) return false;
  if (dc)
    for (int i = 0; i < total; ++i)
      if (symbols[i] > 15) return false;

  t.fast_bits = dc ? kDcFastBits : kAcFastBits;
  std::memset(t.fast, 0, sizeof t.fast);
  std::memset(t.coef, 0, sizeof t.coef);
  t.long_count = 0;
  // Canonical codes: consecutive values within a length, doubled between lengths.
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < counts[len - 1]; ++i, ++k, ++code) {
      if (code >= (1u << len)) return false;  // over-full
      const uint8_t sym = symbols[k];
      AddCoefficients(t, code, len, sym, dc);
      if (len <= t.fast_bits) {
        const int shift = t.fast_bits - len;
        for (uint32_t j = code << shift; j < (code + 1) << shift; ++j)
          t.fast[j] = static_cast<uint16_t>((len << 8) | sym);
      } else {
        t.long_code[t.long_count] = static_cast<uint16_t>(code << (16 - len));
        t.long_length[t.long_count] = static_cast<uint8_t>(len);
        t.long_symbol[t.long_count] = sym;
        ++t.long_count;
      }
    }
    code <<= 1;
  }
  t.defined = true;
  return true;
}

int DecodeSlow(BitReader& br, const HuffmanTable& t) {
  const uint32_t look = br.Peek(16);
  // The code is the last one whose left-justified form is not above the bits.
  const uint16_t* first = t.long_code;
  const uint16_t* last = t.long_code + t.long_count;
  const uint16_t* it = std::upper_bound(first, last, static_cast<uint16_t>(look));
  if (it == first) return -1;
  const int i = static_cast<int>(it - first) - 1;
  const int len = t.long_length[i];
  if ((look >> (16 - len)) != static_cast<uint32_t>(t.long_code[i] >> (16 - len))) return -1;
  br.Skip(len);
  return t.long_symbol[i];
}

void BitReader::FillSlow() {
  while (bits <= 55 && fed == 0 && cur < end) {
    const uint8_t b = *cur;
    if (b == 0xFF) {
      if (end - cur < 2) break;  // a lone 0xFF: cannot tell yet what it starts
      if (cur[1] != 0) {
        at_marker = true;  // stop before the marker, leaving it unread
        break;
      }
      cur += 2;  // a stuffed 0xFF data byte
    } else {
      ++cur;
    }
    acc |= static_cast<uint64_t>(b) << (56 - bits);
    bits += 8;
  }
  if (bits <= 55) {
    fed += 64 - bits;
    bits = 64;
  }
}

}  // namespace imaging::jpeg
