/*
 * Turns a pending exception into a status by its numeric kind; a kind outside the listed ones
 * becomes CINDRAL_OTHER_EXCEPTION.
 */
#include "device/call_status.h"

#include "cindral/system_exception.h"

CINDRAL_STATUS StatusFromException(_VEK_Environment& env) {
  CINDRAL_STATUS status = CINDRAL_SUCCESS;
  if (const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(env.exception())) {
    switch (failure->kind()) {
      case 1: status = CINDRAL_BAD_PARAMETER; break;
      case 2: status = CINDRAL_COMM_FAILURE; break;
      case 3: status = CINDRAL_INVALID_OBJREF; break;
      case 4: status = CINDRAL_NONEXISTENT_OBJECT; break;
      case 11: status = CINDRAL_NO_PERMISSION; break;
      default: status = CINDRAL_OTHER_EXCEPTION; break;
    }
  }
  // Cleared last, since `failure` comes from the environment's own exception.
  env.clear();
  return status;
}

