// The table of every dispatch slot, its plain variant and its variants by
// stage (api/slot_table.cpp), which INIT fills the slots from.
#pragma once

#include <span>

#include "core/dispatch.h"

namespace qelt {

std::span<const SlotRow> slot_table();

} // namespace qelt
