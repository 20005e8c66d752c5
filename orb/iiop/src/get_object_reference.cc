/*
 * Fetches a reference's text from a host and turns it into an object in out; a failed fetch leaves
 * out as it was and becomes a system exception.
 */
#include "cindral/system_exception.h"
#include "cindral/vek_env.h"
#include "cindral/vek_orb.h"
#include "iiop/bootstrap.h"

namespace IIOP {

void GetObjectReference(const char* host, _VEK_Object& out, _VEK_Environment* env) {
  std::string text;
  int32_t failure = -1;
  switch (fetch_ior_text(host, text)) {
    case BootstrapFailure::None:
      out = _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), env);
      return;
    case BootstrapFailure::BadParameter:
      failure = _Cindral_SystemException::kBadParameter;
      break;
    case BootstrapFailure::NoPermission:
      failure = _Cindral_SystemException::kNoPermission;
      break;
    case BootstrapFailure::CommunicationFailure:
      failure = _Cindral_SystemException::kCommunicationFailure;
      break;
  }
  // Only failures get here, since success returns from inside the switch; without an env nothing
  // is recorded.
  if (env != nullptr) _Cindral_SystemException::record(env->call_info(), failure);
}

}  // namespace IIOP
