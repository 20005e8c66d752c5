/*
 * Holds the process-wide domain and properties of the ORB and turns text into object references.
 * The domain is settled when it is first asked for, from the NX_DOMAIN property or else as a
 * random UUID, and is then given again until another is stored. NX_DOMAIN therefore has to be set
 * before that first request to count.
 */
#include "cindral/vek_orb.h"

#include "cindral/object_record.h"
#include "cindral/system_exception.h"
#include "cindral/vek_env.h"
#include "iop/ior.h"
#include "os/immortal.h"
#include "os/mutex.h"

#include <cstdio>
#include <forward_list>
#include <mutex>
#include <random>
#include <utility>

namespace {

// A text with a set flag and a mutex of its own, made on first use and never
// destroyed, so that any thread may ask for it at any time.
struct GuardedText {
  TVM_Mutex mutex;
  _Cindral_String text;
  bool set = false;
};

GuardedText& domain() { return qz_immortal<GuardedText>(); }

struct Properties {
  TVM_Mutex mutex;
  std::forward_list<std::pair<std::string, std::string>> list;  // newest names first
};

Properties& properties() { return qz_immortal<Properties>(); }

void store(GuardedText& guarded, const _Cindral_String& text) {
  TVM_MutexLock hold(&guarded.mutex);
  if (hold.failed()) return;
  guarded.text = text;
  // Storing a null text clears the flag, so the next default_domain() chooses a domain afresh.
  guarded.set = !text.is_null();
}

_Cindral_String uuid_string() {
  const std::string text = cindral_uuid_text();
  return _Cindral_String(text.c_str(), int32_t(text.size()));
}

}  // namespace

std::string cindral_uuid_text() {
  static std::mutex mutex;
  static std::random_device source;
  uint8_t octets[16];
  {
    // The standard does not promise that one random_device may be used by several threads at once.
    // The lock covers only the drawing, since the formatting below works on local octets.
    std::lock_guard<std::mutex> hold(mutex);
    for (size_t i = 0; i < sizeof octets; i += 4) {
      const uint32_t word = source();
      // Takes each word lowest byte first: 0x11223344 fills four octets with 44, 33, 22, 11.
      for (size_t j = 0; j < 4; ++j) octets[i + j] = uint8_t(word >> (8 * j));
    }
  }
  octets[6] = uint8_t((octets[6] & 0x0F) | 0x40);  // version 4
  octets[8] = uint8_t((octets[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  // The octets are widened before the shift; as a plain int, an octet of 0x80 or more shifted by
  // 24 would run into the sign bit.
  const uint32_t first = uint32_t(octets[0]) << 24 | uint32_t(octets[1]) << 16 |
                         uint32_t(octets[2]) << 8 | octets[3];
  const unsigned second = unsigned(octets[4]) << 8 | octets[5];
  const unsigned third = unsigned(octets[6]) << 8 | octets[7];
  // Room for 32 hexadecimal digits, 4 hyphens and the closing null.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", first,
                second, third, octets[8], octets[9], octets[10], octets[11], octets[12], octets[13],
                octets[14], octets[15]);
  return text;
}

_Cindral_String _VEK_ORB::default_domain() {
  GuardedText& guarded = domain();
  TVM_MutexLock hold(&guarded.mutex);
  if (hold.failed()) return {};  // never a domain the next call would not give again
  if (!guarded.set) {
    // Takes the properties' mutex while the domain's is held. Code that holds the properties'
    // mutex must not ask for the domain, or two threads could wait for each other.
    const std::optional<std::string> named = property("NX_DOMAIN");
    guarded.text = named ? _Cindral_String(named->c_str(), int32_t(named->size())) : uuid_string();
    // A null text leaves the domain unset, so the next call tries again.
    guarded.set = !guarded.text.is_null();
  }
  return guarded.text;
}

void _VEK_ORB::store_domain(const _Cindral_String& text) { store(domain(), text); }

void _VEK_ORB::set_domain(const _Cindral_String& orb_id) {
  set_instance_id(orb_id);
  // default_domain() has given the mutex back by the time store_domain() takes it, so the two do
  // not block each other.
  store_domain(default_domain());
}

std::optional<std::string> _VEK_ORB::property(const std::string& name) {
  Properties& all = properties();
  TVM_MutexLock hold(&all.mutex);
  if (hold.failed()) return std::nullopt;
  // The value is returned as a copy, which stays valid after the lock is gone and another thread
  // replaces the property.
  for (const auto& [key, value] : all.list)
    if (key == name) return value;
  return std::nullopt;
}

void _VEK_ORB::set_property(const std::string& name, const std::string& value) {
  Properties& all = properties();
  TVM_MutexLock hold(&all.mutex);
  if (hold.failed()) return;  // not kept: the property stays absent
  // Replacing in place keeps one entry per name, so the first match in property() is the only one.
  for (auto& [key, old] : all.list) {
    if (key == name) {
      old = value;
      return;
    }
  }
  all.list.emplace_front(name, value);
}

_VEK_Object _VEK_ORB::string_to_object(const char* text, int32_t length, _VEK_Environment* env) {
  _Cindral_ObjectRecord* record = nullptr;
  // The checks run left to right, so no string is built from a null pointer or a length of 0. Each
  // failure returns an empty reference, and the reason is recorded only when the caller passed an
  // environment.
  if (text == nullptr || length <= 0 ||
      !object_record_from_string(_Cindral_String(text, length), &record)) {
    if (env != nullptr)
      _Cindral_SystemException::record(env->call_info(), _Cindral_SystemException::kInvalidObjRef);
    return _VEK_Object();
  }
  _VEK_Object object(record);
  if (record != nullptr) record->release();  // the reference holds its own
  return object;
}
