// The global entry's rule for the version words of its records.
#pragma once

#include <cstdint>

namespace qelt {

// A record's version word is accepted when its major number (byte 2) is 1.
bool version_accepted(int32_t version);

} // namespace qelt
