// Profiles: each says how one transport reaches an object, by a tag that
// names the protocol and a body (an encapsulation) laid out by it. Profiles
// are counted under the process-wide profile mutex and handled through
// _IOP_Profile. A body of a tag without a registered factory is kept as raw
// octets by a default profile, one per (tag, body), so that an IOR read and
// written again stays the same.
#pragma once
#include "cindral/counted.h"
#include "cindral/string.h"
#include "iop/octet_seq.h"
#include "zotl/list.h"

#include <cstdint>

class _Cindral_ObjectRecord;
class TVM_Mutex;

class _IOP_ProfileBase {
 public:
  virtual ~_IOP_ProfileBase();
  _IOP_ProfileBase(const _IOP_ProfileBase&) = delete;
  _IOP_ProfileBase& operator=(const _IOP_ProfileBase&) = delete;

  // The body as an IOR carries it.
  virtual _IOP_OctetSeq body() const = 0;
  // The transport client this profile keeps (a reference for the caller), or null.
  virtual _Cindral_ClientRef client() const;
  // Drops the kept client.
  virtual void unbind() {}
  // This profile as the class of the id, or null.
  virtual void* cast(_Cindral_ClassId) { return nullptr; }
  // The keys the body carries: the making broker's instance and the object within it.
  virtual _Cindral_String key_a() const { return {}; }
  virtual _Cindral_String key_b() const { return {}; }

  uint32_t tag() const { return tag_; }
  int32_t references() const;
  // The object-reference records that hold this profile; guarded by the
  // object-record mutex.
  ZOTL_ListNC<_Cindral_ObjectRecord*>& records() { return records_; }

 protected:
  // One reference, for whoever made it.
  explicit _IOP_ProfileBase(uint32_t tag) : tag_(tag) {}

 private:
  friend class _IOP_Profile;
  friend class _IOP_DefaultProfileFactory;

  int32_t count_ = 1;  // under the profile mutex
  uint32_t tag_;
  ZOTL_ListNC<_Cindral_ObjectRecord*> records_;
};

// The process-wide mutex of profile counts and the default-profile tables.
// Recursive: a dying profile's destructor runs under it and may let go of
// other handles.
TVM_Mutex& iop_profile_mutex();

// A counted handle on a profile; null or one reference.
class _IOP_Profile {
 public:
  _IOP_Profile() = default;
  // Takes over the reference the caller holds (a factory's result).
  static _IOP_Profile adopt(_IOP_ProfileBase* profile);
  // Adds a reference of its own.
  explicit _IOP_Profile(_IOP_ProfileBase* profile);
  _IOP_Profile(const _IOP_Profile& other) : _IOP_Profile(other.profile_) {}
  _IOP_Profile(_IOP_Profile&& other) noexcept : profile_(other.profile_) { other.profile_ = nullptr; }
  _IOP_Profile& operator=(const _IOP_Profile& other);
  _IOP_Profile& operator=(_IOP_Profile&& other) noexcept;
  ~_IOP_Profile();

  _IOP_ProfileBase* get() const { return profile_; }
  _IOP_ProfileBase* operator->() const { return profile_; }
  bool is_null() const { return profile_ == nullptr; }
  void reset() { *this = _IOP_Profile(); }

  // Identity: the same profile object.
  friend bool operator==(const _IOP_Profile& a, const _IOP_Profile& b) { return a.profile_ == b.profile_; }

 private:
  _IOP_ProfileBase* profile_ = nullptr;
};

// A list that holds each profile at most once; adding whole lists does nothing.
class _IOP_ProfileList : public ZOTL_ListNC<_IOP_Profile> {
 public:
  // A profile already held is refused, which is no failure.
  bool push_front(const _IOP_Profile& profile) override;
  bool push_back(const _IOP_Profile& profile) override;
  bool prepend_all(const ZOTL_List<_IOP_Profile>&) override { return true; }
  bool append_all(const ZOTL_List<_IOP_Profile>&) override { return true; }

  // The same list, or as many profiles with every one of `b` in `a`.
  static bool equal(const _IOP_ProfileList& a, const _IOP_ProfileList& b);
};

// Walks a profile list: all profiles, or only those of one tag.
class _IOP_ProfileIter {
 public:
  _IOP_ProfileIter(_IOP_ProfileList& list, bool all, uint32_t tag = 0);

  // The current profile; false past either end.
  bool current(_IOP_Profile* out) const { return iter_.current(out); }
  // One step, skipping profiles of other tags in tag mode.
  void next();
  void previous();

 private:
  bool skip() const;

  ZOTL_ListIter<_IOP_Profile> iter_;
  bool all_;
  uint32_t tag_;
};

// Makes the profiles of one tag from their bodies.
class _IOP_ProfileFactory {
 public:
  virtual ~_IOP_ProfileFactory() = default;
  // A new profile with one reference for the caller, or null when the body
  // cannot be read.
  virtual _IOP_ProfileBase* create(uint32_t tag, const _IOP_OctetSeq& body) = 0;
};

// Enters the factory for the tag, replacing an earlier one; false when no
// memory can be had.
bool register_profile_factory(uint32_t tag, _IOP_ProfileFactory* factory);
// Removes the tag's entry when it is this factory (a factory going away).
void unregister_profile_factory(uint32_t tag, const _IOP_ProfileFactory* factory);
// The factory registered for the tag, or null.
_IOP_ProfileFactory* find_profile_factory(uint32_t tag);
// Forgets every registration (broker shutdown); the factories stay with their owners.
void delete_profile_factory_registry();
// The profile for (tag, body) from the tag's factory, else a default
// profile; a null handle when the body cannot be read.
_IOP_Profile make_profile(uint32_t tag, const _IOP_OctetSeq& body);

// Keeps the octets of a profile of any tag; one object per (tag, body).
class _IOP_DefaultProfile : public _IOP_ProfileBase {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_IOP_DefaultProfile>(); }

  ~_IOP_DefaultProfile() override;
  _IOP_OctetSeq body() const override { return body_; }
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

 private:
  friend class _IOP_DefaultProfileFactory;
  _IOP_DefaultProfile(uint32_t tag, const _IOP_OctetSeq& body) : _IOP_ProfileBase(tag), body_(body) {}

  _IOP_OctetSeq body_;
};

class _IOP_DefaultProfileFactory : public _IOP_ProfileFactory {
 public:
  static _IOP_DefaultProfileFactory& instance();
  // The interned profile of (tag, body) with one more reference, or a new one.
  _IOP_ProfileBase* create(uint32_t tag, const _IOP_OctetSeq& body) override;
};
