// Shared by the three entry points.
#pragma once

#include <cstdint>

#include "qelt.h"

namespace qelt {

// A record's version word is accepted when its major number (byte 2) is 1.
bool version_accepted(int32_t version);

// CONVERT's picture work: the YV12 source exported into the target format.
// Returns 0 or the export's failure.
int convert_yv12(GlobalConvertParams &params);

} // namespace qelt
