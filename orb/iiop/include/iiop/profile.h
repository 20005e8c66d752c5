// The two TCP profiles of an IOR. `_IIOP_Profile` (tag 0) names a host, a
// port and an object key; every such profile with the same host text and
// port shares one connection-table entry, and so one connection.
// `_BiDiIIOP_Profile` (tag 0x08104804) lists listen points over which the
// peer may be reached on connections it opened itself.
#pragma once
#include "giop/profile.h"
#include "iiop/connection.h"
#include "iiop/connection_table.h"

#include <cstdint>
#include <string_view>
#include <vector>

class _IIOP_Profile : public _GIOP_Profile {
 public:
  static constexpr uint32_t kTag = 0;
  // What a key in the keys form starts with.
  static constexpr std::string_view kKeyMagic = "IIOP1.0";
  static _Cindral_ClassId class_id() { return cindral_class_id<_IIOP_Profile>(); }

  // The profile a body describes (one reference for the caller), or null
  // when the body cannot be read or is not version 1.0.
  static _IIOP_Profile* from_body(const _IOP_OctetSeq& body);
  // A profile for an object of this broker's kind: the key in its keys form.
  static _IIOP_Profile* with_keys(const IIOP::ListenPoint& point, const _Cindral_String& key_a,
                                  const _Cindral_String& key_b);

  // Version 1.0, host, port and object key, in an encapsulation.
  _IOP_OctetSeq body() const override;
  // The client of the connection-table entry.
  _Cindral_ClientRef client() const override;
  // Keeps the entry's client: an open one serves every reference to the
  // peer, and a closed one stays so that nothing connects anew behind the
  // caller's back. The client goes with the entry.
  void unbind() override {}
  void* cast(_Cindral_ClassId id) override;
  _Cindral_String key_a() const override { return key_a_; }
  _Cindral_String key_b() const override { return key_b_; }
  // A raw key as received; a key in the keys form written afresh: "IIOP1.0",
  // key A and key B in an encapsulation of this broker's byte order.
  const _IOP_OctetSeq& object_key() const override { return object_key_; }

  const IIOP::ListenPoint& listen_point() const;
  IIOP::ConnectionEntry& entry() const { return *entry_; }
  bool keys_form() const { return keys_form_; }

 private:
  _IIOP_Profile(IIOP::ConnectionEntry::Ref entry, const _IOP_OctetSeq& object_key);
  // The entry of the listen point, or null; the profile on it, or null.
  static _IIOP_Profile* on_entry(const IIOP::ListenPoint& point, const _IOP_OctetSeq& object_key);

  const IIOP::ConnectionEntry::Ref entry_;
  bool keys_form_ = false;
  _Cindral_String key_a_;
  _Cindral_String key_b_;
  _IOP_OctetSeq object_key_;
};

class _BiDiIIOP_Profile : public _IOP_ProfileBase {
 public:
  static constexpr uint32_t kTag = 0x08104804u;
  static _Cindral_ClassId class_id() { return cindral_class_id<_BiDiIIOP_Profile>(); }

  // Null when the body cannot be read.
  static _BiDiIIOP_Profile* from_body(const _IOP_OctetSeq& body);

  // A count, then host and port of each listen point, in an encapsulation.
  _IOP_OctetSeq body() const override;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }
  const std::vector<IIOP::ListenPoint>& listen_points() const { return points_; }

 private:
  explicit _BiDiIIOP_Profile(std::vector<IIOP::ListenPoint> points)
      : _IOP_ProfileBase(kTag), points_(std::move(points)) {}

  std::vector<IIOP::ListenPoint> points_;
};

class _IIOP_ProfileFactory : public _IOP_ProfileFactory {
 public:
  _IOP_ProfileBase* create(uint32_t tag, const _IOP_OctetSeq& body) override;
};

class _BiDiIIOP_ProfileFactory : public _IOP_ProfileFactory {
 public:
  _IOP_ProfileBase* create(uint32_t tag, const _IOP_OctetSeq& body) override;
};
