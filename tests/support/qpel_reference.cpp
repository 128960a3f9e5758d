/*
 * Computes each output straight from its tap sum, then averages the already clamped half sample
 * with a neighbour for the quarter positions.
 */
#include "support/qpel_reference.h"

#include <algorithm>

namespace qelt::test {

int qpel_filtered(const std::vector<int> &s, int x, int r) {
    static const int taps[8] = {-1, 3, -6, 20, 20, -6, 3, -1};
    const int n = int(s.size()) - 1;
    int sum = 0;
    for (int k = 0; k < 8; ++k) {
        int j = x - 3 + k;
        // The end sample is repeated: with n = 8, index -1 reads s[0] and 9 reads s[8].
        if (j < 0) j = -1 - j;
        if (j > n) j = 2 * n + 1 - j;
        sum += taps[k] * s[j];
    }
    return std::clamp((sum + 16 - r) >> 5, 0, 255);
}

int qpel_kind_value(const std::vector<int> &s, int x, int r, QpelKind kind) {
    const int f = qpel_filtered(s, x, r);
    if (kind == QpelKind::Qlo) return (s[x] + f + 1 - r) >> 1;
    if (kind == QpelKind::Qhi) return (s[x + 1] + f + 1 - r) >> 1;
    return f;
}

} // namespace qelt::test
