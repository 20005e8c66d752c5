// The registry of profile factories by tag, and the default profiles of the
// tags nobody registered, interned by tag and body.
#include "iop/profile.h"

#include "os/mutex.h"
#include "zotl/hash_table.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint32_t kBuckets = 101;

uint32_t hash_tag(const uint32_t& tag) { return tag; }
int32_t compare_tags(const uint32_t& a, const uint32_t& b) { return a == b ? 0 : 1; }
uint32_t hash_body(const _IOP_OctetSeq& body) { return body.length(); }
int32_t compare_bodies(const _IOP_OctetSeq& a, const _IOP_OctetSeq& b) { return _IOP_OctetSeq::compare(a, b); }

using FactoryTable = ZOTL_HashTable<uint32_t, _IOP_ProfileFactory*>;

// A new table, or null when its buckets cannot be had.
template <class Table, class Hash, class Compare>
Table* new_table(Hash hash, Compare compare) {
  try {
    return new Table(kBuckets, hash, compare);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Made by the first registration; registration happens while the broker
// starts, on one thread, so lookups take no lock. A plain pointer, never
// destroyed with the statics: shutdown at unload still unregisters.
FactoryTable*& factory_table() {
  static FactoryTable* table = nullptr;
  return table;
}

using _IOP_DefaultProfileDataMap = ZOTL_HashTable<_IOP_OctetSeq, _IOP_DefaultProfile*>;
using DefaultProfileTable = ZOTL_HashTable<uint32_t, _IOP_DefaultProfileDataMap*>;

// Tag -> (body -> profile), under the profile mutex; made on first need, null
// while no memory can be had. Never destroyed: a profile held by a static
// object dies after every other static.
DefaultProfileTable* default_profiles() {
  static DefaultProfileTable* table = nullptr;
  if (table == nullptr) table = new_table<DefaultProfileTable>(hash_tag, compare_tags);
  return table;
}

}  // namespace

bool register_profile_factory(uint32_t tag, _IOP_ProfileFactory* factory) {
  FactoryTable*& table = factory_table();
  if (table == nullptr) table = new_table<FactoryTable>(hash_tag, compare_tags);
  return table != nullptr && factory != nullptr && table->set(tag, factory);
}

void unregister_profile_factory(uint32_t tag, const _IOP_ProfileFactory* factory) {
  _IOP_ProfileFactory* registered = nullptr;
  if (factory_table() != nullptr && factory_table()->find(tag, &registered) && registered == factory)
    factory_table()->remove(tag);
}

_IOP_ProfileFactory* find_profile_factory(uint32_t tag) {
  _IOP_ProfileFactory* factory = nullptr;
  if (factory_table() != nullptr) factory_table()->find(tag, &factory);
  return factory;
}

void delete_profile_factory_registry() {
  delete factory_table();
  factory_table() = nullptr;
}

_IOP_Profile make_profile(uint32_t tag, const _IOP_OctetSeq& body) {
  _IOP_ProfileFactory* factory = find_profile_factory(tag);
  if (factory == nullptr) factory = &_IOP_DefaultProfileFactory::instance();
  return _IOP_Profile::adopt(factory->create(tag, body));
}

_IOP_DefaultProfileFactory& _IOP_DefaultProfileFactory::instance() {
  static _IOP_DefaultProfileFactory factory;
  return factory;
}

_IOP_ProfileBase* _IOP_DefaultProfileFactory::create(uint32_t tag, const _IOP_OctetSeq& body) {
  TVM_MutexLock lock(&iop_profile_mutex());
  if (lock.failed()) return nullptr;  // the intern tables are never touched unguarded
  DefaultProfileTable* tags = default_profiles();
  if (tags == nullptr) return nullptr;
  _IOP_DefaultProfileDataMap* bodies = nullptr;
  _IOP_DefaultProfile* profile = nullptr;
  if (tags->find(tag, &bodies) && bodies->find(body, &profile)) {
    ++profile->count_;
    return profile;
  }
  if (bodies == nullptr) {
    bodies = new_table<_IOP_DefaultProfileDataMap>(hash_body, compare_bodies);
    if (bodies == nullptr) return nullptr;
    if (!tags->insert(tag, bodies)) {
      delete bodies;
      return nullptr;
    }
  }
  profile = new (std::nothrow) _IOP_DefaultProfile(tag, body);
  if (profile != nullptr && bodies->insert(body, profile)) return profile;
  // A profile that cannot be interned is not handed out; its destructor
  // lets go of a body table it leaves empty.
  if (profile != nullptr) {
    delete profile;
  } else if (bodies->count() == 0) {
    tags->remove(tag);
    delete bodies;
  }
  return nullptr;
}

_IOP_DefaultProfile::~_IOP_DefaultProfile() {
  // Runs under the profile mutex (the last release holds it).
  TVM_MutexLock lock(&iop_profile_mutex());
  DefaultProfileTable* tags = default_profiles();
  _IOP_DefaultProfileDataMap* bodies = nullptr;
  if (tags == nullptr || !tags->find(tag(), &bodies)) return;
  _IOP_DefaultProfile* interned = nullptr;
  if (bodies->find(body_, &interned) && interned == this) bodies->remove(body_);
  if (bodies->count() == 0) {
    tags->remove(tag());
    delete bodies;
  }
}
