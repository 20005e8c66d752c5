// The USB bootstrap: ask the scanner on its device path for the object
// reference of its scan service. Twelve octets out (a GIOP header of type 7
// and size 0); a big-endian length and that many characters of "IOR:" text
// in. The whole answer is bounded by the device read bound (qzTimeout::
// DeviceRead, 210 s unless shortened), as every transfer of a USB device
// is; the TCP bootstrap's shorter bounds are not USB's. The reference's first USB profile becomes a discovered device of the device
// layer, so that the transport can open it.
#pragma once
#include <cstdint>

class _VEK_Environment;
class _VEK_Object;

namespace UsbIOP {

// The answer's text fits a buffer of this size with its terminating zero.
constexpr uint32_t kBootstrapBufferSize = 4096;

// The bootstrap as the device client calls it for a USB device: the device's
// reference in `out`. A failed exchange prints
// "-->GetObjectReference error, ret == 0\n" to the debugger output and
// records CommunicationFailure; an answer that is not IOR text records
// InvalidObjRef (`out` is then nil).
void GetObjectReference(const char* device_path, _VEK_Object& out, _VEK_Environment* env);

}  // namespace UsbIOP
