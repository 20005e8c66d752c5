// Object references as the scanner publishes them: the IOR wire form, its
// "IOR:" text, the IIOP profile body and the object key in its keys form.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cdr.h"

namespace sim {

constexpr uint32_t kTagInternetIop = 0;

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

// The keys form of an object key: an encapsulation of "IIOP1.0" as raw
// characters, then key A and key B as octet sequences.
std::vector<uint8_t> KeysObjectKey(std::string_view key_a, std::string_view key_b,
                                   ByteOrder order = ByteOrder::kLittle);
// False for a key in any other form.
bool DecodeKeysObjectKey(std::span<const uint8_t> key, std::string& key_a, std::string& key_b);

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

}  // namespace sim
