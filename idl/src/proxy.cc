// The proxies' static data and _narrow, and the one operation of Device.
#include "scan/proxies.h"
#include "stub.h"

template <class Self>
Self _VEK_Proxy<Self>::narrow_object(_Cindral_Object& obj, _VEK_Environment& env) {
  Self narrowed;
  // The local test comes first, so the short circuit spares a remote call. Comparing with 1 leaves
  // the result nil for any other answer.
  if (obj.narrow(_representation()) != nullptr || obj._is_a(_type(), env.call_info()) == 1) narrowed.refer_to(obj);
  return narrowed;
}

// The body of narrow_object is visible only here, so a new interface needs its own line to link.
template class _VEK_Proxy<Device>;
template class _VEK_Proxy<Scan>;
template class _VEK_Proxy<Scan2>;
template class _VEK_Proxy<Scan2Ex>;

void Device::QueryInterface(const _Cindral_String& rep_id, _VEK_Object& objref, _VEK_Environment& env) {
  static const _VEK_Operation op("QueryInterface", {"rep_id", "objref"});
  _VEK_FixedArgList<2> args;
  _VEK_Stub(*this, op, args, env).in(rep_id).out(objref).invoke_void();
}
