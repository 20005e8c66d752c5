// The realignment log: the offsets a realignment works with, rewritten each
// time its traits are computed, for a user to send in with a problem report.
#pragma once
#include <cstdint>

namespace imaging::realign {

// Rewrites "qzrealign_log.txt" in the per-user common-application-data
// folder: a line with the largest offset and the local time, then a line per
// column with its offset. Failures to find the folder or to write the file
// are ignored.
void WriteRealignLog(uint32_t largest_offset, const uint16_t* offsets, uint32_t columns);

}  // namespace imaging::realign
