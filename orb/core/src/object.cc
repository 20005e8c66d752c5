/*
 * Implements object references as holders of a shared object record: copies refer to the same
 * record, and a reference without one is nil. From the record, locate works out whether the target
 * is a servant in this process, remote or nowhere, and _is_a calls the servant directly or sends a
 * request accordingly. Marshalling goes through the IOR functions, whose records arrive with one
 * reference that must be adopted or released.
 */
#include "cindral/object.h"

#include "cindral/arg_list.h"
#include "cindral/call_info.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/object_record.h"
#include "cindral/request.h"
#include "cindral/servant_record.h"
#include "cindral/system_exception.h"
#include "cindral/vek_orb.h"
#include "iop/ior.h"

_Cindral_Location::_Cindral_Location() = default;

_Cindral_Location::_Cindral_Location(Kind kind) : kind_(kind) {}

_Cindral_Location::_Cindral_Location(int32_t servant, _Cindral_ServantRecord* record)
    : kind_(kCollocated), servant_(servant), record_(record) {}

_Cindral_Location::_Cindral_Location(const _Cindral_Location& other) = default;
_Cindral_Location& _Cindral_Location::operator=(const _Cindral_Location& other) = default;
_Cindral_Location::~_Cindral_Location() = default;

_Cindral_Object::_Cindral_Object() = default;

_Cindral_Object::_Cindral_Object(_Cindral_ObjectRecord* record) : record_(record) {}

_Cindral_Object::_Cindral_Object(const _Cindral_Object& other) : _Cindral_TxType(other), record_(other.record_) {}

_Cindral_Object& _Cindral_Object::operator=(const _Cindral_Object& other) {
  record_ = other.record_;
  return *this;
}

_Cindral_Object::~_Cindral_Object() = default;

_Cindral_Object _Cindral_Object::from_ior_text(const _Cindral_String& text) {
  _Cindral_ObjectRecord* record = nullptr;
  // Text that cannot be parsed and text that describes a nil reference both give a nil object.
  if (!object_record_from_string(text, &record) || record == nullptr) return {};
  _Cindral_Object object(record);
  record->release();  // the parser's reference; the object holds its own
  return object;
}

// A servant known to the record settles the matter first: if it is gone or pending deactivation,
// the answer is kNone and the keys are not tried. Without one, a key that is not our own means
// remote, and only our own key is looked up in the ORB.
_Cindral_Location _Cindral_Object::locate() const {
  if (record_.is_null()) return _Cindral_Location(_Cindral_Location::kNone);
  const _Cindral_ObjectRecord::Locator locator = record_->locator();
  if (_Cindral_ServantRecord* servant_record = locator.servant) {
    _Cindral_Servant* servant = servant_record->servant();
    if (servant == nullptr || servant_record->pending_deactivation())
      return _Cindral_Location(_Cindral_Location::kNone);
    return _Cindral_Location(servant->serial(), servant_record);
  }
  if (!locator.own_key) return _Cindral_Location(_Cindral_Location::kRemote);
  return _VEK_ORB::resolve(locator.key_a, locator.key_b);
}

namespace {

int32_t collocated_is_a(_Cindral_ServantRecord& record, const _Cindral_TypeRef& interface,
                        _Cindral_CallInfo* call_info) {
  // The guard is taken before the servant is read, since the servant may have gone after locate()
  // saw it. A token of 0 means that the call was not let in.
  const _Cindral_ServantRecord::CallGuard guard(record);
  _Cindral_Servant* servant = record.servant();
  if (guard.token() == 0 || servant == nullptr) {
    _Cindral_SystemException::record(call_info, _Cindral_SystemException::kInvalidObjRef);
    return 0;
  }
  // An exception left over from an earlier call would otherwise look like the outcome of this one.
  if (_Cindral_CallException* pending = _Cindral_CallException::find(call_info)) pending->clear();
  return servant->_is_a(interface);
}

int32_t remote_is_a(const _Cindral_Object& target, const _Cindral_TypeRef& interface,
                    _Cindral_CallInfo* call_info) {
  static const _Cindral_String operation("_is_a");
  static const _Cindral_String name("repository_id");
  static const _Cindral_String no_id;
  const auto* objref = cindral_type_cast<_Cindral_IDL_ObjrefType>(interface);
  const _Cindral_String& id = objref != nullptr ? objref->id() : no_id;
  // Declared before the argument list and the request that refer to it, so it outlives both.
  int32_t answer = 0;
  // The list borrows both values, the answer from this frame and the id from
  // the type (an in argument is only read): the call makes none on the heap.
  _Cindral_FixedArgList<_VEK_Arg, 1> arguments(_Cindral_CoreMapping::instance());
  arguments.result_element().set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_boolean(&answer), CINDRAL_BORROW);
  arguments.element(0)->set(name, CINDRAL_ARG_IN, _Cindral_ValueHolder::from_object(const_cast<_Cindral_String*>(&id)),
                            CINDRAL_BORROW);
  _Cindral_Request request(&target, &operation, &arguments, call_info);
  // The result 0 stands for a failed call as well as for a negative answer.
  if (!request.invoke()) return 0;
  return answer != 0 ? 1 : 0;
}

}  // namespace

int32_t _Cindral_Object::_is_a(const _Cindral_TypeRef& interface, _Cindral_CallInfo* call_info) {
  const _Cindral_Location location = locate();
  if (location.kind() == _Cindral_Location::kCollocated)
    return collocated_is_a(*location.servant_record(), interface, call_info);
  // A location of kNone comes this way too, so a nil or deactivated target is left to the request
  // and not answered here.
  return remote_is_a(*this, interface, call_info);
}

_Cindral_ConnectionRef _Cindral_Object::bound_listen_point() const {
  if (record_.is_null()) return {};
  // The local reference holds on to the client until the connection reference has been made from
  // its pointer.
  const _Cindral_ClientRef client = record_->bound_client();
  return _Cindral_ConnectionRef(client.is_null() ? nullptr : client->listening_point());
}

// The object's own type() is the last resort for the id written: the record's id and the type of a
// live servant come first.
bool _Cindral_Object::marshal(_Cindral_Transport_OutStream& out) { return write_ior(out, record_.get(), type()); }

bool _Cindral_Object::unmarshal(_Cindral_Transport_InStream& in) {
  record_.reset();
  _Cindral_ObjectRecord* read = nullptr;
  const bool ok = read_ior(in, &read);
  // Takes over the reference that read_ior handed out, where the constructor would add another. A
  // failed read hands out null, so the object ends up nil and does not fall back to its former
  // target.
  record_ = _Cindral_Counted<_Cindral_ObjectRecord>::adopt(read);
  return ok;
}

void* _Cindral_Object::narrow(const _Cindral_Representation& asked) {
  return narrow_to(static_cast<_Cindral_Object*>(this), _representation(), asked);
}

_Cindral_ValueHolder _Cindral_Object::clone() const { return cindral_new_value<_Cindral_Object>(*this); }

namespace {

// Each class builds a type object of its own.
template <class C>
const _Cindral_TypeRef& object_type() {
  // Declared before the reference that points at it, and so destroyed after it.
  static _Cindral_IDL_ObjrefType type(_Cindral_String("IDL:CORBA/Object:1.0"), _Cindral_String("Object"), 0);
  static const _Cindral_TypeRef ref(&type);
  return ref;
}

}  // namespace

const _Cindral_TypeRef& _Cindral_Object::_type() { return object_type<_Cindral_Object>(); }

const _Cindral_Representation& _Cindral_Object::_representation() {
  static const _Cindral_Representation representation =
      _Cindral_CoreMapping::instance().make_representation(_type(), 0, _factory);
  return representation;
}

_Cindral_ValueHolder _Cindral_Object::_factory(const _Cindral_Representation&) {
  return cindral_new_value<_Cindral_Object>();
}

_VEK_Object& _VEK_Object::operator=(const _VEK_Object& other) {
  _Cindral_Object::operator=(other);
  return *this;
}

// Tries this class first and then the base. The result is an untyped pointer, so each class must
// offer a pointer of its own type for the representation it answers to.
void* _VEK_Object::narrow(const _Cindral_Representation& asked) {
  void* self = narrow_to(static_cast<_VEK_Object*>(this), _representation(), asked);
  return self != nullptr ? self : _Cindral_Object::narrow(asked);
}

// Overridden so that cloning through a base pointer still gives this class and not a plain
// _Cindral_Object.
_Cindral_ValueHolder _VEK_Object::clone() const { return cindral_new_value<_VEK_Object>(*this); }

const _Cindral_TypeRef& _VEK_Object::_type() { return object_type<_VEK_Object>(); }

const _Cindral_Representation& _VEK_Object::_representation() {
  static const _Cindral_Representation representation =
      _VEK_Mapping::instance().make_representation(_type(), 0, _factory);
  return representation;
}

_Cindral_ValueHolder _VEK_Object::_factory(const _Cindral_Representation&) {
  return cindral_new_value<_VEK_Object>();
}
