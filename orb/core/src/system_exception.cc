/*
 * Implements the system exceptions as one class whose kind selects the repository id, together
 * with the completion status that tells whether the operation ran. A failure is reported through
 * record(), which stores a copy as the call's pending exception, where the code that made the call
 * can find it. Generic code reaches the two members by index, 0 for minor and 1 for completed. The
 * type descriptions are built on first use and shared from then on.
 */
#include "cindral/system_exception.h"

#include "cindral/call_info.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"

#include <array>
#include <cstdio>

void* _Cindral_CompletionStatus::narrow(const _Cindral_Representation& asked) {
  // The exact representation is tried first, then the general enum form of the base.
  void* self = narrow_to(this, _representation(), asked);
  return self != nullptr ? self : _Cindral_AddressableEnum::narrow(asked);
}

_Cindral_ValueHolder _Cindral_CompletionStatus::clone() const {
  return cindral_new_value<_Cindral_CompletionStatus>(*this);
}

void* _Cindral_CompletionStatus::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_AddressableEnum::cast(id);
}

const _Cindral_TypeRef& _Cindral_CompletionStatus::_type() {
  // An enum travels as its position in this list, so the order is part of the wire format: YES is
  // 0, NO is 1 and MAYBE is 2.
  static const _Cindral_String members[] = {_Cindral_String("YES"), _Cindral_String("NO"), _Cindral_String("MAYBE")};
  static _Cindral_IDL_EnumType type(_Cindral_String("IDL:CORBA/completion_status/1.0"),
                                    _Cindral_String("completion_status"), 3, members, 0);
  static const _Cindral_TypeRef ref(&type);
  return ref;
}

const _Cindral_Representation& _Cindral_CompletionStatus::_representation() {
  static const _Cindral_Representation representation =
      _Cindral_CoreMapping::instance().make_representation(_type(), 1, _factory);
  return representation;
}

_Cindral_ValueHolder _Cindral_CompletionStatus::_factory(const _Cindral_Representation&) {
  return cindral_new_value<_Cindral_CompletionStatus>();
}

_Cindral_SystemException::_Cindral_SystemException(int32_t kind, uint32_t completed)
    : completed_(completed), kind_(kind) {}

// The kind is not one of the indexed members but must be copied too, or a clone would turn into a
// different exception.
_Cindral_SystemException::_Cindral_SystemException(const _Cindral_SystemException& other)
    : _Cindral_TxType(other),
      _Cindral_ExceptionBase(other),
      _Cindral_AddressableException(other),
      minor_(other.minor_),
      completed_(other.completed_),
      kind_(other.kind_) {}

// An id's position here is its kind, so the list must stay in step with the kind constants: moving
// an entry would report one failure under the name of another. A kind below 0 or from kKinds up
// gets the null string.
const _Cindral_String& _Cindral_SystemException::repository_id_of(int32_t kind) {
  static const std::array<_Cindral_String, kKinds> ids = {
      _Cindral_String("IDL:CORBA/Unknown:1.0"),
      _Cindral_String("IDL:CORBA/BadParameter:1.0"),
      _Cindral_String("IDL:CORBA/CommunicationFailure:1.0"),
      _Cindral_String("IDL:CORBA/InvalidObjRef:1.0"),
      _Cindral_String("IDL:CORBA/NonexistentObject:1.0"),
      _Cindral_String("IDL:CORBA/Internal:1.0"),
      _Cindral_String("IDL:CORBA/Marshaling:1.0"),
      _Cindral_String("IDL:CORBA/BadOperation:1.0"),
      _Cindral_String("IDL:CORBA/NoResponse:1.0"),
      _Cindral_String("IDL:CORBA/Transient:1.0"),
      _Cindral_String("IDL:CORBA/MemoryAllocation:1.0"),
      _Cindral_String("IDL:CORBA/NoPermission:1.0"),
      _Cindral_String("IDL:CORBA/SystemException:1.0"),
  };
  static const _Cindral_String none;
  return kind >= 0 && kind < kKinds ? ids[size_t(kind)] : none;
}

// Finds the kind by comparing the id with that of each kind in turn. An id that matches none gives
// an empty holder.
_Cindral_ValueHolder _Cindral_SystemException::_create(const _Cindral_String& repository_id) {
  for (int32_t kind = 0; kind < kKinds; ++kind)
    if (repository_id_of(kind) == repository_id) return cindral_new_value<_Cindral_SystemException>(kind);
  return {};
}

// The exception is local and ends with this function, so it is stored as a copy. When the pending
// exception can be neither found nor created, the failure goes unrecorded.
void _Cindral_SystemException::record(_Cindral_CallInfo* info, int32_t kind, uint32_t completed) {
  _Cindral_SystemException failure(kind, completed);
  if (_Cindral_CallException* pending = _Cindral_CallException::find_or_create(info))
    pending->set_exception(&failure, CINDRAL_COPY);
}

// Prints to standard error and returns. Nothing is thrown, so the code after the call goes on.
void _Cindral_SystemException::_raise() { std::perror("*thisraised, but not compiled +eh"); }

// Returns false and changes nothing when the index is neither 0 nor 1 or the value has the wrong
// type.
bool _Cindral_SystemException::set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) {
  bool taken = false;
  if (index == 0) {
    if (const auto* minor = static_cast<const uint32_t*>(value.extract_simple(tk_ulong))) {
      minor_ = *minor;
      taken = true;
    }
  } else if (index == 1) {
    if (const auto* status = static_cast<const _Cindral_CompletionStatus*>(
            value.get(_Cindral_CompletionStatus::_representation()))) {
      completed_ = *status;
      taken = true;
    }
  }
  // The value has been copied out by now, so an adopted one can be released. After a refusal it is
  // left alone and remains the caller's. The release works on a copy of the holder because value
  // is const.
  if (taken && mode == CINDRAL_ADOPT) _Cindral_ValueHolder(value).release_value();
  return taken;
}

// Passes the addresses of the members themselves, so the exception must outlive the holder.
_Cindral_ValueHolder _Cindral_SystemException::member_reference(uint32_t index) {
  if (index == 0) return _Cindral_ValueHolder::from_ulong(&minor_);
  if (index == 1) return _Cindral_ValueHolder::from_object(&completed_);
  return {};
}

void* _Cindral_SystemException::narrow(const _Cindral_Representation& asked) {
  void* self = narrow_to(this, _representation(), asked);
  return self != nullptr ? self : _Cindral_AddressableException::narrow(asked);
}

_Cindral_ValueHolder _Cindral_SystemException::clone() const {
  return cindral_new_value<_Cindral_SystemException>(*this);
}

void* _Cindral_SystemException::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_AddressableException::cast(id);
}

const _Cindral_TypeRef& _Cindral_SystemException::_type() {
  // The order must match the indexes used in set_member() and member_reference().
  static const _Cindral_String names[] = {_Cindral_String("minor"), _Cindral_String("completed")};
  static const _Cindral_TypeRef types[] = {_Cindral_TypeRef::simple(tk_long), _Cindral_CompletionStatus::_type()};
  static _Cindral_IDL_ExceptType type(_Cindral_String("IDL:omg.org/CORBA/SystemException:1.0"),
                                      _Cindral_String("Cindral::SystemException"), 2, names, types, 0);
  static const _Cindral_TypeRef ref(&type);
  return ref;
}

const _Cindral_Representation& _Cindral_SystemException::_representation() {
  // No factory is given here: _create() makes new exceptions, since it can tell the kind from the
  // id.
  static const _Cindral_Representation representation =
      _Cindral_CoreMapping::instance().make_representation(_type(), 1, nullptr);
  return representation;
}

_Cindral_SystemException* _Cindral_SystemException::extract(const _Cindral_ValueHolder& holder) {
  return static_cast<_Cindral_SystemException*>(holder.get(_representation()));
}

// Goes by the class of the object, whereas extract() goes by the representation asked of a holder.
_Cindral_SystemException* _Cindral_SystemException::_narrow(_Cindral_TxType* value) {
  return cindral_cast<_Cindral_SystemException>(value);
}
