// Object references as the scanner publishes them: the IOR wire form, its
// "IOR:" text, the IIOP profile body and the object key in its keys form.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cdr.h"

namespace sim {

constexpr uint32_t kTagInternetIop = 0;
constexpr uint32_t kTagUsbIop = 0xFFFFFFFF;

struct TaggedProfile {
  uint32_t tag = kTagInternetIop;
  std::vector<uint8_t> body;
};

struct Ior {
  std::string type_id;
  std::vector<TaggedProfile> profiles;
  bool nil() const { return profiles.empty(); }
};

struct IiopProfile {
  uint8_t major = 1;
  uint8_t minor = 0;
  std::string host;
  uint16_t port = 0;
  std::vector<uint8_t> object_key;
};

// A profile body: an encapsulation of version, host, port and object key.
std::vector<uint8_t> EncodeIiopProfile(const IiopProfile& profile,
                                       ByteOrder order = ByteOrder::kLittle);
bool DecodeIiopProfile(std::span<const uint8_t> body, IiopProfile& out);

// A device on USB: its identity, the interface triples it answers on, and
// the object key.
struct UsbTriple {
  uint8_t device_class = 0;
  uint8_t subclass = 0;
  uint8_t protocol = 0;
  friend bool operator==(const UsbTriple&, const UsbTriple&) = default;
};
struct UsbProfile {
  uint8_t major = 1;
  uint8_t minor = 0;
  std::array<std::string, 3> identity;
  std::vector<UsbTriple> triples;
  std::vector<uint8_t> object_key;
};

// An encapsulation of version, the three identity strings, the triple count,
// the triples (three octets each, unaligned) and the object key.
std::vector<uint8_t> EncodeUsbProfile(const UsbProfile& profile, ByteOrder order = ByteOrder::kLittle);
bool DecodeUsbProfile(std::span<const uint8_t> body, UsbProfile& out);

// The magics of the keys form: one per profile kind.
inline constexpr std::string_view kIiopKeysMagic = "IIOP1.0";
inline constexpr std::string_view kUsbKeysMagic = "USBIOP1.0";
inline constexpr std::string_view kDot4KeysMagic = "DOT4IOP1.0";

// The keys form of an object key: an encapsulation of the magic as raw
// characters, then key A and key B as octet sequences.
std::vector<uint8_t> KeysObjectKey(std::string_view key_a, std::string_view key_b,
                                   ByteOrder order = ByteOrder::kLittle,
                                   std::string_view magic = kIiopKeysMagic);
// Any of the three magics; false for a key in any other form. The keys are
// views into `key`.
bool DecodeKeysObjectKey(std::span<const uint8_t> key, std::string_view& key_a,
                         std::string_view& key_b);

// The IOR in a CDR stream: type id, profile count, then tag and body each.
void PutIor(CdrWriter& out, const Ior& ior);
bool GetIor(CdrReader& in, Ior& out);

// "IOR:" and two upper-case hexadecimal digits per octet of an encapsulation
// holding the IOR.
std::string IorToText(const Ior& ior, ByteOrder order = ByteOrder::kLittle);
// Accepts both cases of digits; false for text that is not IOR text, an odd
// digit count, a non-digit, or octets that do not hold an IOR.
bool IorFromText(std::string_view text, Ior& out);

// One IIOP profile naming host and port, with the keys-form object key.
Ior MakeIor(std::string_view type_id, std::string_view host, uint16_t port,
            std::string_view key_a, std::string_view key_b);
// One USB profile naming the device and the scanner interface 255/204/0,
// with the keys-form object key.
Ior MakeUsbIor(std::string_view type_id, const std::array<std::string, 3>& identity,
               std::string_view key_a, std::string_view key_b);

}  // namespace sim
