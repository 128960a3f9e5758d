// The quarter-sample filter as first defined, one output at a time: the
// model that the filter passes and the block prediction are held to.
#pragma once

#include <vector>

namespace qelt::test {

// A pass's output at x: the half-sample filter, or its mean with the sample
// at x (qlo) or x + 1 (qhi).
enum class QpelKind { Half, Qlo, Qhi };

// Eight taps over the line s (its size - 1 outputs) mirrored at both ends,
// rounding r (0 or 1).
int qpel_filtered(const std::vector<int> &s, int x, int r);
int qpel_kind_value(const std::vector<int> &s, int x, int r, QpelKind kind);

} // namespace qelt::test
