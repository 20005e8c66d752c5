/*
 * Turns object references into CDR octets, into "IOR:" hex text and back. Building one works from
 * the inside out: the two keys go into an object key, that into a profile body, and the body into
 * a tagged profile of the Ior. Key, profile body and the text form are each an encapsulation with
 * its own byte-order flag, so each can be read without knowing the order of what surrounds it. The
 * decoders read fields in the order the encoders write them and stop at the first read that fails,
 * which leaves the output partly filled.
 */
#include "sim/ior.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// A profile is at least its tag and the count of its body.
constexpr size_t kMinProfileSize = 8;

// Gives -1 for a character that is no hex digit, which IorFromText turns into a refusal. Lower
// case is accepted although IorToText writes upper case.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<uint8_t> EncodeIiopProfile(const IiopProfile& profile, ByteOrder order) {
  CdrWriter w = BeginEncapsulation(order);
  w.put_octet(profile.major);
  w.put_octet(profile.minor);
  w.put_string(profile.host);
  w.put_ushort(profile.port);
  w.put_octets(profile.object_key);
  return w.take();
}

// Octets after the object key are left unread and do not make the decoding fail.
bool DecodeIiopProfile(std::span<const uint8_t> body, IiopProfile& out) {
  CdrReader r = OpenEncapsulation(body);
  return r.get_octet(out.major) && r.get_octet(out.minor) && r.get_string(out.host) &&
         r.get_ushort(out.port) && r.get_octets(out.object_key);
}

std::vector<uint8_t> EncodeUsbProfile(const UsbProfile& profile, ByteOrder order) {
  CdrWriter w = BeginEncapsulation(order);
  w.put_octet(profile.major);
  w.put_octet(profile.minor);
  // The identity is always three strings, so no count goes before them; DecodeUsbProfile reads
  // exactly three.
  for (const std::string& part : profile.identity) w.put_string(part);
  w.put_ulong(static_cast<uint32_t>(profile.triples.size()));
  for (const UsbTriple& t : profile.triples) {
    w.put_octet(t.device_class);
    w.put_octet(t.subclass);
    w.put_octet(t.protocol);
  }
  w.put_octets(profile.object_key);
  return w.take();
}

bool DecodeUsbProfile(std::span<const uint8_t> body, UsbProfile& out) {
  CdrReader r = OpenEncapsulation(body);
  uint32_t count = 0;
  if (!r.get_octet(out.major) || !r.get_octet(out.minor) || !r.get_string(out.identity[0]) ||
      !r.get_string(out.identity[1]) || !r.get_string(out.identity[2]) || !r.get_ulong(count) ||
      !r.check_count(count, 3))
    return false;
  // The count has been checked at three octets a triple before this, so a short body with a huge
  // count is refused instead of sizing the vector.
  out.triples.resize(count);
  for (UsbTriple& t : out.triples) {
    if (!r.get_octet(t.device_class) || !r.get_octet(t.subclass) || !r.get_octet(t.protocol))
      return false;
  }
  return r.get_octets(out.object_key);
}

std::vector<uint8_t> KeysObjectKey(std::string_view key_a, std::string_view key_b,
                                   ByteOrder order, std::string_view magic) {
  CdrWriter w = BeginEncapsulation(order);
  w.put_raw(magic);
  w.put_string(key_a);  // an octet sequence of the characters: the same octets
  w.put_string(key_b);
  return w.take();
}

// Any of the three magics is accepted, and the caller is not told which one matched. The keys come
// back as views that own nothing, so the octets behind them must outlive their use.
bool DecodeKeysObjectKey(std::span<const uint8_t> key, std::string_view& key_a,
                         std::string_view& key_b) {
  static constexpr std::string_view kMagics[] = {kIiopKeysMagic, kUsbKeysMagic, kDot4KeysMagic};
  CdrReader r = OpenEncapsulation(key);
  const std::span<const uint8_t> rest = key.subspan(r.consumed());  // after the byte-order flag
  for (const std::string_view magic : kMagics) {
    // Compares without moving the reader, so that every magic is tried from the same place.
    if (rest.size() < magic.size() || std::memcmp(rest.data(), magic.data(), magic.size()) != 0)
      continue;
    std::span<const uint8_t> found;
    // The magic is read through the reader, not skipped in the span, because CDR aligns the
    // strings' lengths by their distance from the start of the encapsulation.
    return r.get_raw(magic.size(), found) && r.get_string(key_a) && r.get_string(key_b);
  }
  return false;
}

void PutIor(CdrWriter& out, const Ior& ior) {
  out.put_string(ior.type_id);
  out.put_ulong(static_cast<uint32_t>(ior.profiles.size()));
  for (const TaggedProfile& p : ior.profiles) {
    out.put_ulong(p.tag);
    out.put_octets(p.body);
  }
}

bool GetIor(CdrReader& in, Ior& out) {
  uint32_t count = 0;
  if (!in.get_string(out.type_id) || !in.get_ulong(count) ||
      !in.check_count(count, kMinProfileSize))
    return false;
  out.profiles.resize(count);
  for (TaggedProfile& p : out.profiles) {
    if (!in.get_ulong(p.tag) || !in.get_octets(p.body)) return false;
  }
  return true;
}

std::string IorToText(const Ior& ior, ByteOrder order) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  CdrWriter w = BeginEncapsulation(order);
  PutIor(w, ior);
  std::string text = "IOR:";
  // The high half of an octet comes first: 0x4F becomes "4F". The first two digits after the
  // prefix belong to the byte-order flag.
  for (uint8_t octet : w.bytes()) {
    text += kDigits[octet >> 4];
    text += kDigits[octet & 0x0F];
  }
  return text;
}

bool IorFromText(std::string_view text, Ior& out) {
  if (!text.starts_with("IOR:")) return false;
  text.remove_prefix(4);
  // Two digits make one octet, so an odd number of them cannot be a whole reference.
  if (text.size() % 2 != 0) return false;
  std::vector<uint8_t> octets(text.size() / 2);
  for (size_t i = 0; i < octets.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // "1F" gives 1 * 16 + 15 = 31.
    octets[i] = static_cast<uint8_t>(high * 16 + low);
  }
  CdrReader r = OpenEncapsulation(octets);
  return GetIor(r, out);
}

Ior MakeIor(std::string_view type_id, std::string_view host, uint16_t port,
            std::string_view key_a, std::string_view key_b) {
  IiopProfile profile;
  profile.host = host;
  profile.port = port;
  profile.object_key = KeysObjectKey(key_a, key_b);
  Ior ior;
  ior.type_id = type_id;
  ior.profiles.push_back({kTagInternetIop, EncodeIiopProfile(profile)});
  return ior;
}

Ior MakeUsbIor(std::string_view type_id, const std::array<std::string, 3>& identity,
               std::string_view key_a, std::string_view key_b) {
  UsbProfile profile;
  profile.identity = identity;
  profile.triples = {{255, 204, 0}};
  profile.object_key = KeysObjectKey(key_a, key_b, ByteOrder::kLittle, kUsbKeysMagic);
  Ior ior;
  ior.type_id = type_id;
  ior.profiles.push_back({kTagUsbIop, EncodeUsbProfile(profile)});
  return ior;
}

}  // namespace sim
