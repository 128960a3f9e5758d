// Shared by the three entry points.
#pragma once

#include <cstdint>

#include "qelt.h"

namespace qelt {

// True once GLOBAL_OP_INIT has completed in this process: the dispatch
// slots and tables are filled.
bool library_initialised();

// A record's version word is accepted when its major number (byte 2) is 1.
bool version_accepted(int32_t version);

// CONVERT's picture work: the YV12 source exported into the target format.
// Returns 0; RESULT_BAD_FORMAT for a source stride below 0, and, for a
// picture that is not empty, a null source or target plane, a source
// stride below the width, or a packed or RGB target from fewer than two
// rows; or the export's failure (-1, an unknown target format).
int convert_yv12(GlobalConvertParams &params);

} // namespace qelt
