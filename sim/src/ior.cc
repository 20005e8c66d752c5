#include "sim/ior.h"

namespace sim {
namespace {

constexpr std::string_view kKeysMagic = "IIOP1.0";
// A profile is at least its tag and the count of its body.
constexpr size_t kMinProfileSize = 8;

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

bool DecodeIiopProfile(std::span<const uint8_t> body, IiopProfile& out) {
  CdrReader r = OpenEncapsulation(body);
  return r.get_octet(out.major) && r.get_octet(out.minor) && r.get_string(out.host) &&
         r.get_ushort(out.port) && r.get_octets(out.object_key);
}

std::vector<uint8_t> KeysObjectKey(std::string_view key_a, std::string_view key_b,
                                   ByteOrder order) {
  CdrWriter w = BeginEncapsulation(order);
  w.put_raw(kKeysMagic);
  w.put_string(key_a);  // an octet sequence of the characters: the same octets
  w.put_string(key_b);
  return w.take();
}

bool DecodeKeysObjectKey(std::span<const uint8_t> key, std::string& key_a, std::string& key_b) {
  CdrReader r = OpenEncapsulation(key);
  std::vector<uint8_t> magic;
  if (!r.get_raw(kKeysMagic.size(), magic)) return false;
  if (std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) != kKeysMagic)
    return false;
  return r.get_string(key_a) && r.get_string(key_b);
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
  for (uint8_t octet : w.bytes()) {
    text += kDigits[octet >> 4];
    text += kDigits[octet & 0x0F];
  }
  return text;
}

bool IorFromText(std::string_view text, Ior& out) {
  if (!text.starts_with("IOR:")) return false;
  text.remove_prefix(4);
  if (text.size() % 2 != 0) return false;
  std::vector<uint8_t> octets(text.size() / 2);
  for (size_t i = 0; i < octets.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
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

}  // namespace sim
