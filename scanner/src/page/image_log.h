// The image log: a copy of the octets a page's data channel delivered, for
// sending in with a fault report. Off unless the image-log switch is on.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A new, empty file "Img<n>.tmp" in the "QZ" folder of the common
// application-data folder (which must exist already); nullopt when none can
// be made.
std::optional<std::string> MakeImageLogName();

// Appends `count` octets; failures are ignored (the log is an aid, never a
// reason for a scan to fail).
void AppendImageLog(const std::string& path, const uint8_t* data, uint32_t count);
