// Further simulated devices beside the default flatbed with a feeder: one
// whose records reach every part of the client's capability conversion.
#pragma once
#include "sim/device_profile.h"

namespace sim {

// The default device at 600 units per inch, with a transparency adapter for
// film (grey and colour) and slides (colour, infrared), colour S3L, a control
// panel of four destinations, an SPF text, realignment, resolution
// quantizations both continuous and discrete, and exclusive reservations.
DeviceProfile FullFeaturedDevice();

}  // namespace sim
