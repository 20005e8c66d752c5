// The two USB profiles of an IOR. `_UsbIOP_Profile` (tag 0xFFFFFFFF) names a
// device by its identity and the USB interface triples it can be reached
// on; `_Dot4IOP_Profile` (tag 0xFFFFFFD4) names an IEEE 1284.4 channel and
// service. Every profile of one device shares one connection-table entry.
//
// Object key: the raw octets, or the keys form: an encapsulation of the
// magic ("USBIOP1.0" or "DOT4IOP1.0", raw characters), key A and key B as
// octet sequences. A key in the keys form goes out written afresh in this
// broker's byte order.
#pragma once
#include "giop/profile.h"
#include "usb/connection_table.h"

#include <cstdint>
#include <vector>

// What the two profiles share: the entry they hold and the object key.
template <class Entry>
class _UsbIOP_ProfileBase : public _GIOP_Profile {
 public:
  _Cindral_ClientRef client() const override { return entry_->client(); }
  // The entry is shared by every reference to the device, and a closed
  // client stays closed: the client stays in the entry until it goes.
  void unbind() override {}
  _Cindral_String key_a() const override { return key_a_; }
  _Cindral_String key_b() const override { return key_b_; }
  const _IOP_OctetSeq& object_key() const override { return object_key_; }

  Entry& entry() const { return *entry_; }
  const UsbIOP::Identity& identity() const { return entry_->key().identity; }
  bool keys_form() const { return keys_form_; }

 protected:
  _UsbIOP_ProfileBase(uint32_t tag, typename Entry::Ref entry, const char* magic, const _IOP_OctetSeq& key);

 private:
  const typename Entry::Ref entry_;
  bool keys_form_ = false;
  _Cindral_String key_a_;
  _Cindral_String key_b_;
  _IOP_OctetSeq object_key_;
};

class _UsbIOP_Profile : public _UsbIOP_ProfileBase<UsbIOP::UsbConnectionEntry> {
 public:
  static constexpr uint32_t kTag = 0xFFFFFFFFu;
  static constexpr char kKeyMagic[] = "USBIOP1.0";
  static _Cindral_ClassId class_id() { return cindral_class_id<_UsbIOP_Profile>(); }

  // The profile a body describes (one reference for the caller), or null
  // when the body cannot be read or is not version 1.0.
  static _UsbIOP_Profile* from_body(const _IOP_OctetSeq& body);
  // A profile for an object of this broker's kind: the key in its keys form.
  static _UsbIOP_Profile* with_keys(const UsbIOP::UsbKey& device, const _Cindral_String& key_a,
                                    const _Cindral_String& key_b);

  // Version 1.0, identity, triples and object key, in an encapsulation.
  _IOP_OctetSeq body() const override;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : _GIOP_Profile::cast(id); }
  // The triples of the device's entry.
  const std::vector<UsbIOP::ListeningPoint>& triples() const { return entry().key().triples; }

  _UsbIOP_Profile(UsbIOP::UsbConnectionEntry::Ref entry, const _IOP_OctetSeq& object_key);
};

class _Dot4IOP_Profile : public _UsbIOP_ProfileBase<UsbIOP::Dot4ConnectionEntry> {
 public:
  static constexpr uint32_t kTag = 0xFFFFFFD4u;
  static constexpr char kKeyMagic[] = "DOT4IOP1.0";
  static _Cindral_ClassId class_id() { return cindral_class_id<_Dot4IOP_Profile>(); }

  static _Dot4IOP_Profile* from_body(const _IOP_OctetSeq& body);
  static _Dot4IOP_Profile* with_keys(const UsbIOP::Dot4Key& channel, const _Cindral_String& key_a,
                                     const _Cindral_String& key_b);

  // Version 1.0, identity, service name, channel and object key.
  _IOP_OctetSeq body() const override;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : _GIOP_Profile::cast(id); }
  const _Cindral_String& service() const { return entry().key().service; }
  uint8_t channel() const { return entry().key().channel; }

  _Dot4IOP_Profile(UsbIOP::Dot4ConnectionEntry::Ref entry, const _IOP_OctetSeq& object_key);
};

class _UsbIOP_ProfileFactory : public _IOP_ProfileFactory {
 public:
  _IOP_ProfileBase* create(uint32_t tag, const _IOP_OctetSeq& body) override;
};

class _Dot4IOP_ProfileFactory : public _IOP_ProfileFactory {
 public:
  _IOP_ProfileBase* create(uint32_t tag, const _IOP_OctetSeq& body) override;
};
