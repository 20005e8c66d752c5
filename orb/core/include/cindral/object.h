// Object references held by value. _Cindral_Object is a counted handle on a
// shared object-reference record (copies share it; nil has none) and the
// value of the IDL kind objref, travelling as an IOR. _VEK_Object is the same
// reference in the language mapping, the base of the generated proxies.
#pragma once
#include "cindral/counted.h"
#include "cindral/representation.h"
#include "cindral/string.h"
#include "cindral/tx_type.h"
#include "cindral/value_holder.h"

#include <cstdint>

class _Cindral_CallInfo;
class _Cindral_ObjectRecord;
class _Cindral_ServantRecord;

// Where an object is served: nowhere here, by a servant of this process, or remote.
class _Cindral_Location {
 public:
  enum Kind : int32_t { kNone = 1, kCollocated = 2, kRemote = 3 };

  _Cindral_Location();
  explicit _Cindral_Location(Kind kind);
  // A collocated servant: its serial number and its record (retained).
  _Cindral_Location(int32_t servant, _Cindral_ServantRecord* record);
  _Cindral_Location(const _Cindral_Location& other);
  _Cindral_Location& operator=(const _Cindral_Location& other);
  ~_Cindral_Location();

  Kind kind() const { return kind_; }
  int32_t servant() const { return servant_; }
  _Cindral_ServantRecord* servant_record() const { return record_.get(); }

 private:
  Kind kind_ = kNone;
  int32_t servant_ = 0;
  _Cindral_Counted<_Cindral_ServantRecord> record_;
};

class _Cindral_Object : public virtual _Cindral_TxType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_Object>(); }

  // The nil reference.
  _Cindral_Object();
  // Shares the record (one more reference).
  explicit _Cindral_Object(_Cindral_ObjectRecord* record);
  _Cindral_Object(const _Cindral_Object& other);
  _Cindral_Object& operator=(const _Cindral_Object& other);
  ~_Cindral_Object() override;

  // The reference that IOR text denotes; nil when it is not IOR text.
  static _Cindral_Object from_ior_text(const _Cindral_String& text);

  bool is_null() const { return record_.is_null(); }
  _Cindral_ObjectRecord* record() const { return record_.get(); }

  // Nil, served here, or remote.
  _Cindral_Location locate() const;
  // 1 when the object supports the interface; 0 when it does not or the
  // call failed (the failure is then in the call info).
  int32_t _is_a(const _Cindral_TypeRef& interface, _Cindral_CallInfo* call_info);
  // The connection of the client the reference is bound to (a reference
  // for the caller, who may keep it for as long as it needs), or null.
  _Cindral_ConnectionRef bound_listen_point() const;

  // The IOR, with the repository id of the reference's declared type when the record has none.
  bool marshal(_Cindral_Transport_OutStream& out) override;
  // Becomes nil, then reads an IOR.
  bool unmarshal(_Cindral_Transport_InStream& in) override;
  const _Cindral_Representation& representation() const override { return _representation(); }
  void* narrow(const _Cindral_Representation& asked) override;
  _Cindral_ValueHolder clone() const override;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

  // "IDL:CORBA/Object:1.0".
  static const _Cindral_TypeRef& _type();
  // The core mapping's, variant 0.
  static const _Cindral_Representation& _representation();
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);

 private:
  _Cindral_Counted<_Cindral_ObjectRecord> record_;
};

class _VEK_Object : public virtual _Cindral_Object {
 public:
  _VEK_Object() = default;
  explicit _VEK_Object(_Cindral_ObjectRecord* record) : _Cindral_Object(record) {}
  _VEK_Object(const _VEK_Object& other) : _Cindral_TxType(other), _Cindral_Object(other) {}
  _VEK_Object& operator=(const _VEK_Object& other);

  const _Cindral_Representation& representation() const override { return _representation(); }
  // Itself for the language mapping's representation, else as _Cindral_Object.
  void* narrow(const _Cindral_Representation& asked) override;
  _Cindral_ValueHolder clone() const override;

  // "IDL:CORBA/Object:1.0".
  static const _Cindral_TypeRef& _type();
  // The language mapping's, variant 0.
  static const _Cindral_Representation& _representation();
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);
};
