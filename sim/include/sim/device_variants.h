// Further simulated devices beside the default flatbed with a feeder: one
// whose records reach every part of the client's capability conversion, and
// scanners with a part the COM records cannot describe.
#pragma once
#include "sim/device_profile.h"

namespace sim {

// The default device at 600 units per inch, with a transparency adapter for
// film (grey and colour) and slides (colour, infrared), colour S3L, a control
// panel of four destinations, an SPF text, realignment, resolution
// quantizations both continuous and discrete, and exclusive reservations.
DeviceProfile FullFeaturedDevice();

// The default device whose feeder offers only 1-bit black and white.
DeviceProfile BlackAndWhiteFeederDevice();
// The default device whose flatbed offers neither colour nor 8-bit grey
// (16-bit grey and 1-bit black and white only).
DeviceProfile FlatbedWithoutColourOrGreyDevice();
// The full-featured device whose film adapter offers neither colour nor grey
// (1-bit black and white only); its slides stay as they are.
DeviceProfile FilmWithoutColourOrGreyDevice();
// The default device with an empty model id.
DeviceProfile UnnamedDevice();

}  // namespace sim
