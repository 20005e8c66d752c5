// The shared record behind object references: the repository id, the
// profiles that say how to reach the object, the two keys of its first
// profile, and what binding found. There is no global table: a record is
// found again through the record list of its first profile, so reading the
// same IOR twice gives one record, one binding and one connection. Those
// lists, the binding fields and a count's last step to 0 change under the
// object-record mutex; other counting is atomic.
#pragma once
#include "cindral/string.h"
#include "cindral/transport.h"
#include "iop/profile.h"

#include <atomic>
#include <cstdint>

class _Cindral_ServantRecord;
class _Cindral_TypeRef;

class _Cindral_ObjectRecord {
 public:
  _Cindral_ObjectRecord(const _Cindral_ObjectRecord&) = delete;
  _Cindral_ObjectRecord& operator=(const _Cindral_ObjectRecord&) = delete;

  void retain();
  // The last release takes the record out of its profiles' lists and frees it.
  void release();
  int32_t references() const;

  // Fixed at creation.
  const _Cindral_String& type_id() const { return type_id_; }
  const _IOP_ProfileList& profiles() const { return profiles_; }
  // All profiles, or those of one tag.
  _IOP_ProfileIter profile_iter() { return _IOP_ProfileIter(profiles_, true); }
  _IOP_ProfileIter profile_iter(uint32_t tag) { return _IOP_ProfileIter(profiles_, false, tag); }

  _Cindral_String key_a() const;
  _Cindral_String key_b() const;
  void set_key_a(const _Cindral_String& key);
  void set_key_b(const _Cindral_String& key);

  _IOP_Profile bound_profile() const;
  void set_bound_profile(const _IOP_Profile& profile);
  // The client that carries the record's requests, or null.
  _Cindral_ClientRef bound_client() const;
  void set_bound_client(_Cindral_Transport_RPC_Client* client);
  // The record of a servant in this process (not counted for the caller), or null.
  _Cindral_ServantRecord* servant_record() const;
  // What locating the object reads, taken at once: the servant record (as
  // servant_record answers it); without one, both keys when key A may be
  // this broker's own (`own_key`), else nothing: the object is remote.
  struct Locator {
    _Cindral_ServantRecord* servant = nullptr;
    bool own_key = false;
    _Cindral_String key_a;
    _Cindral_String key_b;
  };
  Locator locator() const;
  // Holds a reference on the new servant record.
  void set_servant_record(_Cindral_ServantRecord* servant);

 private:
  friend _Cindral_ObjectRecord* find_or_create_object_record(const _Cindral_String& type_id,
                                                             const _IOP_ProfileList& profiles);
  _Cindral_ObjectRecord(const _Cindral_String& type_id, const _IOP_ProfileList& profiles);
  ~_Cindral_ObjectRecord();

  std::atomic<int32_t> count_{1};
  const _Cindral_String type_id_;
  _IOP_ProfileList profiles_;
  _IOP_Profile bound_profile_;
  _Cindral_String key_a_;
  _Cindral_String key_b_;
  _Cindral_ClientRef bound_client_;
  _Cindral_Counted<_Cindral_ServantRecord> servant_;
};

// The record of (type id, profiles): an existing one whose profiles are the
// same set and whose type id equals (or either id is empty), with one more
// reference, else a new one. Null for an empty list (the nil reference) or
// when no memory can be had. The caller owns one reference.
_Cindral_ObjectRecord* find_or_create_object_record(const _Cindral_String& type_id,
                                                    const _IOP_ProfileList& profiles);
