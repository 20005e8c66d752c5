/*
 * Reads an object reference as text from the device at a path and turns it into an object through
 * the ORB.
 */
#include "cindral/system_exception.h"
#include "cindral/vek_env.h"
#include "cindral/vek_orb.h"
#include "platform/debug_output.h"
#include "usb/bootstrap.h"
#include "usb/device_layer.h"

#include <memory>
#include <new>

namespace UsbIOP {

void GetObjectReference(const char* device_path, _VEK_Object& out, _VEK_Environment* env) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kBootstrapBufferSize]());
  uint32_t length = 0;
  // The buffer is tested first, so a failed allocation ends like a failed read: `out` stays
  // untouched and the failure is recorded if there is an environment.
  if (buffer == nullptr || usb_device_get_object_reference(kUsbInterface, device_path, buffer.get(),
                                                           kBootstrapBufferSize, &length) == 0) {
    OutputDebugStringA("-->GetObjectReference error, ret == 0\n");
    if (env != nullptr)
      _Cindral_SystemException::record(env->call_info(), _Cindral_SystemException::kCommunicationFailure);
    return;
  }
  out = _VEK_ORB::string_to_object(reinterpret_cast<const char*>(buffer.get()), int32_t(length), env);
}

}  // namespace UsbIOP
