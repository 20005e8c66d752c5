#include "usb/server.h"

#include "usb/profile.h"

namespace UsbIOP_Transport {

void Server::make_profiles(const _Cindral_String& key_a, const _Cindral_String& key_b, _IOP_ProfileList& profiles) {
  const UsbIOP::UsbKey device{identity_, {UsbIOP::kScannerInterface}};
  const _IOP_Profile profile = _IOP_Profile::adopt(_UsbIOP_Profile::with_keys(device, key_a, key_b));
  if (!profile.is_null()) profiles.push_back(profile);
}

}  // namespace UsbIOP_Transport
