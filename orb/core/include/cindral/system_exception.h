// The broker's failures: values of _Cindral_SystemException kept in the
// caller's environment (nothing is thrown). The kind, an index into a fixed
// table of thirteen repository ids, is what the rest of the system reads;
// the completion status says whether the operation may have run.
#pragma once
#include "cindral/enum_base.h"
#include "cindral/exception_base.h"

#include <cstdint>

class _Cindral_CallInfo;

class _Cindral_CompletionStatus : public virtual _Cindral_AddressableEnum {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_CompletionStatus>(); }
  enum Value : uint32_t { COMPLETED_YES = 0, COMPLETED_NO = 1, COMPLETED_MAYBE = 2 };

  explicit _Cindral_CompletionStatus(uint32_t value = COMPLETED_MAYBE) : value_(value) {}
  _Cindral_CompletionStatus(const _Cindral_CompletionStatus& other)
      : _Cindral_TxType(other), _Cindral_EnumBase(other), _Cindral_AddressableEnum(other), value_(other.value_) {}
  _Cindral_CompletionStatus& operator=(const _Cindral_CompletionStatus& other) {
    value_ = other.value_;
    return *this;
  }

  bool set_value(uint32_t value) override {
    value_ = value;
    return true;
  }
  uint32_t value() const override { return value_; }
  // The value as an unsigned long, in place.
  _Cindral_ValueHolder reference() override { return _Cindral_ValueHolder::from_ulong(&value_); }

  const _Cindral_Representation& representation() const override { return _representation(); }
  void* narrow(const _Cindral_Representation& asked) override;
  _Cindral_ValueHolder clone() const override;
  void* cast(_Cindral_ClassId id) override;

  // "IDL:CORBA/completion_status/1.0" with the members YES, NO, MAYBE.
  static const _Cindral_TypeRef& _type();
  // The core mapping's, variant 1; its factory makes MAYBE.
  static const _Cindral_Representation& _representation();
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);

 private:
  uint32_t value_;
};

class _Cindral_SystemException : public virtual _Cindral_AddressableException {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_SystemException>(); }
  enum Kind : int32_t {
    kUnknown = 0,
    kBadParameter = 1,
    kCommunicationFailure = 2,
    kInvalidObjRef = 3,
    kNonexistentObject = 4,
    kInternal = 5,
    kMarshaling = 6,
    kBadOperation = 7,
    kNoResponse = 8,
    kTransient = 9,
    kMemoryAllocation = 10,
    kNoPermission = 11,
    kSystemException = 12,
  };
  static constexpr int32_t kKinds = 13;

  // Minor 0; completed MAYBE unless said otherwise.
  explicit _Cindral_SystemException(int32_t kind,
                                    uint32_t completed = _Cindral_CompletionStatus::COMPLETED_MAYBE);
  _Cindral_SystemException(const _Cindral_SystemException& other);
  _Cindral_SystemException& operator=(const _Cindral_SystemException&) = delete;

  int32_t kind() const { return kind_; }
  uint32_t minor() const { return minor_; }
  uint32_t completed() const { return completed_.value(); }
  void set_completed(uint32_t completed) { completed_.set_value(completed); }

  // The table entry of the kind, "IDL:CORBA/<name>:1.0".
  const _Cindral_String& repository_id() const override { return repository_id_of(kind_); }
  // The entry of a kind 0-12; the empty string otherwise.
  static const _Cindral_String& repository_id_of(int32_t kind);
  // A new exception of the kind whose entry is `repository_id`, in a holder
  // that owns it; an empty holder for any other id.
  static _Cindral_ValueHolder _create(const _Cindral_String& repository_id);
  // Records a new exception (minor 0) as the call's pending exception, in
  // place of any other; nothing when the component cannot be made.
  static void record(_Cindral_CallInfo* info, int32_t kind,
                     uint32_t completed = _Cindral_CompletionStatus::COMPLETED_MAYBE);

  int32_t exception_category() const override { return kSystem; }
  // Prints "*thisraised, but not compiled +eh" as a system error message, and returns.
  void _raise() override;
  // Member 0 the minor code as an unsigned long, member 1 the completion status.
  bool set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) override;
  _Cindral_ValueHolder member_reference(uint32_t index) override;

  const _Cindral_Representation& representation() const override { return _representation(); }
  void* narrow(const _Cindral_Representation& asked) override;
  _Cindral_ValueHolder clone() const override;
  void* cast(_Cindral_ClassId id) override;

  // "IDL:omg.org/CORBA/SystemException:1.0": minor (long) and completed.
  static const _Cindral_TypeRef& _type();
  // The core mapping's, variant 1.
  static const _Cindral_Representation& _representation();
  // The exception a holder holds, or null.
  static _Cindral_SystemException* extract(const _Cindral_ValueHolder& holder);
  // The exception behind a value, or null (null too for null).
  static _Cindral_SystemException* _narrow(_Cindral_TxType* value);

 private:
  uint32_t minor_ = 0;
  _Cindral_CompletionStatus completed_;
  int32_t kind_;
};
