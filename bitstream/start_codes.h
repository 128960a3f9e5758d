// The 32-bit start codes of the stream headers, 0x000001xx.
#pragma once

#include <cstdint>

namespace qelt {

enum StartCode : uint32_t {
    VIDEO_OBJECT_FIRST = 0x100,
    VIDEO_OBJECT_LAST = 0x11F,
    VIDEO_OBJECT_LAYER_FIRST = 0x120,
    VIDEO_OBJECT_LAYER_LAST = 0x12F,
    VISUAL_OBJECT_SEQUENCE = 0x1B0,
    VISUAL_OBJECT_SEQUENCE_END = 0x1B1,
    USER_DATA = 0x1B2,
    GROUP_OF_VOP = 0x1B3,
    VISUAL_OBJECT = 0x1B5,
    VOP = 0x1B6,
};

} // namespace qelt
