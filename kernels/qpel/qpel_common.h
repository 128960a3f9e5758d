// What the plain and MMX pass files share.
#pragma once

#include <cstdint>

#include "kernels/qpel/qpel.h"

namespace qelt {

enum class QpelKind { Half, Qlo, Qhi };

template <int N> constexpr const QpelFilterMatrix<N> &qpel_filter_matrix() {
    if constexpr (N == 16)
        return QPEL_FILTER_MATRIX_16;
    else
        return QPEL_FILTER_MATRIX_8;
}

// Defines the pass `name` as a call of the pass template instance given.
#define QELT_QPEL_DEFINE_PASS(name, ...)                                                                               \
    void name(uint8_t *dst, const uint8_t *src, int32_t count, int32_t stride, int32_t rounding) {                     \
        __VA_ARGS__(dst, src, count, stride, rounding);                                                                \
    }

// The twelve entries of one instance, named prefix##entry##suffix.
#define QELT_QPEL_OPS(prefix, suffix)                                                                                  \
    {                                                                                                                  \
        prefix##h16_half##suffix, prefix##h16_qlo##suffix, prefix##h16_qhi##suffix, prefix##v16_half##suffix,          \
            prefix##v16_qlo##suffix, prefix##v16_qhi##suffix, prefix##h8_half##suffix, prefix##h8_qlo##suffix,         \
            prefix##h8_qhi##suffix, prefix##v8_half##suffix, prefix##v8_qlo##suffix, prefix##v8_qhi##suffix            \
    }

} // namespace qelt
